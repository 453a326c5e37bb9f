/*
 * Registers the open HTTP routes for mailed links: showing a link, accepting an invitation,
 * resetting a password and asking for a reset. Each handler parses its input, hands it to one
 * shared LinkService and wraps the result in a data reply. The token is read before the password,
 * and a password error is passed on as a value so that the service decides whether it matters.
 */
#include <memory>

#include "http/json_body.h"
#include "identity/json.h"
#include "identity/links.h"
#include "identity/routes.h"

namespace identity {
namespace {

using http::Call;
using nlohmann::json;

constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_max_login = 256;
constexpr std::size_t k_max_token = 256;

// Uses its own FieldReader, apart from the one for the password, so a bad token fails the request
// at once while a bad password can still be held back.
std::string read_token(const json& body) {
    http::FieldReader fields(body);
    std::string token = fields.required_text("token", k_max_token, "Link inválido.");
    fields.finish();
    return token;
}

// A bad password field is raised only where a password is needed.
GivenPassword read_password(const json& body) {
    try {
        http::FieldReader fields(body);
        std::string password =
            fields.required_text("password", k_max_password, "Informe a nova senha.");
        fields.finish();
        return password;
    } catch (const http::ApiError& error) {
        // Returned, not rethrown: accept_invite ignores it when the invited person already has an
        // account, and checked_password_hash throws it otherwise.
        return error;
    }
}

}  // namespace

void add_link_routes(http::Router& router, const app::Context& context) {
    // The handlers share ownership of the service, which therefore lives as long as any of them.
    // The service itself keeps only a reference to context, so context must outlive the router's
    // handlers.
    const auto service = std::make_shared<const LinkService>(context);
    using http::Access;
    using http::Method;

    router.add(Method::get, "/api/auth/tokens/:token", Access::open, [service](const Call& call) {
        return http::data_reply(link_json(service->record(call.params.at("token"))));
    });

    router.add(Method::post, "/api/auth/accept-invite", Access::open, [service](const Call& call) {
        const json body = http::parse_object(call.request.body);
        const std::string token = read_token(body);
        return http::data_reply(
            accepted_invitation_json(service->accept_invite(token, read_password(body))));
    });

    router.add(Method::post, "/api/auth/reset-password", Access::open, [service](const Call& call) {
        const json body = http::parse_object(call.request.body);
        const std::string token = read_token(body);
        service->reset_password(token, read_password(body));
        return http::data_reply(nullptr);
    });

    // The same answer whether the login exists or not.
    router.add(
        Method::post, "/api/auth/forgot-password", Access::open, [service](const Call& call) {
            const json body = http::parse_object(call.request.body);
            http::FieldReader fields(body);
            const std::string login = fields.required_text(
                "login", k_max_login, "Informe o usuário ou e-mail.", http::FieldReader::Trim::yes);
            fields.finish();
            service->forgot_password(login);
            return http::data_reply(nullptr);
        });
}

}  // namespace identity
