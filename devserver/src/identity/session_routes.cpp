/*
 * Registers a paged list of the caller's open sessions and a DELETE that ends one of them. Both
 * take the user id from call.who(), so a request can name a session but not its owner.
 */
#include "http/paging.h"
#include "identity/json.h"
#include "identity/routes.h"
#include "identity/sessions.h"

namespace identity {

// The caller's own open sessions.
void add_session_routes(http::Router& router, const app::Context& context) {
    using http::Access;
    using http::Call;
    using http::Method;

    // The handlers hold context by reference, so it must outlive the router.
    http::add_paged(
        router, context.database, "/api/sessions",
        http::PagedList<SessionFilters>{
            {},
            [&context](const Call& call) {
                const auth::Principal& principal = call.who();
                return SessionFilters{principal.user.id, principal.session.id, now_text(context)};
            },
            [](db::Connection& connection, const SessionFilters& filters,
               const http::PageWindow& window) {
                // current_session_id plays no part in the query; it goes only to the JSON step.
                return sessions_json(
                    list_sessions(connection, filters, window.limit, window.offset),
                    filters.current_session_id);
            },
            count_sessions});

    router.add(Method::del, "/api/sessions/:id", Access::signed_in, [&context](const Call& call) {
        revoke_own_session(context, call.params.at("id"), call.who().user.id);
        return http::data_reply(nullptr);
    });
}

}  // namespace identity
