/*
 * Puts the server together and drives its life. The constructor opens and fills the database,
 * builds the services on top of it, hands them to the areas through one shared context, and
 * registers engine steps, routes and sweeps. Several members are initialized from earlier ones, so
 * their order of declaration matters. The calls go constructor, bind(), run(), stop(): bind()
 * settles the origin that the invitation messages and the page policy are built from, and run()
 * keeps its thread until stop() is called from elsewhere.
 */
#include "dev_server.h"

#include <chrono>
#include <stdexcept>

#include "app/areas.h"
#include "assets/policy.h"
#include "auth/crypto.h"
#include "auth/tokens.h"
#include "auth/totp.h"
#include "db/migrations.h"
#include "engine/dev_connectors.h"
#include "engine/sql_store.h"
#include "identity/links.h"
#include "integrations/ai/agent_steps.h"
#include "integrations/connectors/service_steps.h"
#include "integrations/sandbox/routes.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"
#include "requests/notifications/deadline_signals.h"
#include "seed/demo_seed.h"

namespace devserver {
namespace {

// How often deadlines are signalled and the timeline is turned into notifications.
constexpr std::chrono::milliseconds k_notification_sweep{1000};

// Runs while the Database is still being constructed, so it works on the bare connection instead
// of read() or write(). The schema comes first, then the key, then the seed, which is given a box
// made from that key. The seeded invitations stay in the caller's vector until bind() can mail
// them.
void set_up_database(db::Connection& connection, const Options& options,
                     const auth::PasswordHasher& hasher,
                     std::vector<seed::SeededInvitation>& invitations) {
    db::migrate(connection, db::embedded_migrations());
    const auth::SecretBox box(auth::load_or_create_secret_box_key(connection));
    // Decoded on each start, ahead of the seed call, so a key that is not Base32 stops the start
    // whatever the database holds.
    const std::optional<std::vector<unsigned char>> totp_key =
        auth::base32_decode(options.demo_totp_secret);
    if (!totp_key) {
        throw std::runtime_error("the demo second-factor key is not Base32");
    }
    invitations = seed::seed_if_empty(
                      connection, hasher,
                      seed::SeedSettings{options.demo_password, *totp_key, box, options.clock()})
                      .invitations;
}

// Goes through write() because loading may have to create the key.
auth::SecretBoxKey secret_box_key(db::Database& database) {
    return database.write(
        [](db::Connection& connection) { return auth::load_or_create_secret_box_key(connection); });
}

std::unique_ptr<requests::files::Store> file_store(db::Database& database) {
    return requests::files::Store::for_database(database.read([](db::Connection& connection) {
        return requests::files::repository::database_file(connection);
    }));
}

auth::SigningKey signing_key(db::Database& database) {
    return database.write(
        [](db::Connection& connection) { return auth::load_or_create_signing_key(connection); });
}

// Null when the sandbox is off; the rest of the class tests this pointer, not the option.
std::unique_ptr<integrations::sandbox::Sandbox> sandbox_for(const Options& options) {
    if (options.sandbox == SandboxMode::off) {
        return nullptr;
    }
    integrations::sandbox::Settings settings;
    settings.port = options.sandbox_port;
    return std::make_unique<integrations::sandbox::Sandbox>(settings);
}

integrations::outbound::Options outbound_options(const integrations::sandbox::Sandbox* sandbox) {
    integrations::outbound::Options options;
    if (sandbox != nullptr) {
        options.sandbox_origin = sandbox->origin();
    }
    return options;
}

}  // namespace

// The set-up callback fills m_seeded_invitations and uses m_hasher while m_database is being
// constructed, so both must be declared before it. In the same way m_sandbox precedes m_outbound,
// which needs its origin, and m_file_store precedes m_context, which dereferences it.
DevServer::DevServer(const Options& options)
    : m_options(options),
      m_hasher(options.hash_cost),
      m_mailbox(mail::mailbox_folder_for(options.database)),
      m_sandbox(sandbox_for(options)),
      m_outbound(outbound_options(m_sandbox.get())),
      m_database(options.database,
                 [&](db::Connection& connection) {
                     set_up_database(connection, options, m_hasher, m_seeded_invitations);
                 }),
      m_authenticator(m_database, signing_key(m_database), options.clock),
      m_idempotency(m_database, options.clock),
      m_cors(options.allowed_origins),
      m_engine(options.clock, options.engine),
      m_file_store(file_store(m_database)),
      m_vault(integrations::vault::key_for_database(options.database)),
      m_context{options.clock,
                m_database,
                m_mailbox,
                auth::SecretBox(secret_box_key(m_database)),
                m_vault,
                m_authenticator,
                m_hasher,
                m_idempotency,
                m_cors,
                m_engine,
                *m_file_store,
                options.demo_password,
                options.page_origin,
                options.dev_routes,
                {},
                options.data_source_time_limit,
                m_outbound,
                m_sandbox ? std::optional<std::string>{m_sandbox->origin()} : std::nullopt},
      m_router([this](const httplib::Request& request) {
          return m_authenticator.authenticate(request.get_header_value("Authorization"));
      }),
      m_notifications(m_database, m_mailbox, "devserver", [this] { return m_context.page(); }),
      m_worker(m_engine, engine::sql_transact(m_database), "devserver", options.worker_poll) {
    // Steps are registered here, before run() starts the worker that executes them.
    engine::register_dev_connectors(m_engine);
    integrations::ai::register_agent_steps(m_engine, m_context);
    integrations::connectors::register_service_steps(m_engine, m_context);
    for (const app::Area& area : app::areas()) {
        area.add_routes(m_router, m_context);
    }
    integrations::sandbox::add_dev_routes(m_router, m_context, m_sandbox.get());
    if (options.web) {
        m_site = http::StaticSite::load(*options.web);
    }
    // The server gets a pointer to the site inside m_site, or null without a page folder. bind()
    // later sets the policy on that same object, so m_site must not be replaced afterwards.
    m_http = std::make_unique<http::HttpServer>(m_router, m_cors, m_site ? &*m_site : nullptr,
                                                options.connection_limits);
    // Drafts left from before a restart go now; the worker's sweep takes the later ones.
    requests::files::purge_drafts(m_database, *m_file_store, options.clock());
    m_worker.add_sweep(options.draft_sweep, [this](db::Clock::time_point now) {
        requests::files::purge_drafts(m_database, *m_file_store, now);
    });
    // The first pass, when the worker starts, also takes the events written before (the seed's
    // tasks among them).
    if (options.notification_sweep == NotificationSweep::on) {
        // Deadlines are signalled first and the producer runs next with the same time, so one pass
        // can cover both.
        m_worker.add_sweep(k_notification_sweep, [this](db::Clock::time_point now) {
            requests::notifications::signal_deadlines(m_database, now);
            m_notifications.run(now);
        });
    }
}

int DevServer::bind() {
    const int port = m_http->bind(m_options.host, m_options.port);
    m_origin = "http://" + m_options.host + ":" + std::to_string(port);
    m_context.server_origin = m_origin;
    for (const seed::SeededInvitation& invitation : m_seeded_invitations) {
        m_mailbox.send(identity::invitation_message(m_context, invitation.organization_name,
                                                    invitation.email, invitation.token));
    }
    // Emptied so that another call would not mail the same invitations again.
    m_seeded_invitations.clear();
    if (m_site) {
        // The page calls the API on its own origin; a browser has no bridge to the shell.
        m_site->set_policy(assets::production_policy(m_origin, ""));
    }
    return port;
}

void DevServer::run() {
    // The sandbox and the worker start first because listen() does not return until the server
    // stops.
    if (m_sandbox) {
        m_sandbox->start();
    }
    m_worker.start();
    m_http->listen();
}

void DevServer::stop() {
    // Requests end first, then the worker, and the sandbox last, so that it is still up while the
    // other two finish.
    m_http->stop();
    m_worker.stop();
    if (m_sandbox) {
        m_sandbox->stop();
    }
}

bool DevServer::is_running() const {
    return m_http->is_running();
}

}  // namespace devserver
