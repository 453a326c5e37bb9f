/*
 * Answers token requests with numbered, made-up bearer tokens. The credentials are only checked
 * for being present, then the grant type is checked, and the counter moves once both checks pass,
 * so refused calls leave no gap in the numbers. The route goes through the caller's wrapper, which
 * is what puts its calls in the record.
 */
#include "integrations/sandbox/oauth.h"

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"

namespace integrations::sandbox {
namespace {

using nlohmann::json;

// The body is taken by value so the marker can be added here; no-store tells caches not to keep a
// reply that may hold a token.
void answer(httplib::Response& response, int status, json body) {
    body["simulated"] = true;
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), "application/json");
}

}  // namespace

void add_oauth_routes(httplib::Server& server, const Recorded& recorded) {
    // The handler outlives this function, so it shares ownership of the counter; being atomic, it
    // gives concurrent requests distinct numbers.
    auto issued = std::make_shared<std::atomic<std::uint64_t>>(0);
    server.Post(
        "/sandbox/oauth/token",
        recorded([issued](const httplib::Request& request, httplib::Response& response) {
            // The library reads a form body into the parameters.
            const std::string grant = request.get_param_value("grant_type");
            const std::string client_id = request.get_param_value("client_id");
            const std::string client_secret = request.get_param_value("client_secret");
            if (client_id.empty() || client_secret.empty()) {
                answer(response, 401,
                       json{{"error", "invalid_client"},
                            {"error_description", "client_id e client_secret são obrigatórios."}});
                return;
            }
            if (grant != "client_credentials") {
                answer(response, 400,
                       json{{"error", "unsupported_grant_type"},
                            {"error_description", "Use grant_type=client_credentials."}});
                return;
            }
            // The increment comes first, so the first token is number 1.
            const std::uint64_t number = ++*issued;
            json body{{"access_token", "sandbox-token-" + std::to_string(number) + "-" +
                                           auth::new_id("at").substr(3, 16)},
                      {"token_type", "Bearer"},
                      {"expires_in", 3600},
                      {"issued", number}};
            if (const std::string scope = request.get_param_value("scope"); !scope.empty()) {
                body["scope"] = scope;
            }
            answer(response, 200, std::move(body));
        }));
}

}  // namespace integrations::sandbox
