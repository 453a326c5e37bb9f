#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkWidget GtkWidget;

namespace platform {

// How the web view paints. The GL compositor's first frame costs hundreds of milliseconds where
// GL is emulated in software (virtual displays, many VMs), and the reveal waits for that frame.
enum class Compositing { software, hardware };

struct GtkEngineOptions {
    // Folder under the user's data and cache directories where the web view keeps local storage
    // and caches, so they survive restarts.
    std::string data_directory_name;
    bool developer_tools = false;
    Compositing compositing = Compositing::software;
};

// GTK 3 + WebKitGTK 4.1. The page is served from a custom scheme registered as secure and
// CORS-enabled; the command bridge is a script message handler with reply. Cloaking keeps the
// web view in an offscreen window until the reveal moves it into the real one.
class GtkWebKitEngine final : public Engine {
  public:
    static Result<std::unique_ptr<GtkWebKitEngine>> create(const GtkEngineOptions& options);
    ~GtkWebKitEngine() override;

    struct SchemeEntry;
    struct BridgeEntry;
    struct WindowEntry;

    // Runs a command registered with register_command for a call that came over the bridge.
    Status dispatch_command(const std::string& name, const CommandContext& context);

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
    GtkWebKitEngine(WebKitWebContext* context, GtkEngineOptions options);
    GtkWidget* window_widget(WindowId window) const;

    WebKitWebContext* m_context;
    GtkEngineOptions m_options;
    std::map<std::string, CommandHandler> m_commands;
    std::vector<std::unique_ptr<SchemeEntry>> m_schemes;
    std::map<WindowId, std::unique_ptr<WindowEntry>> m_windows;
    std::map<SplashId, GtkWidget*> m_splashes;
    std::uint32_t m_next_id = 1;
    bool m_running = false;
};

}  // namespace platform
