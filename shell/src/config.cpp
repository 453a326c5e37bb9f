/*
 * Builds the configuration that DesktopShell runs on. make_app_config first picks the content
 * policy for the page source, then derives the page origin, the capability and the main window
 * from the same settings, and last copies the capability's origins into the window it names.
 * build_config_on_large_stack runs such a builder on a thread of its own and turns whatever it
 * throws into an error value.
 */
#include "config.h"

#include <pthread.h>

#include <exception>
#include <optional>

namespace shell {

namespace {

constexpr std::size_t config_stack_bytes = 8u * 1024u * 1024u;

std::string asset_origin(const BuildSettings& build) {
    return build.asset_scheme + "://" + build.asset_host;
}

platform::WindowConfig main_window(const BuildSettings& build, const assets::AssetTable& table,
                                   const assets::Policy& policy) {
    platform::WindowConfig window;
    window.label = main_window_label;
    window.title = product_title;
    window.size = {1360, 860};
    window.min_size = {820, 600};
    window.placement = platform::Placement::centred;
    window.background = {24, 27, 53, 255};
    window.resizable = platform::Resizable::yes;
    window.decorated = platform::Decorated::yes;
    if (build.source == PageSource::development_server) {
        window.url = build.dev_server_origin + "/";
        // The development server sends no policy of its own, so the web view applies ours; the
        // inline theme script is the same text as in the built page, so its hash carries over.
        const auto page_hashes = table.page_hashes_for("/index.html");
        // Only the development page gets its policy through the window. For the embedded page,
        // DesktopShell sends the policy as a response header with the assets.
        window.default_content_security_policy =
            assets::compose_policy(policy, page_hashes, {}, {}, {});
    } else {
        // The origin's root resolves to index.html; loading "/index.html" itself would hand the
        // page's router a path that no route has.
        window.url = asset_origin(build) + "/";
    }
    return window;
}

}  // namespace

AppConfig make_app_config(const BuildSettings& build, const assets::AssetTable& table) {
    AppConfig config;
    config.identity = {"VarnelBpms", "1.0.1", "br.com.varnel.bpms.desktop"};
    config.build = build;
    // Only the address is kept, so the table must outlive the configuration and the shell that
    // serves assets from it.
    config.assets = &table;
    // Has to be set before main_window is called below, which composes the development page's
    // policy from it.
    config.policy = build.source == PageSource::development_server
                        ? assets::development_policy(build.dev_server_origin, build.server_origin,
                                                     build.ipc_origin)
                        : assets::production_policy(build.server_origin, build.ipc_origin);
    // Must stay the origin of the address main_window loads, since the bridge is opened for this
    // origin alone.
    const std::string page_origin = build.source == PageSource::development_server
                                        ? build.dev_server_origin
                                        : asset_origin(build);
    config.capabilities.push_back({main_window_label, {"desktop_ready"}, {page_origin}});
    config.windows.push_back(main_window(build, table, config.policy));
    // Only windows named by a capability get the bridge, and only for the origins it lists.
    for (auto& window : config.windows) {
        // A window without a matching capability keeps its default bridge_origins. If two
        // capabilities named the same window, the later one's origins would replace the earlier
        // one's rather than add to them.
        for (const auto& capability : config.capabilities) {
            if (capability.window_label == window.label) {
                window.bridge_origins = capability.origins;
            }
        }
    }
    return config;
}

platform::Result<AppConfig> build_config_on_large_stack(const std::function<AppConfig()>& builder) {
    // Lives on the caller's stack and is shared with the thread by pointer. The join below keeps
    // it alive long enough and makes the thread's writes visible here, so it needs no lock.
    struct Job {
        const std::function<AppConfig()>* builder;
        std::optional<AppConfig> config;
        std::string failure;
    } job{&builder, std::nullopt, {}};

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return platform::make_error("não foi possível preparar a thread de configuração");
    }
    pthread_attr_setstacksize(&attributes, config_stack_bytes);
    pthread_t thread{};
    const int created = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
            auto* work = static_cast<Job*>(raw);
            // An exception that left a thread's start function would end the process, so both
            // handlers turn it into text for the caller.
            try {
                work->config = (*work->builder)();
            } catch (const std::exception& error) {
                work->failure = error.what();
            } catch (...) {
                work->failure = "erro desconhecido";
            }
            return nullptr;
        },
        &job);
    // The running thread no longer needs the attributes. Releasing them before the check covers
    // the failed start as well.
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        return platform::make_error("não foi possível iniciar a thread de configuração");
    }
    pthread_join(thread, nullptr);
    // Empty only when the builder threw, in which case failure holds the reason.
    if (!job.config) {
        return platform::make_error("a configuração falhou: " + job.failure);
    }
    return std::move(*job.config);
}

}  // namespace shell
