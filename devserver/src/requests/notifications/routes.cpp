/*
 * Puts the notification routes on the router and turns each call into work for the service or the
 * list functions. The user and organisation ids come from the call's principal, not from the
 * request, so a path, query or body cannot point at another person's data. Reads answer directly,
 * while the handlers that change something do their work inside the idempotency helper. The paged
 * list goes past NotificationService and works on the connection that the paging helper hands it.
 */
#include "requests/notifications/routes.h"

#include "auth/checks.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "requests/notifications/json.h"
#include "requests/notifications/service.h"

// The signed-in person's own notifications and preferences in the session's organisation.
namespace requests::notifications {
namespace {

// Takes just the four filters from the request and passes them on as raw text. read_list_query
// does the checking, so a bad value such as unread=yes ends there with a field error before a
// ListQuery exists.
ListQuery list_query_of(const http::Call& call) {
    const auth::Principal& principal = call.who();
    const auth::OrganizationRecord& organization = auth::require_organization(principal);
    return read_list_query(
        principal.user.id, organization.id, http::text_filter(call.request, "unread"),
        http::text_filter(call.request, "event"), http::text_filter(call.request, "from"),
        http::text_filter(call.request, "to"));
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The handlers below copy this local object, because it is gone once add_routes returns. The
    // copies still point at the same database, which therefore has to outlive the router, as does
    // the object behind the idempotency pointer.
    const NotificationService service(context.database, context.clock);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    // ?page, unread=true|false, event, from, to (YYYY-MM-DD in the organisation's zone); newest
    // first.
    http::add_paged(
        router, context.database, "/api/notifications",
        http::PagedList<ListQuery>{
            auth::require_organization_of, list_query_of,
            [](db::Connection& connection, const ListQuery& query, const http::PageWindow& window) {
                return notifications_json(list_notifications(connection, query, window));
            },
            count_notifications});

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
                   // The organisation is required before run, so a failure there does not reach
                   // the idempotency helper. The inner lambda captures by reference and is valid
                   // only while this handler is still on the stack.
                   return idempotency->run(call, [&] {
                       service.read_all(principal.user.id, organization.id);
                       return http::data_reply(nullptr);
                   });
               });

    // { readAt }
    router.add(Method::post, "/api/notifications/:id/read", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return idempotency->run(call, [&] {
                       // The key must match the :id segment in the route's path. For a
                       // notification that is not the person's own, read throws and no reply is
                       // built here.
                       const std::string read_at =
                           service.read(principal.user.id, organization.id, call.params.at("id"));
                       return http::data_reply(nlohmann::json{{"readAt", read_at}});
                   });
               });

    router.add(Method::get, "/api/notifications/preferences", Access::signed_in,
               [service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return http::data_reply(
                       preferences_json(service.preferences(principal.user.id, organization.id)));
               });

    // { events: [ { event, email, inApp } ] }: only the events sent change; answers every event.
    router.add(Method::put, "/api/notifications/preferences", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   return idempotency->run(call, [&] {
                       // Parsing comes before the save, so a body with a bad entry throws with
                       // nothing stored. save_preferences also relies on it, as it takes for
                       // granted that every event name is known.
                       const std::vector<PreferenceRow> changes =
                           read_preference_changes(http::parse_object(call.request.body));
                       return http::data_reply(preferences_json(
                           service.save_preferences(principal.user.id, organization.id, changes)));
                   });
               });
}

}  // namespace requests::notifications
