/*
 * Reads the two signature requests from HTTP, hands them to SignatureService and wraps its results
 * as JSON replies. One request opens a challenge for a task, the other confirms a challenge with a
 * proof of identity. Only the shape of the input is checked here; whether the task, action, method
 * or proof is acceptable is decided by the service, whose errors pass through untouched.
 */
#include "requests/signatures/routes.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "http/errors.h"
#include "http/json_body.h"
#include "requests/signatures/json.h"
#include "requests/signatures/service.h"

namespace requests::signatures {
namespace {

using nlohmann::json;

constexpr std::size_t k_max_action_id = 200;
constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_max_sso_token = 256;

// The action id goes through the field reader, while data and method are checked by hand after it
// has finished. Their errors are gathered in one object, so a body with both wrong gets a single
// answer naming both.
ChallengeAsk read_ask(const http::Call& call) {
    const json body = http::parse_object(call.request.body);
    http::FieldReader fields(body);
    ChallengeAsk ask;
    ask.task_id = call.params.at("id");
    ask.action_id = fields.required_text("actionId", k_max_action_id, "Informe a ação.");
    fields.finish();
    json refused = json::object();
    // Missing or null data is no error and leaves ask.data at its default.
    if (const auto data = body.find("data"); data != body.end() && !data->is_null()) {
        if (data->is_object()) {
            ask.data = *data;
        } else {
            refused["data"] = "Envie os dados da tarefa como um objeto.";
        }
    }
    // A missing, null or empty method leaves the choice to the service. An unknown name or a value
    // that is not text, such as 7, is refused.
    if (const auto method = body.find("method"); method != body.end() && !method->is_null()) {
        const std::optional<Method> known =
            method->is_string() ? method_from(method->get<std::string>()) : std::nullopt;
        if (known) {
            ask.method = known;
        } else if (!(method->is_string() && method->get_ref<const std::string&>().empty())) {
            refused["method"] =
                "Escolha senha, código do segundo fator ou reautenticação "
                "corporativa.";
        }
    }
    if (!refused.empty()) {
        throw http::invalid_fields(std::move(refused));
    }
    return ask;
}

// The proofs the body carries; the service asks for the one of the challenge's method. Six
// digits for a code, blanks between them allowed.
IdentityProof read_proof(const http::Call& call) {
    const json body = http::parse_object(call.request.body);
    http::FieldReader fields(body);
    IdentityProof proof;
    // Each proof is read only when its key is present, so a body with none of them passes here and
    // is refused later by require_proof_of().
    if (body.contains("password")) {
        proof.password = fields.required_text("password", k_max_password, "Informe a sua senha.");
    }
    if (body.contains("code")) {
        const std::string raw = fields.required_text("code", 32, "Informe os 6 dígitos do código.");
        // "123 456" becomes "123456" and passes; "12 345" leaves five digits and is refused. An
        // empty text skips this check and is left to the field reader.
        std::ranges::copy_if(raw, std::back_inserter(proof.code), [](char c) { return c != ' '; });
        if (!raw.empty() && (proof.code.size() != 6 || !std::ranges::all_of(proof.code, [](char c) {
                                 return c >= '0' && c <= '9';
                             }))) {
            throw http::invalid_fields(json{{"code", "Informe os 6 dígitos do código."}});
        }
    }
    if (body.contains("ssoToken")) {
        proof.sso_token = fields.required_text("ssoToken", k_max_sso_token,
                                               "Conclua a reautenticação corporativa.");
    }
    fields.finish();
    return proof;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // Both handlers hold a copy of the shared pointer, so the service lives as long as either
    // route does.
    const auto service = std::make_shared<const SignatureService>(context);
    using http::Access;
    using http::Method;

    router.add(Method::post, "/api/tasks/:id/signature-challenges", Access::signed_in,
               [service](const http::Call& call) {
                   return http::data_reply(
                       challenge_json(service->open(call.who(), read_ask(call))), 201);
               });

    router.add(Method::post, "/api/signature-challenges/:id/confirm", Access::signed_in,
               [service](const http::Call& call) {
                   return http::data_reply(proof_json(
                       service->confirm(call.who(), call.params.at("id"), read_proof(call))));
               });
}

}  // namespace requests::signatures
