#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/passwords.h"
#include "db/clock.h"
#include "engine/engine.h"
#include "http/connection_limits.h"

namespace devserver {

inline constexpr std::string_view k_default_origins =
    "varnelbpms://varnelbpms.localhost,http://127.0.0.1:5176,http://localhost:5176";
inline constexpr std::string_view k_default_demo_password = "varnel-demo";
inline constexpr std::string_view k_default_demo_totp_secret = "JBSWY3DPEHPK3PXP";

inline constexpr std::chrono::milliseconds k_default_data_source_time_limit{5000};

enum class DevRoutes { enabled, disabled };
enum class SandboxMode { on, off };
// Whether the worker signals deadlines and turns timeline events into notifications by itself;
// tests that drive the producer step by step turn it off.
enum class NotificationSweep { on, off };

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database = "devserver.db";
    std::optional<std::filesystem::path> web;
    std::string demo_password{k_default_demo_password};
    std::vector<std::string> allowed_origins;
    auth::HashCost hash_cost = auth::HashCost::interactive;
    // Base32 second-factor key of the demo person with an enrolled factor (development only).
    std::string demo_totp_secret{k_default_demo_totp_secret};
    // Origin of the page that mail links and single sign-on point to; none: the server's own.
    std::optional<std::string> page_origin;
    DevRoutes dev_routes = DevRoutes::enabled;
    // The development sandbox: a test API on its own loopback port, the outbound client's only
    // loopback target.
    SandboxMode sandbox = SandboxMode::on;
    int sandbox_port = 0;  // 0: any free port
    db::TimeSource clock = db::system_time();
    http::ConnectionLimits connection_limits;
    // The longest one call of a data-source resolver may take.
    std::chrono::milliseconds data_source_time_limit = k_default_data_source_time_limit;
    // The process engine's move budget and job retry delays.
    engine::Settings engine;
    // How often the engine's worker looks for due jobs, and how often it purges expired drafts.
    std::chrono::milliseconds worker_poll{1000};
    std::chrono::milliseconds draft_sweep{std::chrono::minutes{10}};
    NotificationSweep notification_sweep = NotificationSweep::on;
};

struct ParsedOptions {
    std::optional<Options> options;  // empty on an error or for --help
    std::string error;               // set on an error
    bool help = false;
};

// demo_password_env: the value of VARNEL_DEMO_PASSWORD, when set.
ParsedOptions parse_options(std::span<const std::string_view> args,
                            std::optional<std::string_view> demo_password_env);

std::string usage();

}  // namespace devserver
