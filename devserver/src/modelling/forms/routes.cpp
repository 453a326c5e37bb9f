/*
 * Maps the endpoints for a version's form, step rules and fill rules onto FormService. Each
 * handler resolves the caller's organisation first and passes its id on with the version id from
 * the path. The handlers that save also pass the caller itself, while reads, data validation and
 * fill runs pass only the organisation. Bodies are parsed to objects here, and only the members of
 * a fill run are checked before the service is called. Rows are turned into JSON by the functions
 * of json.h; data validation and fill runs reply with the service's result directly.
 */
#include "modelling/forms/routes.h"

#include <string>
#include <utility>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "integrations/data_sources/service.h"
#include "modelling/forms/json.h"
#include "modelling/forms/service.h"

namespace modelling::forms {
namespace {

using nlohmann::json;

// Absent and null both read as an empty string, so the caller cannot tell them from a "" that was
// sent. Another type, such as 5, throws an error that names the key.
std::string text_member(const json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        // A braced pair that starts with a string builds an object, here { key: message }, and not
        // a nested array.
        throw http::invalid_fields(json{{key, "Deve ser um texto."}});
    }
    return found->get<std::string>();
}

// { stepId?, changedFieldId?, data? }
FillRun read_fill_run(std::string organization_id, std::string version_id, const json& body) {
    // The members are read in turn and the first bad one throws, so an answer names one problem
    // even when several members are wrong.
    std::string step_id = text_member(body, "stepId");
    std::string changed = text_member(body, "changedFieldId");
    // The fallback applies only when the key is absent. An explicit null stays null and is refused
    // below, unlike a null stepId or changedFieldId.
    json data = body.value("data", json::object());
    if (!data.is_object()) {
        throw http::invalid_fields(json{{"data", "Deve ser um objeto."}});
    }
    return FillRun{std::move(organization_id), std::move(version_id), std::move(step_id),
                   std::move(changed), std::move(data)};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // Both services are local to this function, so the handlers keep copies of them; capturing by
    // reference would leave the routes with dangling references once it returns.
    const FormService service(context.database, context.clock);
    const integrations::data_sources::DataSourceService data_sources(context);
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/app-versions/:versionId/form", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   return http::data_reply(
                       form_json(service.form(organization.id, call.params.at("versionId"))));
               });

    router.add(
        Method::put, "/api/app-versions/:versionId/form", Access::signed_in,
        [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            FormChange change{organization.id, call.params.at("versionId"),
                              http::parse_object(call.request.body)};
            return http::data_reply(form_json(service.save_form(call.who(), std::move(change))));
        });

    router.add(Method::post, "/api/app-versions/:versionId/form/validate", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   // The parsed body is itself the data to validate, with no wrapping member as in
                   // a fill run.
                   return http::data_reply(
                       service.validate_data(organization.id, call.params.at("versionId"),
                                             http::parse_object(call.request.body)));
               });

    router.add(
        Method::get, "/api/app-versions/:versionId/form/step-rules/:stepId", Access::signed_in,
        [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            // The id is needed for the reply too: when the step has no states stored, there is no
            // row to take it from.
            const std::string& step_id = call.params.at("stepId");
            return http::data_reply(step_field_rules_json(
                step_id,
                service.step_field_rules(organization.id, call.params.at("versionId"), step_id)));
        });

    router.add(Method::put, "/api/app-versions/:versionId/form/step-rules/:stepId",
               Access::signed_in, [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   StepFieldRulesChange change{organization.id, call.params.at("versionId"),
                                               call.params.at("stepId"),
                                               http::parse_object(call.request.body)};
                   const StepFieldRulesRow saved =
                       service.save_step_field_rules(call.who(), std::move(change));
                   // The saved row converts to a filled optional, so this reply has the same shape
                   // as a later GET of the step, updatedAt included.
                   return http::data_reply(step_field_rules_json(saved.step_id, saved));
               });

    router.add(
        Method::get, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
        [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(
                fill_rules_json(service.fill_rules(organization.id, call.params.at("versionId"))));
        });

    router.add(Method::put, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   // The same FormChange carries the body as for saving the form; which of the two
                   // is stored depends on the service method called.
                   FormChange change{organization.id, call.params.at("versionId"),
                                     http::parse_object(call.request.body)};
                   return http::data_reply(
                       fill_rules_json(service.save_fill_rules(call.who(), std::move(change))));
               });

    // Runs the fill rules a change of the form, or its opening, triggers.
    router.add(Method::post, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
               [service, data_sources](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   // The body is read completely before the lookup is made, so a malformed request
                   // fails before data sources are involved.
                   const FillRun run = read_fill_run(organization.id, call.params.at("versionId"),
                                                     http::parse_object(call.request.body));
                   // The lookup is made for the caller's organisation and handed in for this run,
                   // so FormService is built without any data source service of its own.
                   return http::data_reply(
                       service.run_fill(run, data_sources.fill_lookup(organization.id)));
               });
}

}  // namespace modelling::forms
