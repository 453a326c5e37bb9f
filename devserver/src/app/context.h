#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "auth/authenticator.h"
#include "auth/passwords.h"
#include "auth/secret_box.h"
#include "db/clock.h"
#include "db/database.h"
#include "engine/engine.h"
#include "http/cors.h"
#include "http/idempotency.h"
#include "integrations/outbound/client.h"
#include "integrations/vault/vault.h"
#include "mail/mailbox.h"
#include "options.h"
#include "requests/files/store.h"

namespace app {

// What every area's routes and services are given: the running server's parts and settings.
// Everything outlives the router.
struct Context {
    db::TimeSource clock;
    db::Database& database;
    mail::Mailbox& mailbox;
    auth::SecretBox secret_box;
    // Seals the organisations' secrets; its key is in a file beside the database.
    const integrations::vault::Vault& vault;
    const auth::Authenticator& authenticator;
    const auth::PasswordHasher& hasher;
    const http::Idempotency& idempotency;
    const http::CorsPolicy& cors;
    // Runs requests; its jobs run on the server's worker.
    const engine::Engine& engine;
    // The attachments' bytes, beside the database.
    const requests::files::Store& file_store;
    std::string demo_password;
    std::optional<std::string> page_origin;
    devserver::DevRoutes dev_routes = devserver::DevRoutes::enabled;
    std::string server_origin;  // set once the listener is bound
    std::chrono::milliseconds data_source_time_limit = devserver::k_default_data_source_time_limit;
    // The one client for outside calls; the development sandbox is its only loopback target.
    const integrations::outbound::Client& outbound;
    // "http://127.0.0.1:PORT" while the development sandbox runs; none with --no-sandbox.
    std::optional<std::string> sandbox_origin;

    // Where mail links and single sign-on send people.
    std::string page() const { return page_origin.value_or(server_origin); }
};

}  // namespace app
