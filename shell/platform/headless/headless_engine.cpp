/*
 * Keeps the whole desktop state in maps and flags behind one mutex, so a test thread can query it
 * while another thread runs the loop. Platform calls first add an entry to the call log, then
 * either return the error chosen in the fault settings or change the state. Work for the UI thread
 * goes through a queue that the run loop empties, while commands and scheme requests run directly
 * on the calling thread. Handlers, tasks and the start-up hook run with the mutex released, so
 * they may call back into the engine.
 */
#include "headless_engine.h"

#include <algorithm>
#include <future>

namespace platform {

HeadlessEngine::HeadlessEngine(HeadlessFaults faults, WorkArea work_area)
    : m_faults(faults), m_work_area(work_area) {}

HeadlessEngine::~HeadlessEngine() = default;

// Takes the mutex itself, and std::mutex is not recursive, so callers must record before they lock
// or they would deadlock. The stored thread id is that of the caller.
void HeadlessEngine::record(std::string name, std::string detail) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({std::move(name), std::move(detail), std::this_thread::get_id()});
}

void HeadlessEngine::register_scheme_impl(const std::string& scheme, const std::string& host,
                                          SchemeHandler handler) {
    record("register_scheme", scheme + "://" + host);
    std::lock_guard lock(m_mutex);
    // The key is the pair of scheme and host, so one scheme can serve several hosts; registering
    // the same pair again replaces its handler.
    m_schemes[{scheme, host}] = std::move(handler);
}

void HeadlessEngine::register_command_impl(const std::string& name, CommandHandler handler) {
    record("register_command", name);
    std::lock_guard lock(m_mutex);
    m_commands[name] = std::move(handler);
}

Result<WorkArea> HeadlessEngine::primary_work_area_impl() {
    record("primary_work_area", "");
    if (m_faults.work_area) {
        return make_error("sem área de trabalho");
    }
    return m_work_area;
}

// The log entry reads like "10,20 300x200" for a 300 by 200 picture at x 10, y 20. A call that
// fails by fault is still logged but uses up no id.
Result<SplashId> HeadlessEngine::create_splash_impl(const SplashConfig& config) {
    record("create_splash",
           std::to_string(config.position.x) + "," + std::to_string(config.position.y) + " " +
               std::to_string(config.size.width) + "x" + std::to_string(config.size.height));
    if (m_faults.splash) {
        return make_error("a janela de abertura não pôde ser criada");
    }
    std::lock_guard lock(m_mutex);
    // Splashes and windows draw from the same counter: a splash created first gets 1 and a window
    // after it gets 2.
    const SplashId id = m_next_id++;
    // Copying the config copies only the span, not the pixels, so the caller's buffer must outlive
    // any later read through splash_config.
    m_splashes.emplace(id, config);
    return id;
}

void HeadlessEngine::destroy_splash_impl(SplashId splash) {
    record("destroy_splash", std::to_string(splash));
    std::lock_guard lock(m_mutex);
    // Erasing an unknown or already destroyed id changes nothing, though the call is still logged.
    m_splashes.erase(splash);
}

Result<WindowId> HeadlessEngine::create_window_impl(const WindowConfig& config) {
    record("create_window", config.label);
    if (m_faults.create_window) {
        return make_error("a janela principal não pôde ser criada");
    }
    std::lock_guard lock(m_mutex);
    const WindowId id = m_next_id++;
    m_windows.emplace(id, Window{config});
    return id;
}

Status HeadlessEngine::cloak_impl(WindowId window) {
    record("cloak", std::to_string(window));
    if (m_faults.cloak) {
        return make_error("ocultação indisponível");
    }
    std::lock_guard lock(m_mutex);
    // at() throws std::out_of_range for an id that create_window never returned.
    m_windows.at(window).cloaked = true;
    return {};
}

Status HeadlessEngine::uncloak_impl(WindowId window) {
    record("uncloak", std::to_string(window));
    std::lock_guard lock(m_mutex);
    m_windows.at(window).cloaked = false;
    return {};
}

Status HeadlessEngine::show_impl(WindowId window) {
    record("show", std::to_string(window));
    if (m_faults.show) {
        return make_error("a janela não pôde ser exibida");
    }
    std::lock_guard lock(m_mutex);
    m_windows.at(window).visible = true;
    return {};
}

Result<bool> HeadlessEngine::is_visible_impl(WindowId window) {
    record("is_visible", std::to_string(window));
    if (m_faults.is_visible) {
        return make_error("visibilidade desconhecida");
    }
    std::lock_guard lock(m_mutex);
    return m_windows.at(window).visible;
}

