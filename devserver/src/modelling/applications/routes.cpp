/*
 * Binds the HTTP routes under /api/applications to ApplicationService. A query string becomes an
 * ApplicationListing, and a body becomes ApplicationFields, NewApplication or NewFromTemplate. A
 * bad body member does not stop the reading: it leaves a message in the object's errors, which the
 * service later refuses together with its own. Routes that write check the caller's rights before
 * parsing a body, so a caller without them is turned away whatever the body holds. Handlers keep a
 * copy of the service and some also a reference to the context, which must outlive the router.
 */
#include "modelling/applications/routes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "logic/catalog_rules.h"
#include "modelling/applications/json.h"
#include "modelling/applications/service.h"

namespace modelling::applications {
namespace {

using nlohmann::json;

// The listing refers to the caller instead of copying it, so it must not outlive the call. Unlike
// the body readers below, it has no errors to fill and throws on the first bad filter.
ApplicationListing listing_of(const http::Call& call) {
    ApplicationListing listing{call.who(), {}};
    listing.filters.organization_id = auth::require_organization_of(call).id;
    listing.filters.q = http::search_text(call.request);
    if (const std::optional<std::string> status = http::text_filter(call.request, "status")) {
        listing.filters.status = parse_status(*status);
        // Without this refusal an unknown status would leave the filter empty, just as when no
        // status is given.
        if (!listing.filters.status) {
            throw http::invalid_fields(json{{"status", "Situação desconhecida."}});
        }
    }
    listing.filters.category_id = http::text_filter(call.request, "categoryId");
    listing.filters.maintainer_id = http::text_filter(call.request, "maintainerId");
    return listing;
}

// A trimmed text member; none when absent or null; a message when it is not a text.
std::optional<std::string> optional_text(const json& body, const std::string& key, json& errors) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        errors[key] = "Deve ser um texto.";
        return std::nullopt;
    }
    // Blank text gives an empty string, not none. The two differ on an update: a description of "
    // " becomes "" and replaces the stored one, while null leaves it alone.
    return std::string{http::trim(found->get<std::string>())};
}

// Normalised; a message when it is not a good code.
std::string read_code(const json& body, json& errors) {
    const std::string code =
        logic::catalog::normalize_code(optional_text(body, "code", errors).value_or(""));
    // An absent code is checked as "". A message from code_error replaces the one optional_text
    // may have left under the same key.
    if (const std::optional<std::string> error = logic::catalog::code_error(code)) {
        errors["code"] = *error;
    }
    return code;
}

std::string read_name(const json& body, json& errors) {
    const std::optional<std::string> name = optional_text(body, "name", errors);
    // Returning here keeps the message about the type; going on would check "" in its place and
    // could overwrite it. An absent name does go on and is judged as "".
    if (errors.contains("name")) {
        return {};
    }
    // Unlike a category's, an application's name need not hold a letter or digit.
    if (const std::optional<std::string> error =
            http::name_error(name.value_or(""), 80, http::LetterOrDigit::not_required)) {
        errors["name"] = *error;
    }
    return name.value_or("");
}

// Trimmed texts, in the order given.
std::optional<std::vector<std::string>> read_people(const json& body, json& errors) {
    // None (absent or null) and an empty list mean different things to update: none keeps the
    // maintainers, [] removes them all. Repeated ids are kept here; checked_maintainers drops
    // them.
    const auto found = body.find("maintainerUserIds");
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    std::vector<std::string> people;
    if (!found->is_array()) {
        errors["maintainerUserIds"] = "Deve ser uma lista.";
    } else if (!std::ranges::all_of(*found, [](const json& id) { return id.is_string(); })) {
        errors["maintainerUserIds"] = "Escolha pessoas da organização.";
    } else {
        for (const json& id : *found) {
            people.emplace_back(http::trim(id.get<std::string>()));
        }
    }
    return people;
}

