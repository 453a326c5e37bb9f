/*
 * Maps the endpoints for flows, their validation and rule checks onto FlowService. The handlers
 * that use the service first resolve the caller's organisation and pass its id on, so a version is
 * looked up within that organisation. The body of a flow save is only parsed to an object here and
 * its shape is left to the service, while the body of a rule check is read here into an
 * ExpressionCheck. Rows and reports become JSON just before the reply.
 */
#include "modelling/flows/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "logic/expressions.h"
#include "logic/flow_validation.h"
#include "modelling/flows/json.h"
#include "modelling/flows/service.h"

namespace modelling::flows {
namespace {

using nlohmann::json;

// { expression, versionId? }: a blank or null version checks the rule on its own.
ExpressionCheck read_expression_check(std::string organization_id, const json& body) {
    // Problems are gathered before throwing, so one answer can name both members.
    json errors = json::object();
    // Only presence is tested: a value of another JSON type, null included, goes on to the rule
    // checker.
    if (!body.contains("expression")) {
        errors["expression"] = "Informe a expressão.";
    }
    std::optional<std::string> version_id;
    // Absent, null and blank all leave version_id unset: "  " checks the rule without a form,
    // whereas 7 is an error.
    if (body.contains("versionId") && !body["versionId"].is_null()) {
        if (!body["versionId"].is_string()) {
            errors["versionId"] = "Deve ser um texto.";
        } else if (const std::string id{http::trim(body["versionId"].get<std::string>())};
                   !id.empty()) {
            version_id = id;
        }
    }
    // This must come before the return: subscripting a const json with a missing key is undefined,
    // and past this point "expression" is known to exist.
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return ExpressionCheck{std::move(organization_id), body["expression"], std::move(version_id)};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The handlers outlive this function, so they capture the service by value; the copies still
    // point to the same database and clock, which must live as long as the routes.
    const FlowService service(context.database, context.clock);
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/app-versions/:versionId/flow", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   return http::data_reply(
                       flow_json(service.flow(organization.id, call.params.at("versionId"))));
               });

    router.add(Method::put, "/api/app-versions/:versionId/flow", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   FlowSave save{organization.id, call.params.at("versionId"),
                                 http::parse_object(call.request.body)};
                   return http::data_reply(flow_json(service.save(call.who(), std::move(save))));
               });

    // This handler takes nothing from the call, so it does not ask for an organisation.
    router.add(Method::get, "/api/flow/element-types", Access::signed_in,
               [](const Call&) { return http::data_reply(element_types_json()); });

    // Blocking issues and warnings of the stored flow and form.
    router.add(Method::get, "/api/app-versions/:versionId/validation", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   return http::data_reply(logic::validation_json(
                       service.validation(organization.id, call.params.at("versionId"))));
               });

    // Checks a rule: { valid, error?: { position, message }, referencedFields }.
    router.add(
        Method::post, "/api/expressions/validate", Access::signed_in, [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const ExpressionCheck check =
                read_expression_check(organization.id, http::parse_object(call.request.body));
            return http::data_reply(logic::expression_check_json(service.check_expression(check)));
        });
}

}  // namespace modelling::flows
