#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>

#include "assets/asset_host.h"
#include "config.h"
#include "managed_state.h"
#include "platform.h"
#include "splash.h"
#include "startup.h"

namespace shell {

inline constexpr int start_failure_exit_status = 101;
inline constexpr std::chrono::milliseconds default_watchdog_delay{30'000};

enum class RevealCause { page, watchdog };

struct ShellOptions {
    std::span<const std::uint8_t> splash_picture;
    std::chrono::milliseconds watchdog_delay = default_watchdog_delay;
    // How the watchdog waits; tests replace it to drive time.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Writes the start-up failure message and returns the exit status that goes with it.
int report_start_failure(std::ostream& err, const platform::Error& error);

// The start-up sequence, the reveal and the one command, on top of a platform engine.
class DesktopShell {
  public:
    // Registers the managed state and the command table (the sequence's first two steps).
    DesktopShell(platform::Engine& engine, ShellOptions options);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Builds the configuration on a large stack, runs the start-up hook and the event loop.
    // Returns the process exit status: 0 when the main window closed, 101 when start-up failed.
    int run(const std::function<AppConfig()>& build_config, std::ostream& err);

    // Any thread: posts the reveal to the UI thread.
    void request_reveal(RevealCause cause);

    // The `desktop_ready` command: reveals for the main window, does nothing for any other label,
    // and succeeds either way.
    platform::Status desktop_ready(const platform::CommandContext& context);

    const startup::Startup& startup_state() const { return *m_state.get<startup::Startup>(); }
    std::optional<platform::WindowId> main_window() const { return m_main; }

  private:
    struct RevealChannel;

    platform::Status start();
    void reveal(RevealCause cause);
    void start_watchdog();

    platform::Engine& m_engine;
    ShellOptions m_options;
    ManagedState m_state;
    std::shared_ptr<RevealChannel> m_channel;  // shared with the watchdog, which may outlive us
    std::optional<AppConfig> m_config;
    std::optional<assets::AssetHost> m_asset_host;
    std::optional<SplashRecord> m_splash;  // the UI thread's splash slot
    std::optional<platform::WindowId> m_main;
};

}  // namespace shell
