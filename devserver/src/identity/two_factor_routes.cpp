/*
 * Exposes the second-factor service over HTTP: each handler parses the JSON body, checks the shape
 * of its fields, calls the service and wraps the result as a data reply. Setup and confirm accept
 * either a sign-in token or a signed-in caller, verify relies on the token alone, and the
 * remaining routes need a session. Shape errors are raised before the service runs, so a malformed
 * code is never counted as a failed proof.
 */
#include <algorithm>
#include <iterator>
#include <memory>

#include "http/errors.h"
#include "http/json_body.h"
#include "identity/json.h"
#include "identity/routes.h"
#include "identity/two_factor.h"

namespace identity {
namespace {

using http::Call;
using nlohmann::json;

constexpr std::size_t k_max_token = 256;

// Six digits, blanks between them allowed.
std::string read_code(http::FieldReader& fields, const std::string& name) {
    const std::string raw = fields.required_text(name, 32, "Informe os 6 dígitos do código.");
    std::string code;
    std::ranges::copy_if(raw, std::back_inserter(code), [](char c) { return c != ' '; });
    // "123 456" passes as "123456". An empty value skips this check and is returned as an empty
    // code; callers run fields.finish() before they use it.
    if (!raw.empty() && (code.size() != 6 ||
                         !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))) {
        throw http::invalid_fields(json{{name, "Informe os 6 dígitos do código."}});
    }
    return code;
}

// A missing field and null both mean absent. Any other type is an error rather than absent, since
// a malformed mfaToken would otherwise make enrolling fall back to the signed-in caller.
std::optional<std::string> optional_text(const json& body, const std::string& name) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string() || it->get_ref<const std::string&>().size() > k_max_token) {
        throw http::invalid_fields(json{{name, "Informe um texto."}});
    }
    return it->get<std::string>();
}

// The challenge's person during sign-in (with mfaToken), else the signed-in caller.
Enrolling enrolling(const Call& call, const json& body) {
    // With a token, call.who() is not consulted, so a session sent along with it has no influence
    // on who is enrolled.
    std::optional<std::string> mfa_token = optional_text(body, "mfaToken");
    if (mfa_token) {
        return Enrolling{std::move(mfa_token), std::nullopt};
    }
    return Enrolling{std::nullopt, call.who().user};
}

// The code a signed-in caller proves the factor with.
std::string signed_in_code(const Call& call) {
    const json body = http::parse_object(call.request.body);
    http::FieldReader fields(body);
    std::string code = read_code(fields, "code");
    fields.finish();
    return code;
}

// { mfaToken, code } or { mfaToken, recoveryCode }.
Proof read_proof(const json& body, http::FieldReader& fields) {
    // The recovery code is read only when "code" is absent; if both are present, the authenticator
    // code decides.
    if (body.contains("recoveryCode") && !body.contains("code")) {
        constexpr std::string_view message =
            "Informe o código de recuperação completo (10 caracteres).";
        const std::string raw = fields.required_text("recoveryCode", 64, message);
        std::optional<std::string> recovery = normalise_recovery_code(raw);
        if (!raw.empty() && !recovery) {
            throw http::invalid_fields(json{{"recoveryCode", message}});
        }
        // The fallback to "" is reached only for an empty field, since other bad input has thrown
        // above. The handler calls fields.finish() before the proof is used.
        return Proof{Proof::Kind::recovery_code, recovery.value_or("")};
    }
    return Proof{Proof::Kind::authenticator_code, read_code(fields, "code")};
}

}  // namespace

void add_two_factor_routes(http::Router& router, const app::Context& context) {
    // The handlers outlive this function, so each holds a share of the service. The service keeps
    // only a reference to the context, which must therefore outlive the router.
    const auto service = std::make_shared<const TwoFactorService>(context);
    using http::Access;
    using http::Method;

    // Setup and confirm serve both sign-in (with mfaToken) and the signed-in account screen.
    router.add(Method::post, "/api/auth/2fa/setup", Access::optional, [service](const Call& call) {
        const json body = http::parse_object(call.request.body);
        return http::data_reply(new_key_json(service->setup(enrolling(call, body))));
    });

    router.add(
        Method::post, "/api/auth/2fa/confirm", Access::optional, [service](const Call& call) {
            const json body = http::parse_object(call.request.body);
            http::FieldReader fields(body);
            const std::string code = read_code(fields, "code");
            fields.finish();
            return http::data_reply(
                enrolment_json(service->confirm(enrolling(call, body), code, client_of(call))));
        });

    // The caller has no session yet; the token in the body says whose sign-in is being completed.
    router.add(Method::post, "/api/auth/2fa/verify", Access::open, [service](const Call& call) {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string mfa_token =
            fields.required_text("mfaToken", k_max_token, "A etapa do segundo fator expirou.");
        const Proof proof = read_proof(body, fields);
        fields.finish();
        return http::data_reply(session_json(service->verify(mfa_token, proof, client_of(call))));
    });

    router.add(Method::post, "/api/auth/2fa/disable", Access::signed_in,
               [service](const Call& call) {
                   // signed_in_code throws on a malformed body before disable is entered.
                   service->disable(call.who().user, signed_in_code(call));
                   return http::data_reply(nullptr);
               });

    router.add(Method::post, "/api/auth/2fa/recovery-codes", Access::signed_in,
               [service](const Call& call) {
                   return http::data_reply(recovery_codes_json(
                       service->renew_recovery_codes(call.who().user, signed_in_code(call))));
               });
}

}  // namespace identity
