#include "requests/notifications/routes.h"

#include "auth/checks.h"
#include "requests/notifications/json.h"
#include "requests/notifications/service.h"

namespace requests::notifications {

void add_routes(http::Router& router, const app::Context& context) {
    const NotificationService service(context.database, context.clock);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/notifications/unread-count", Access::signed_in,
               [service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return http::data_reply(
                       unread_count_json(service.unread_count(principal.user.id, organization.id)));
               });

    router.add(Method::post, "/api/notifications/read-all", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return idempotency->run(call, [&] {
                       service.read_all(principal.user.id, organization.id);
                       return http::data_reply(nullptr);
                   });
               });
}

}  // namespace requests::notifications
