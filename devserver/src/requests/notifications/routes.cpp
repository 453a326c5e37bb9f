#include "requests/notifications/routes.h"
#include "auth/checks.h"
#include "db/clock.h"

namespace requests::notifications {

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/notifications/unread-count", Access::signed_in,
               [database](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   const std::int64_t count = database->read([&](db::Connection& connection) {
                       db::Statement query = connection.prepare(
                           "SELECT COUNT(*) FROM notifications WHERE user_id = ?1"
                           " AND organization_id = ?2 AND read_at IS NULL");
                       query.bind(principal.user.id, organization.id);
                       query.step();
                       return query.integer(0);
                   });
                   return http::data_reply(nlohmann::json{{"count", count}});
               });

    router.add(Method::post, "/api/notifications/read-all", Access::signed_in,
               [database, idempotency](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return idempotency->run(call, [&] {
                       database->write([&](db::Connection& connection) {
                           connection
                               .prepare(
                                   "UPDATE notifications SET read_at = ?3 WHERE user_id = ?1"
                                   " AND organization_id = ?2 AND read_at IS NULL")
                               .bind(principal.user.id, organization.id, db::now_text())
                               .run();
                       });
                       return http::data_reply(nullptr);
                   });
               });
}

}  // namespace requests::notifications