// Shared by creation and update. It does not look at "code", so a code sent with an update is
// ignored; read_new_application reads it separately.
ApplicationFields read_fields(const json& body) {
    ApplicationFields fields;
    fields.name = read_name(body, fields.errors);
    fields.description = optional_text(body, "description", fields.errors);
    // Measured after trimming: 500 characters pass, 501 do not. A description of the wrong type is
    // none by now, so its message is not overwritten.
    if (fields.description && http::character_count(*fields.description) > 500) {
        fields.errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    // Here null counts as given, unlike for the other members: absent leaves the outer optional
    // empty (keep the category), while null or "" sets it with nothing inside (no category).
    if (body.contains("categoryId")) {
        const std::optional<std::string> id = optional_text(body, "categoryId", fields.errors);
        // Both branches have the type optional<string>, so nullopt fills only the inner level.
        // Assigning a bare nullopt to the field would empty the outer one and turn "remove the
        // category" into "keep it".
        fields.category_id = id && !id->empty() ? id : std::nullopt;
    }
    fields.maintainer_user_ids = read_people(body, fields.errors);
    if (const auto found = body.find("versionSelection");
        found != body.end() && !found->is_null()) {
        // A value that is not a text and a text parse_selection does not know both end as none and
        // share one message. Null never gets here and counts as left out.
        fields.version_selection =
            found->is_string() ? parse_selection(found->get<std::string>()) : std::nullopt;
        if (!fields.version_selection) {
            fields.errors["versionSelection"] = "Use default ou explicit.";
        }
    }
    return fields;
}

NewApplication read_new_application(const json& body) {
    NewApplication application{{}, read_fields(body)};
    // The code's message joins those of the other fields in one map, so a bad code and a bad name
    // are reported together. The fields must be read first, as they hold that map.
    application.code = read_code(body, application.fields.errors);
    return application;
}

// created_by comes from the signed-in caller, not from the body.
NewFromTemplate read_from_template(const json& body, std::string created_by) {
    NewFromTemplate application;
    application.template_id = optional_text(body, "templateId", application.errors).value_or("");
    // Covers absent, null and blank ids. An id of the wrong type also ends up empty, so this
    // message replaces the one from optional_text.
    if (application.template_id.empty()) {
        application.errors["templateId"] = "Selecione um template.";
    }
    application.code = read_code(body, application.errors);
    application.name = read_name(body, application.errors);
    application.created_by = std::move(created_by);
    return application;
}

// The caller's organisation, once the application is found in it (else 404) and the caller holds
// the operation on it (else 403).
const std::string& admit_on(db::Database& database, const auth::Principal& principal,
                            std::string_view application_id, auth::Operation operation) {
    const std::string& organization_id = auth::require_organization(principal).id;
    // The order decides the answer: an application of another organisation gives 404 before any
    // right is looked at, so a 403 is given only for one that belongs to the caller's. The service
    // looks the application up again inside its own write, so one gone in between still ends in
    // 404.
    database.read([&](db::Connection& connection) {
        require_application(connection, organization_id, application_id);
        auth::require_operation(connection, principal, operation, application_id);
    });
    return organization_id;
}

// Creating needs "model" in the organisation.
void admit_creation(db::Database& database, const auth::Principal& principal) {
    database.read([&](db::Connection& connection) {
        // No application id is passed, since none exists yet; admit_on passes one.
        auth::require_operation(connection, principal, auth::Operation::model);
    });
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The service is two pointers, to the database and the clock, so the handlers copy it cheaply,
    // but both objects must live as long as the routes do.
    const ApplicationService service(context.database, context.clock);
    using http::Access;
    using http::Call;
    using http::Method;

    // The page and the total are both worked out from the ApplicationListing that listing_of
    // builds, so the same filters and the same caller's rights apply to each.
    http::add_paged(
        router, context.database, "/api/applications",
        http::PagedList<ApplicationListing>{
            auth::require_organization_of, listing_of,
            [](db::Connection& connection, const ApplicationListing& listing,
               const http::PageWindow& window) {
                return applications_json(list_applications(connection, listing, window));
            },
            count_applications});

    // Every application of the organisation by name, for pickers.
    router.add(
        Method::get, "/api/applications/options", Access::signed_in, [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(
                options_json(service.options(organization.id, http::search_text(call.request))));
        });

    // Belonging to the organisation is enough to read one application; the routes that write also
    // ask for an operation.
    router.add(
        Method::get, "/api/applications/:appId", Access::signed_in, [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(
                application_json(service.find(organization.id, call.params.at("appId"))));
        });

    router.add(Method::post, "/api/applications", Access::signed_in,
               [&context, service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   // The check of rights, the parsing and the write all sit inside the callback,
                   // so context.idempotency decides whether they run for this call. Work moved out
                   // of it would run on every call.
                   return context.idempotency.run(call, [&] {
                       admit_creation(context.database, principal);
                       const NewApplication application =
                           read_new_application(http::parse_object(call.request.body));
                       return http::data_reply(
                           application_json(service.create(organization.id, application)), 201);
                   });
               });

    router.add(
        Method::post, "/api/applications/from-template", Access::signed_in,
        [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return context.idempotency.run(call, [&] {
                admit_creation(context.database, principal);
                // The template supplies the description and the drawing, so the body is read only
                // for templateId, code and name.
                const NewFromTemplate application =
                    read_from_template(http::parse_object(call.request.body), principal.user.id);
                return http::data_reply(
                    application_json(service.create_from_template(organization.id, application)),
                    201);
            });
        });

    router.add(
        Method::put, "/api/applications/:appId", Access::signed_in,
        [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const std::string& id = call.params.at("appId");
            // Refusals come in a fixed order: 404 or 403 from here, then those of parsing, then
            // the field messages that update throws.
            const std::string& organization_id =
                admit_on(context.database, principal, id, auth::Operation::model);
            const ApplicationFields fields = read_fields(http::parse_object(call.request.body));
            return http::data_reply(application_json(service.update(organization_id, id, fields)));
        });

    // Both need "publish" on the application.
    router.add(Method::put, "/api/applications/:appId/publish", Access::signed_in,
               [&context, service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const std::string& id = call.params.at("appId");
                   // Asks for publish, not model: being allowed to edit an application is not what
                   // admits a caller here.
                   const std::string& organization_id =
                       admit_on(context.database, principal, id, auth::Operation::publish);
                   return http::data_reply(application_json(service.publish(organization_id, id)));
               });

    router.add(
        Method::put, "/api/applications/:appId/unpublish", Access::signed_in,
        [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const std::string& id = call.params.at("appId");
            const std::string& organization_id =
                admit_on(context.database, principal, id, auth::Operation::publish);
            return http::data_reply(application_json(service.unpublish(organization_id, id)));
        });
}

}  // namespace modelling::applications
