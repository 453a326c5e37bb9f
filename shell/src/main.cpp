// The desktop executable. The build fixes everything it needs: it takes no arguments and reads
// no configuration file.
#include <iostream>

#include "assets/asset_table.h"
#include "desktop_shell.h"
#include "gtk_engine.h"
#include "splash_picture.h"

#ifndef VARNEL_WATCHDOG_MS
// The build may define another delay; this fallback equals default_watchdog_delay.
#define VARNEL_WATCHDOG_MS 30000
#endif

namespace {

// The origins and the scheme are filled in for both kinds of build, and source decides which of
// them the configuration uses.
shell::BuildSettings build_settings() {
    shell::BuildSettings build;
#if VARNEL_DEVELOPMENT_SHELL
    build.source = shell::PageSource::development_server;
#else
    build.source = shell::PageSource::embedded;
#endif
    build.asset_scheme = VARNEL_ASSET_SCHEME;
    build.asset_host = VARNEL_ASSET_HOST;
    build.server_origin = VARNEL_SERVER_ORIGIN;
    build.dev_server_origin = VARNEL_DEV_SERVER_ORIGIN;
    build.ipc_origin = "https://ipc.localhost";
    return build;
}

}  // namespace

int main() {
    const shell::BuildSettings build = build_settings();
    auto engine = platform::GtkWebKitEngine::create(
        {"varnel-bpms", build.source == shell::PageSource::development_server,
         platform::Compositing::software});
    if (!engine) {
        return shell::report_start_failure(std::cerr, engine.error());
    }
    // Declared after the engine and so destroyed before it, as the shell holds a reference to it.
    // The empty last field makes the shell install its real sleep.
    shell::DesktopShell desktop(
        *engine.value(),
        {assets::blobs::splash_picture, std::chrono::milliseconds(VARNEL_WATCHDOG_MS), {}});
    // Capturing build by reference works although the builder runs on another thread, because run
    // joins that thread before going on.
    return desktop.run([&] { return shell::make_app_config(build, assets::embedded_table()); },
                       std::cerr);
}
