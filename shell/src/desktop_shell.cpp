/*
 * Takes a platform engine through start-up and reveals the main window once. The constructor
 * registers the state and the command; run builds the configuration, registers the asset scheme
 * for an embedded page and hands start to the engine. start puts up the splash, creates the main
 * window unseen and launches the watchdog. The page's desktop_ready command and the watchdog both
 * post through the RevealChannel, and whichever reaches reveal first shows the window and removes
 * the splash.
 */
#include "desktop_shell.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "trace.h"

namespace shell {

struct DesktopShell::RevealChannel {
    std::mutex mutex;
    DesktopShell* shell = nullptr;  // null once the shell is gone

    void post(RevealCause cause) {
        // Held across the engine call, so the destructor, which takes the same mutex, cannot
        // finish while another thread is still posting through the shell.
        std::lock_guard lock(mutex);
        if (shell == nullptr) {
            return;
        }
        DesktopShell* target = shell;
        target->m_engine.post([target, cause] { target->reveal(cause); });
    }
};

int report_start_failure(std::ostream& err, const platform::Error& error) {
    err << "Não foi possível iniciar o Varnel BPMS: " << error.description << std::endl;
    return start_failure_exit_status;
}

DesktopShell::DesktopShell(platform::Engine& engine, ShellOptions options)
    : m_engine(engine),
      m_options(std::move(options)),
      m_channel(std::make_shared<RevealChannel>()) {
    // Calling an empty std::function throws, and in the watchdog thread that would end the
    // process.
    if (!m_options.sleep) {
        m_options.sleep = [](std::chrono::milliseconds delay) {
            std::this_thread::sleep_for(delay);
        };
    }
    m_channel->shell = this;
    // reveal and startup_state dereference this entry without a null check, so it has to be
    // registered before either can run.
    m_state.manage(std::make_shared<startup::Startup>());
    m_engine.register_command("desktop_ready", [this](const platform::CommandContext& context) {
        return desktop_ready(context);
    });
}

DesktopShell::~DesktopShell() {
    std::lock_guard lock(m_channel->mutex);
    m_channel->shell = nullptr;
}

int DesktopShell::run(const std::function<AppConfig()>& build_config, std::ostream& err) {
    trace("shell starting");
    auto config = build_config_on_large_stack(build_config);
    trace("configuration built");
    if (!config) {
        return report_start_failure(err, config.error());
    }
    // Stored before the scheme handler and start are set up, because both read m_config. Moving
    // the result selects the overload of value() that gives up its contents.
    m_config = std::move(config).value();
    // start takes windows.front(), which is undefined on an empty vector.
    if (m_config->windows.empty()) {
        std::fprintf(stderr, "varnel-shell: erro de programação: nenhuma janela configurada\n");
        std::abort();
    }
    // A development page comes from its own server and needs no scheme. The embedded page does,
    // and the scheme must be registered before the engine runs start, which creates the window
    // that loads from it.
    if (m_config->build.source == PageSource::embedded) {
        m_asset_host.emplace(*m_config->assets, m_config->policy);
        m_engine.register_scheme(
            m_config->build.asset_scheme, m_config->build.asset_host,
            [this](const platform::SchemeRequest& request) {
                auto answer = m_asset_host->get(request.path);
                platform::SchemeResponse response{
                    answer.status, std::move(answer.content_type), std::move(answer.body), {}};
                response.headers.emplace_back(assets::k_content_type_options_header,
                                              assets::k_content_type_options);
                if (answer.content_security_policy) {
                    response.headers.emplace_back("Content-Security-Policy",
                                                  std::move(*answer.content_security_policy));
                }
                // Checked here as well as inside trace so that the text is not built for each
                // asset while tracing is off.
                if (tracing()) {
                    trace("asset " + std::to_string(response.status) + " " + request.path);
                }
                return response;
            });
    }
    auto status = m_engine.run([this] { return start(); });
    if (!status) {
        return report_start_failure(err, status.error());
    }
    return 0;
}

platform::Status DesktopShell::start() {
    trace("start-up hook");
    // Comes first so that the splash covers the creation of the main window. A missing splash
    // leaves m_splash empty and start-up goes on, whereas a failure to create or show the window
    // ends it.
    m_splash = show_splash(m_engine, m_options.splash_picture);

    auto window = m_engine.create_window(m_config->windows.front());
    if (!window) {
        return window.error();
    }
    m_main = window.value();
    trace("main window created");

    // Cloaked, the window lays out and paints unseen; without cloaking it stays hidden and the
    // page still loads, so the reveal only has to show it.
    if (m_engine.cloak(*m_main)) {
        if (auto shown = m_engine.show(*m_main); !shown) {
            return shown.error();
        }
        trace("main window cloaked and shown");
    } else {
        trace("main window hidden until the reveal");
    }

    // The delay counts from here, once m_main is set; reveal ignores a call made without a main
    // window.
    start_watchdog();
    return {};
}

void DesktopShell::start_watchdog() {
    try {
        // The thread is detached and may wake after the shell is gone, so it captures copies and
        // shared pointers, not this.
        std::thread([channel = m_channel, state = m_state.get<startup::Startup>(),
                     sleep = m_options.sleep, delay = m_options.watchdog_delay] {
            sleep(delay);
            // Only spares a needless post. A page reveal may still slip in between, and the
            // exchange in reveal settles that case.
            if (!state->revealed.load()) {
                channel->post(RevealCause::watchdog);
            }
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "varnel-shell: a thread de vigia não pôde ser iniciada: %s\n",
                     error.what());
        // Without the watchdog, a page that never calls desktop_ready would leave its window
        // unseen for good.
        std::abort();
    }
}

void DesktopShell::request_reveal(RevealCause cause) {
    m_channel->post(cause);
}

platform::Status DesktopShell::desktop_ready(const platform::CommandContext& context) {
    trace("desktop_ready from " + context.window_label);
    if (context.window_label == main_window_label) {
        request_reveal(RevealCause::page);
    }
    return {};
}

void DesktopShell::reveal(RevealCause cause) {
    auto& state = *m_state.get<startup::Startup>();
    // The window test comes first so that a call without a window does not use up the one reveal.
    // The first call to get past it reads false from the exchange and continues; a second reads
    // true and returns.
    if (!m_main || state.revealed.exchange(true)) {
        return;
    }
    // Failures below are ignored: a window that cannot be focused is still better shown.
    const auto visible = m_engine.is_visible(*m_main);
    // A window whose visibility cannot be read is shown anyway.
    if (!visible || !visible.value()) {
        (void)m_engine.show(*m_main);
    }
    (void)m_engine.uncloak(*m_main);
    // Follows the show and uncloak, so the splash stays up until the main window has been brought
    // out and no gap appears between them.
    m_splash.reset();
    (void)m_engine.focus(*m_main);
    trace(cause == RevealCause::page ? "revealed by page" : "revealed by watchdog");
}

}  // namespace shell
