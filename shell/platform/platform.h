#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

// The window-shell platform the desktop shell is written against: an event loop, windows with a
// web view, a page-to-native command bridge, a custom-scheme asset host and posting work to the
// UI thread. Public methods are non-virtual: they check their arguments and forward to the
// backend's *_impl, so every backend gets the same contract.
namespace platform {

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// A monitor's work area in desktop coordinates; right and bottom are exclusive.
struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

enum class Resizable { no, yes };
enum class Decorated { no, yes };
enum class Placement { centred };

struct WindowConfig {
    std::string label;
    std::string url;  // what the web view loads
    std::string title;
    Size size;
    Size min_size;
    Placement placement = Placement::centred;
    Rgba background;
    Resizable resizable = Resizable::yes;
    Decorated decorated = Decorated::yes;
    // Applied to every document as if sent in a header, unless the document brings its own.
    std::string default_content_security_policy;
    // Origins ("scheme://host[:port]") whose pages may reach the command bridge.
    std::vector<std::string> bridge_origins;
};

// A borderless, non-activating picture window without a taskbar entry.
struct SplashConfig {
    std::string title;
    Size size;
    Point position;
    // size.width × size.height pixels, rows top to bottom, bytes blue, green, red, unused.
    std::span<const std::uint8_t> bgrx;
};

using WindowId = std::uint32_t;
using SplashId = std::uint32_t;

struct SchemeRequest {
    std::string host;
    std::string path;  // as the web view sent it, still percent-encoded
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Who called a command: the bridge supplies it, the page cannot choose it.
struct CommandContext {
    std::string window_label;
};

using CommandHandler = std::function<Status(const CommandContext&)>;
using Task = std::function<void()>;

class Engine {
  public:
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Registration, before run().
    void register_scheme(const std::string& scheme, const std::string& host, SchemeHandler handler);
    void register_command(const std::string& name, CommandHandler handler);

    // UI thread only.
    Result<WorkArea> primary_work_area() { return primary_work_area_impl(); }
    Result<SplashId> create_splash(const SplashConfig& config);
    void destroy_splash(SplashId splash) { destroy_splash_impl(splash); }
    Result<WindowId> create_window(const WindowConfig& config);
    Status cloak(WindowId window) { return cloak_impl(window); }
    Status uncloak(WindowId window) { return uncloak_impl(window); }
    Status show(WindowId window) { return show_impl(window); }
    Result<bool> is_visible(WindowId window) { return is_visible_impl(window); }
    Status focus(WindowId window) { return focus_impl(window); }

    // Any thread: runs the task on the UI thread, in posting order.
    void post(Task task);

    // Runs the start-up hook on the UI thread once the loop exists, then dispatches events until
    // the first window closes. A failing hook ends the loop at once with its error.
    Status run(const std::function<Status()>& startup_hook) { return run_impl(startup_hook); }

  protected:
    Engine() = default;

    virtual void register_scheme_impl(const std::string& scheme, const std::string& host,
                                      SchemeHandler handler) = 0;
    virtual void register_command_impl(const std::string& name, CommandHandler handler) = 0;
    virtual Result<WorkArea> primary_work_area_impl() = 0;
    virtual Result<SplashId> create_splash_impl(const SplashConfig& config) = 0;
    virtual void destroy_splash_impl(SplashId splash) = 0;
    virtual Result<WindowId> create_window_impl(const WindowConfig& config) = 0;
    virtual Status cloak_impl(WindowId window) = 0;
    virtual Status uncloak_impl(WindowId window) = 0;
    virtual Status show_impl(WindowId window) = 0;
    virtual Result<bool> is_visible_impl(WindowId window) = 0;
    virtual Status focus_impl(WindowId window) = 0;
    virtual void post_impl(Task task) = 0;
    virtual Status run_impl(const std::function<Status()>& startup_hook) = 0;
};

}  // namespace platform
