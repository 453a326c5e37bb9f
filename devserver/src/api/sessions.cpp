/*
 * Lets a signed-in person page through their own open sessions and end one of them. The list route
 * is assembled from three functions: one turns the call into filters, the other two fetch a page
 * and count the total from those filters. The user id comes from the principal, not from the
 * request, which confines both routes to the caller's sessions.
 */
#include "api/api.h"
#include "api/sign_in.h"
#include "auth/session_repository.h"
#include "http/errors.h"
#include "http/paging.h"

namespace api {
namespace {

// The time is stored here instead of being read in each query, so a list and a count given the
// same filters judge expiry at the same instant.
struct SessionFilters {
    std::string user_id;
    std::string current_session_id;
    std::string now;
};

// "current" marks the session that made this request, so the page can tell it from the others.
nlohmann::json list_sessions(db::Connection& connection, const SessionFilters& filters,
                             const http::PageWindow& window) {
    nlohmann::json list = nlohmann::json::array();
    for (const auth::SessionRecord& session :
         auth::SessionRepository(connection)
             .list_open(filters.user_id, filters.now, window.limit, window.offset)) {
        list.push_back(nlohmann::json{{"id", session.id},
                                      {"current", session.id == filters.current_session_id},
                                      {"userAgent", session.user_agent},
                                      {"createdAt", session.created_at},
                                      {"lastSeenAt", session.last_seen_at},
                                      {"ip", session.ip}});
    }
    return list;
}

// Must count the same sessions that list_open selects, or the total would not match the pages.
std::int64_t count_sessions(db::Connection& connection, const SessionFilters& filters) {
    return auth::SessionRepository(connection).count_open(filters.user_id, filters.now);
}

}  // namespace

// The caller's own open (neither revoked nor expired) sessions, whatever organisation each
// works in.
void add_session_routes(http::Router& router, const app::Context& context) {
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, context.database, "/api/sessions",
        http::PagedList<SessionFilters>{
            {},
            [&context](const Call& call) {
                const auth::Principal& principal = call.who();
                return SessionFilters{principal.user.id, principal.session.id, now_text(context)};
            },
            list_sessions,
            count_sessions});

    // Another person's session answers as an unknown one.
    router.add(Method::del, "/api/sessions/:id", Access::signed_in, [&context](const Call& call) {
        const auth::Principal& principal = call.who();
        // The owner's id goes along with the session id, so the check and the change are one
        // repository call. False leads to the 404 below.
        const bool revoked = context.database.write([&](db::Connection& connection) {
            return auth::SessionRepository(connection)
                .revoke_own(call.params.at("id"), principal.user.id, now_text(context));
        });
        if (!revoked) {
            throw http::not_found();
        }
        return http::data_reply(nullptr);
    });
}

}  // namespace api