Status HeadlessEngine::focus_impl(WindowId window) {
    record("focus", std::to_string(window));
    if (m_faults.focus) {
        return make_error("foco recusado");
    }
    std::lock_guard lock(m_mutex);
    // Visits every window so that at most one holds the focus: with windows 2 and 3, focusing 3
    // also clears 2.
    for (auto& [id, entry] : m_windows) {
        entry.focused = id == window;
    }
    return {};
}

// Tasks posted before the loop starts stay queued until it does. The lock ends before the
// notification so the woken loop need not wait for it.
void HeadlessEngine::post_impl(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

Status HeadlessEngine::run_impl(const std::function<Status()>& startup_hook) {
    {
        std::lock_guard lock(m_mutex);
        // Set before the hook runs, so ui_thread() is already valid inside it. The inner scope
        // frees the mutex for record().
        m_ui_thread = std::this_thread::get_id();
    }
    record("run", "");
    // A failing hook returns before the loop, leaving tasks already posted unrun.
    if (auto status = startup_hook(); !status) {
        return status;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The predicate is checked before sleeping, so tasks queued during the hook are not
        // missed.
        m_wake.wait(lock, [this] { return m_closed || !m_tasks.empty(); });
        // An empty queue here means the loop was closed. Closing alone does not stop it: with A,
        // close and B queued, B still runs before the return.
        if (m_tasks.empty()) {
            return {};
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The task has left the queue and runs unlocked, so it can post more work or record calls
        // without deadlock.
        lock.unlock();
        task();
        lock.lock();
    }
}

Status HeadlessEngine::invoke_command(const std::string& name, const std::string& window_label) {
    CommandHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_commands.find(name);
        if (found == m_commands.end()) {
            return make_error("comando desconhecido: " + name);
        }
        // A copy lets the handler run after the lock is gone, even if the name is registered again
        // meanwhile.
        handler = found->second;
    }
    return handler(CommandContext{window_label});
}

std::optional<SchemeResponse> HeadlessEngine::request(const std::string& scheme,
                                                      const std::string& host,
                                                      const std::string& path) {
    SchemeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_schemes.find({scheme, host});
        if (found == m_schemes.end()) {
            return std::nullopt;
        }
        handler = found->second;
    }
    return handler(SchemeRequest{host, path});
}

// Goes through the queue, so tasks posted earlier run first. No wake-up is needed after setting
// the flag, because the loop tests it again once this task returns.
void HeadlessEngine::close_window(WindowId window) {
    post([this, window] {
        record("close", std::to_string(window));
        std::lock_guard lock(m_mutex);
        m_closed = true;
    });
}

// Needs the loop running on another thread; called from a task, it would block the very loop it
// waits for. The marker can refer to the local promise because the wait outlasts it.
void HeadlessEngine::drain() {
    std::promise<void> done;
    auto ran = done.get_future();
    post([&done] { done.set_value(); });
    ran.wait();
}

std::vector<RecordedCall> HeadlessEngine::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> HeadlessEngine::call_names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const auto& call : m_calls) {
        names.push_back(call.name);
    }
    return names;
}

std::size_t HeadlessEngine::count(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(),
                      [&](const RecordedCall& call) { return call.name == name; }));
}

// Unlike is_visible, this leaves no log entry and ignores the faults, so checking state does not
// disturb the recorded order.
bool HeadlessEngine::window_visible(WindowId window) const {
    std::lock_guard lock(m_mutex);
    return m_windows.at(window).visible;
}

bool HeadlessEngine::window_cloaked(WindowId window) const {
    std::lock_guard lock(m_mutex);
    return m_windows.at(window).cloaked;
}

bool HeadlessEngine::window_focused(WindowId window) const {
    std::lock_guard lock(m_mutex);
    return m_windows.at(window).focused;
}

std::size_t HeadlessEngine::live_splashes() const {
    std::lock_guard lock(m_mutex);
    return m_splashes.size();
}

std::optional<WindowConfig> HeadlessEngine::window_config(WindowId window) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) {
        return std::nullopt;
    }
    return found->second.config;
}

std::optional<SplashConfig> HeadlessEngine::splash_config(SplashId splash) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_splashes.find(splash);
    if (found == m_splashes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Holds a default id, equal to no running thread, until run() starts.
std::thread::id HeadlessEngine::ui_thread() const {
    std::lock_guard lock(m_mutex);
    return m_ui_thread;
}

}  // namespace platform
