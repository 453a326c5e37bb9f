/*
 * Connects the password sign-in and session endpoints to SignInService. Each handler reads what it
 * needs from the body or the caller's principal, calls the service and wraps the result as JSON.
 * Only login is open to callers without a session; the other routes act on the person the session
 * names, never on a user id from the request.
 */
#include <memory>

#include "http/json_body.h"
#include "identity/json.h"
#include "identity/routes.h"
#include "identity/sign_in_service.h"

namespace identity {
namespace {

constexpr std::size_t k_max_login = 256;
// Bounds the input of the password hash, which is slow on purpose.
constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_max_id = 128;

}  // namespace

void add_sign_in_routes(http::Router& router, const app::Context& context) {
    // The handlers share this one service and keep it alive after the function returns. It holds a
    // reference to the context, which must outlive the router.
    const auto service = std::make_shared<const SignInService>(context);
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::post, "/api/auth/login", Access::open, [service](const Call& call) {
        const nlohmann::json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        // Spaces around the login are dropped, while the password is taken without asking for a
        // trim, since spaces can be part of it.
        const std::string login = fields.required_text(
            "login", k_max_login, "Informe o usuário ou e-mail.", http::FieldReader::Trim::yes);
        const std::string password =
            fields.required_text("password", k_max_password, "Informe a senha.");
        fields.finish();
        return http::data_reply(sign_in_json(service->login(login, password, client_of(call))));
    });

    router.add(Method::get, "/api/auth/me", Access::signed_in, [service](const Call& call) {
        const auth::Principal& principal = call.who();
        return http::data_reply(caller_json(principal, service->memberships(principal.user.id)));
    });

    router.add(Method::get, "/api/auth/permissions", Access::signed_in,
               [service](const Call& call) {
                   return http::data_reply(permissions_json(service->permissions(call.who())));
               });

    router.add(
        Method::get, "/api/auth/memberships", Access::signed_in, [service](const Call& call) {
            return http::data_reply(memberships_json(service->memberships(call.who().user.id)));
        });

    router.add(Method::post, "/api/auth/switch-organization", Access::signed_in,
               [service](const Call& call) {
                   const nlohmann::json body = http::parse_object(call.request.body);
                   http::FieldReader fields(body);
                   const std::string organization_id =
                       fields.required_text("orgId", k_max_id, "Informe a organização.");
                   fields.finish();
                   // The reply carries a new token, and the one that made this call stops working.
                   return http::data_reply(session_json(
                       service->switch_organization(call.who(), organization_id, client_of(call))));
               });

    router.add(Method::post, "/api/auth/logout", Access::signed_in, [service](const Call& call) {
        service->logout(call.who());
        return http::data_reply(nullptr);
    });
}

}  // namespace identity
