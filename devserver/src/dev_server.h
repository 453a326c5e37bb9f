#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/context.h"
#include "auth/authenticator.h"
#include "auth/passwords.h"
#include "db/database.h"
#include "engine/engine.h"
#include "http/cors.h"
#include "http/idempotency.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_site.h"
#include "integrations/outbound/client.h"
#include "integrations/sandbox/sandbox.h"
#include "integrations/vault/vault.h"
#include "mail/mailbox.h"
#include "options.h"
#include "requests/files/store.h"
#include "requests/notifications/producer.h"
#include "seed/demo_seed.h"

namespace devserver {

// The whole server: database (created, migrated and seeded on first start), routes, page folder
// and HTTP listener.
class DevServer {
  public:
    // Throws on a database that cannot be opened or migrated and on an unreadable page folder.
    explicit DevServer(const Options& options);
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds the listening socket and returns the port; after this, connections are accepted
    // (they wait until run() serves them).
    int bind();
    // Serves until stop(); the engine's worker runs meanwhile.
    void run();
    void stop();
    bool is_running() const;

    // "http://host:port", once bound.
    const std::string& origin() const { return m_origin; }

    // For tests and tools that need records the API cannot create yet.
    db::Database& database() { return m_database; }
    const mail::Mailbox& mailbox() const { return m_mailbox; }
    const integrations::vault::Vault& vault() const { return m_vault; }
    // The producer the worker runs; tests call it on their own clock.
    const requests::notifications::NotificationProducer& notifications() const {
        return m_notifications;
    }
    // What the areas are given (the outbound client among it).
    const app::Context& context() const { return m_context; }
    // None with --no-sandbox.
    const integrations::sandbox::Sandbox* sandbox() const { return m_sandbox.get(); }

  private:
    Options m_options;
    auth::PasswordHasher m_hasher;
    mail::Mailbox m_mailbox;
    // Invitations seeded at creation, mailed once the origin of their links is known.
    std::vector<seed::SeededInvitation> m_seeded_invitations;
    // The development sandbox when it is on: bound here, so that the client is built knowing its
    // origin, and served while the server runs.
    std::unique_ptr<integrations::sandbox::Sandbox> m_sandbox;
    integrations::outbound::Client m_outbound;
    db::Database m_database;
    auth::Authenticator m_authenticator;
    http::Idempotency m_idempotency;
    http::CorsPolicy m_cors;
    engine::Engine m_engine;
    std::unique_ptr<requests::files::Store> m_file_store;
    integrations::vault::Vault m_vault;
    app::Context m_context;
    http::Router m_router;
    std::optional<http::StaticSite> m_site;
    std::unique_ptr<http::HttpServer> m_http;
    requests::notifications::NotificationProducer m_notifications;
    // Declared last: stopped and joined before anything it uses goes.
    engine::Worker m_worker;
    std::string m_origin;
};

}  // namespace devserver
