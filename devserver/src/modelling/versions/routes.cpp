/*
 * Exposes an application's versions over HTTP: one by id, a paged and filtered list, and the
 * creation of a draft. The helpers turn query and body values into a VersionFilter or a NewDraft
 * and throw a field error when a value does not fit. The organisation always comes from the
 * caller's session data, not from the request's own fields, and is passed down to the service,
 * which looks records up within it. Results go back through version_json or versions_json.
 */
#include "modelling/versions/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "modelling/versions/access.h"
#include "modelling/versions/json.h"
#include "modelling/versions/service.h"

namespace modelling::versions {
namespace {

using nlohmann::json;

// The `status` query value: absent or empty means every status.
std::optional<VersionStatus> status_filter(const httplib::Request& request) {
    // httplib gives an empty string for an absent parameter, so `?status=` and no status at all
    // take the same path.
    const std::string status = request.get_param_value("status");
    if (status.empty()) {
        return std::nullopt;
    }
    const std::optional<VersionStatus> known = parse_status(status);
    if (!known) {
        throw http::invalid_fields(json{{"status", "Situação desconhecida."}});
    }
    return known;
}

// Builds the one filter that both the list and the count receive, so the total matches the pages.
VersionFilter version_filter(const http::Call& call) {
    return VersionFilter{auth::require_organization_of(call).id, call.params.at("appId"),
                         status_filter(call.request), http::search_text(call.request)};
}

// { changeDescription?, basedOnVersionId? }: a description of at most 500 characters and the
// version to copy, both trimmed; a blank source is none.
NewDraft new_draft(const http::Call& call, std::string organization_id) {
    // Problems are gathered in `errors` and thrown together at the end, so one reply can name both
    // fields.
    const json body = http::parse_object(call.request.body);
    json errors = json::object();
    NewDraft draft{std::move(organization_id), call.params.at("appId"), call.who().user.id, {}, {}};
    if (const auto found = body.find("changeDescription"); found != body.end()) {
        if (!found->is_string()) {
            errors["changeDescription"] = "Deve ser um texto.";
        } else {
            // Trimming comes before counting, so spaces around the text do not use up the limit:
            // 500 characters pass and 501 do not.
            draft.change_description = http::trim(found->get<std::string>());
            if (http::character_count(draft.change_description) > 500) {
                errors["changeDescription"] = "Use no máximo 500 caracteres.";
            }
        }
    }
    // A null source counts as absent, like a blank one. Whether the id names a version of this
    // application is left to create_draft, which looks it up inside its write.
    if (const auto found = body.find("basedOnVersionId");
        found != body.end() && !found->is_null()) {
        if (!found->is_string()) {
            errors["basedOnVersionId"] = "Deve ser um texto.";
        } else if (const std::string id{http::trim(found->get<std::string>())}; !id.empty()) {
            draft.based_on_version_id = id;
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return draft;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    // The handlers outlive this function, so they capture the service by value. The copy still
    // points to the context's database, which has to live as long as the router.
    const VersionService service(context.database, context.clock);
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/app-versions/:versionId", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   return http::data_reply(
                       version_json(service.version(organization.id, call.params.at("versionId"))));
               });

    http::add_paged(router, *database, "/api/applications/:appId/versions",
                    http::PagedList<VersionFilter>{
                        auth::require_organization_of, version_filter,
                        [](db::Connection& connection, const VersionFilter& filter,
                           const http::PageWindow& window) {
                            return versions_json(list_versions(connection, filter, window));
                        },
                        count_versions});

    router.add(Method::post, "/api/applications/:appId/versions", Access::signed_in,
               [database, service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   const std::string& application_id = call.params.at("appId");
                   // The checks finish in their own read before the body is parsed and before
                   // create_draft starts its write, so a caller who fails them gets that answer
                   // and not a list of field errors.
                   database->read([&](db::Connection& connection) {
                       require_application(connection, organization.id, application_id);
                       require_model(connection, principal, application_id);
                   });
                   return http::data_reply(
                       version_json(service.create_draft(new_draft(call, organization.id))), 201);
               });
}

}  // namespace modelling::versions
