#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/policy.h"
#include "platform.h"

namespace shell {

inline constexpr const char* main_window_label = "main";
inline constexpr const char* product_title = "Varnel BPMS";

enum class PageSource { embedded, development_server };

// What the build fixed: where the page comes from and which origins it may talk to.
struct BuildSettings {
    PageSource source = PageSource::embedded;
    std::string asset_scheme;       // "varnelbpms"
    std::string asset_host;         // "varnelbpms.localhost"
    std::string server_origin;      // BPMS server, allowed in connect-src
    std::string dev_server_origin;  // Vite, loaded instead of the table in development
    std::string ipc_origin;
};

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// A window that may reach the command bridge, the commands it may call and from which origins.
struct Capability {
    std::string window_label;
    std::vector<std::string> commands;
    std::vector<std::string> origins;
};

struct AppConfig {
    AppIdentity identity;
    std::vector<platform::WindowConfig> windows;
    assets::Policy policy;
    const assets::AssetTable* assets = nullptr;
    std::vector<Capability> capabilities;
    BuildSettings build;
};

AppConfig make_app_config(const BuildSettings& build, const assets::AssetTable& table);

// Builds the configuration on a dedicated thread with an 8 MiB stack and waits for it. A builder
// that throws, or a thread that cannot start, yields an error.
platform::Result<AppConfig> build_config_on_large_stack(const std::function<AppConfig()>& builder);

}  // namespace shell
