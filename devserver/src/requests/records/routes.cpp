/*
 * Connects the HTTP endpoints for the start form and for opening a request to RequestService. Each
 * handler resolves the signed-in person and their organisation, reads the input, calls the service
 * and wraps its JSON in a reply. Opening also passes through the idempotency runner, which needs a
 * key. The handlers keep pointers into the context, so its database, engine and idempotency
 * objects must outlive the router.
 */
#include "requests/records/routes.h"

#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/query.h"
#include "requests/records/json.h"
#include "requests/records/service.h"

namespace requests::records {
namespace {

using nlohmann::json;

constexpr std::size_t k_max_id = 255;

// A trimmed text member; none when absent or blank.
std::optional<std::string> optional_id(const json& body, const std::string& name, json& errors) {
    // An explicit null counts as absent, while any other value that is not text is an error.
    if (!body.contains(name) || body[name].is_null()) {
        return std::nullopt;
    }
    if (!body[name].is_string()) {
        // Errors are collected, not thrown, so that one reply can name several bad fields.
        errors[name] = "Deve ser um texto.";
        return std::nullopt;
    }
    const std::string text{http::trim(body[name].get<std::string>())};
    // Measured after trimming and in bytes: 255 bytes pass and 256 are refused.
    if (text.size() > k_max_id) {
        errors[name] = "Identificador inválido.";
        return std::nullopt;
    }
    return text.empty() ? std::nullopt : std::optional<std::string>{text};
}

OpenRequest open_request_of(const json& body) {
    OpenRequest open;
    http::FieldReader reader(body);
    open.application_id = reader.required_text("appId", k_max_id, "Informe o aplicativo.",
                                               http::FieldReader::Trim::yes);
    // Finishes the required field before the optional ones are read, so an error thrown here is
    // reported without theirs.
    reader.finish();
    json errors = json::object();
    open.version_id = optional_id(body, "versionId", errors);
    open.draft_id = optional_id(body, "draftId", errors);
    // Absent data leaves the default empty object, but an explicit null is refused because it is
    // not an object.
    if (body.contains("data")) {
        if (!body["data"].is_object()) {
            errors["data"] = "Deve ser um objeto.";
        } else {
            open.data = body["data"];
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return open;
}

std::optional<std::string> trimmed_param(const httplib::Request& request, const std::string& name) {
    std::optional<std::string> value = http::text_filter(request, name);
    if (value) {
        value = std::string{http::trim(*value)};
    }
    // A parameter holding only spaces becomes none, so a blank versionId selects the default
    // version just as a missing one does.
    return value && !value->empty() ? value : std::nullopt;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    register_request_files();
    const RequestService service(context.database, context.engine);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    // ?appId&versionId: without versionId, the version offered by default.
    router.add(Method::get, "/api/requests/form", Access::signed_in, [service](const Call& call) {
        // Requester holds a reference to the principal, so it is built for each call and must not
        // be kept beyond it.
        const Requester requester{call.who(), auth::require_organization_of(call).id};
        const std::optional<std::string> application_id = trimmed_param(call.request, "appId");
        if (!application_id) {
            throw http::invalid_fields(json{{"appId", "Informe o aplicativo."}});
        }
        return http::data_reply(start_form_json(service.start_form(
            requester, *application_id, trimmed_param(call.request, "versionId"))));
    });

    // Only a success is kept for the key, so a refused attempt can be corrected and resent
    // under the same one.
    router.add(
        Method::post, "/api/requests", Access::signed_in, [service, idempotency](const Call& call) {
            const Requester requester{call.who(), auth::require_organization_of(call).id};
            return idempotency->run(
                call,
                http::IdempotencyRule{http::IdempotencyRule::Key::required,
                                      http::IdempotencyRule::Kept::successes},
                [&] {
                    // The body is parsed inside the run, so an invalid body fails as an attempt
                    // under the key, and a failure is not kept.
                    const OpenRequest open = open_request_of(http::parse_object(call.request.body));
                    return http::data_reply(request_summary_json(service.open(requester, open)),
                                            201);
                });
        });
}

}  // namespace requests::records
