#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

namespace platform {

// Which platform calls fail, so tests can walk every failure path of the start-up sequence.
struct HeadlessFaults {
    bool work_area = false;
    bool splash = false;
    bool create_window = false;
    bool cloak = false;  // as on a desktop without cloaking
    bool show = false;
    bool is_visible = false;
    bool focus = false;
};

struct RecordedCall {
    std::string name;    // "create_window", "show", "focus", ...
    std::string detail;  // the call's main argument, rendered as text
    std::thread::id thread;
};

// A backend without a display: windows are records, the event loop is a task queue, and every
// call is recorded so tests can check what the shell did, in which order and on which thread.
class HeadlessEngine final : public Engine {
  public:
    explicit HeadlessEngine(HeadlessFaults faults = {}, WorkArea work_area = {0, 0, 1920, 1040});
    ~HeadlessEngine() override;

    // Test drivers, callable from any thread.
    Status invoke_command(const std::string& name, const std::string& window_label);
    std::optional<SchemeResponse> request(const std::string& scheme, const std::string& host,
                                          const std::string& path);
    void close_window(WindowId window);
    void drain();  // returns once every task posted before the call has run

    std::vector<RecordedCall> calls() const;
    std::vector<std::string> call_names() const;
    std::size_t count(const std::string& name) const;
    bool window_visible(WindowId window) const;
    bool window_cloaked(WindowId window) const;
    bool window_focused(WindowId window) const;
    std::size_t live_splashes() const;
    std::optional<WindowConfig> window_config(WindowId window) const;
    std::optional<SplashConfig> splash_config(SplashId splash) const;
    std::thread::id ui_thread() const;

  protected:
    void register_scheme_impl(const std::string& scheme, const std::string& host,
                              SchemeHandler handler) override;
    void register_command_impl(const std::string& name, CommandHandler handler) override;
    Result<WorkArea> primary_work_area_impl() override;
    Result<SplashId> create_splash_impl(const SplashConfig& config) override;
    void destroy_splash_impl(SplashId splash) override;
    Result<WindowId> create_window_impl(const WindowConfig& config) override;
    Status cloak_impl(WindowId window) override;
    Status uncloak_impl(WindowId window) override;
    Status show_impl(WindowId window) override;
    Result<bool> is_visible_impl(WindowId window) override;
    Status focus_impl(WindowId window) override;
    void post_impl(Task task) override;
    Status run_impl(const std::function<Status()>& startup_hook) override;

  private:
    struct Window {
        WindowConfig config;
        bool visible = false;
        bool cloaked = false;
        bool focused = false;
    };

    void record(std::string name, std::string detail);

    HeadlessFaults m_faults;
    WorkArea m_work_area;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_closed = false;
    std::thread::id m_ui_thread;
    std::vector<RecordedCall> m_calls;
    std::map<std::string, CommandHandler> m_commands;
    std::map<std::pair<std::string, std::string>, SchemeHandler> m_schemes;
    std::map<WindowId, Window> m_windows;
    std::map<SplashId, SplashConfig> m_splashes;
    std::uint32_t m_next_id = 1;
};

}  // namespace platform
