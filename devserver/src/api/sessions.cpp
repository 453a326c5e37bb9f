#include "api/api.h"
#include "api/sign_in.h"
#include "auth/session_repository.h"
#include "http/errors.h"
#include "http/paging.h"

namespace api {

// The caller's own open (neither revoked nor expired) sessions, whatever organisation each
// works in.
void add_session_routes(http::Router& router, const Services& services) {
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/sessions", Access::signed_in, [services](const Call& call) {
        const auth::Principal& principal = call.who();
        const http::PageWindow window = http::parse_page(call.request);
        return http::data_reply(services.database.read([&](db::Connection& connection) {
            nlohmann::json list = nlohmann::json::array();
            for (const auth::SessionRecord& session :
                 auth::SessionRepository(connection)
                     .list_open(principal.user.id, now_text(services), window.limit,
                                window.offset)) {
                list.push_back(nlohmann::json{{"id", session.id},
                                              {"current", session.id == principal.session.id},
                                              {"userAgent", session.user_agent},
                                              {"createdAt", session.created_at},
                                              {"lastSeenAt", session.last_seen_at},
                                              {"ip", session.ip}});
            }
            return list;
        }));
    });

    router.add(Method::get, "/api/sessions/paginator", Access::signed_in,
               [services](const Call& call) {
                   const auth::Principal& principal = call.who();
                   return http::data_reply(
                       http::paginator(services.database.read([&](db::Connection& connection) {
                           return auth::SessionRepository(connection)
                               .count_open(principal.user.id, now_text(services));
                       })));
               });

    // Another person's session answers as an unknown one.
    router.add(Method::del, "/api/sessions/:id", Access::signed_in, [services](const Call& call) {
        const auth::Principal& principal = call.who();
        const bool revoked = services.database.write([&](db::Connection& connection) {
            return auth::SessionRepository(connection)
                .revoke_own(call.params.at("id"), principal.user.id, now_text(services));
        });
        if (!revoked) {
            throw http::not_found();
        }
        return http::data_reply(nullptr);
    });
}

}  // namespace api
