/*
 * Registers the endpoints that list, offer, create, change and inactivate an organisation's
 * categories. Handlers settle who the caller is and, except for the options, whether they hold
 * "model"; only then do they read a body and pass checked values to CategoryService. The rows it
 * returns go back as JSON. read_name and read_active refuse a bad field by throwing, so a handler
 * that gets past them works with valid values.
 */
#include "modelling/categories/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "modelling/categories/json.h"
#include "modelling/categories/service.h"

namespace modelling::categories {
namespace {

using nlohmann::json;

// The principal travels with the filters because the paging callbacks check the permission
// themselves. It is held by reference and must outlive the listing.
struct CategoryListing {
    const auth::Principal& principal;
    CategoryFilters filters;
};

CategoryListing listing_of(const http::Call& call) {
    return CategoryListing{call.who(), CategoryFilters{auth::require_organization_of(call).id,
                                                       http::search_text(call.request),
                                                       http::active_filter(call.request)}};
}

// An absent, null or blank name reaches name_error as an empty text, so one check answers for all
// three. Trimming comes before that check, so the text checked is also the text stored.
std::string read_name(const json& body) {
    const auto found = body.find("name");
    std::string name;
    if (found != body.end() && !found->is_null()) {
        // Other types are refused here, because get<std::string>() on them would throw the JSON
        // library's own type error instead of a field error.
        if (!found->is_string()) {
            throw http::invalid_fields(json{{"name", "Deve ser um texto."}});
        }
        // The trimmed text is copied at once, while the temporary string it was taken from still
        // exists.
        name = std::string{http::trim(found->get<std::string>())};
    }
    if (const std::optional<std::string> error = http::name_error(name, 80)) {
        throw http::invalid_fields(json{{"name", *error}});
    }
    return name;
}

// An absent or null value gives nullopt, which update takes as "keep the state"; false is a value
// of its own. There is no conversion, so 1 or "true" is refused.
std::optional<bool> read_active(const json& body) {
    const auto found = body.find("active");
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_boolean()) {
        throw http::invalid_fields(json{{"active", "Use verdadeiro ou falso."}});
    }
    return found->get<bool>();
}

// The caller's organisation, once the category is found in it (else 404) and the caller holds
// "model" there (else 403).
const std::string& admit_change(db::Database& database, const auth::Principal& principal,
                                std::string_view category_id) {
    // The reference returned points into the organisation record and not at a local, so it may be
    // used only while that record lives.
    const std::string& organization_id = auth::require_organization(principal).id;
    database.read([&](db::Connection& connection) {
        // The order decides the answer when both checks would fail: the missing category wins over
        // the missing permission.
        require_category(connection, organization_id, category_id);
        auth::require_operation(connection, principal, auth::Operation::model);
    });
    return organization_id;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // Handlers copy the service, which holds just two pointers, but capture the context by
    // reference, so the context has to outlive them.
    const CategoryService service(context.database, context.clock);
    using http::Access;
    using http::Call;
    using http::Method;

    // The lists are the modellers' screens.
    http::add_paged(
        router, context.database, "/api/categories",
        http::PagedList<CategoryListing>{
            auth::require_organization_of, listing_of,
            [](db::Connection& connection, const CategoryListing& listing,
               const http::PageWindow& window) {
                // The page and the total are separate callbacks, so each one checks the permission
                // before it touches the categories.
                auth::require_anywhere(connection, listing.principal, auth::Operation::model);
                return categories_json(list_categories(connection, listing.filters, window));
            },
            [](db::Connection& connection, const CategoryListing& listing) {
                auth::require_anywhere(connection, listing.principal, auth::Operation::model);
                return count_categories(connection, listing.filters);
            }});

    router.add(
        Method::get, "/api/categories/options", Access::signed_in, [service](const Call& call) {
            // Asks for an organisation but not for "model", unlike the paged list, so people who
            // cannot edit categories can still pick one.
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(
                options_json(service.options(organization.id, http::search_text(call.request))));
        });

    router.add(
        Method::post, "/api/categories", Access::signed_in, [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            // The permission check, the parsing and the insert all sit inside the callback, so
            // idempotency.run decides whether any of them happens for this call.
            return context.idempotency.run(call, [&] {
                context.database.read([&](db::Connection& connection) {
                    auth::require_operation(connection, principal, auth::Operation::model);
                });
                const std::string name = read_name(http::parse_object(call.request.body));
                return http::data_reply(category_json(service.create(organization.id, name)), 201);
            });
        });

    // { name, active? }
    router.add(
        Method::put, "/api/categories/:id", Access::signed_in,
        [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const std::string& id = call.params.at("id");
            // Admission comes before the body is parsed, so an unknown category or a missing
            // permission is answered ahead of any mistake in the body. The service looks the
            // category up again in its own transaction, as it may have changed since this read.
            const std::string& organization_id = admit_change(context.database, principal, id);
            const json body = http::parse_object(call.request.body);
            // Braced initialisers run from left to right, so with two bad fields the name is the
            // one reported.
            const CategoryChange change{read_name(body), read_active(body)};
            return http::data_reply(category_json(service.update(organization_id, id, change)));
        });

    router.add(Method::del, "/api/categories/:id", Access::signed_in,
               [&context, service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const std::string& id = call.params.at("id");
                   const std::string& organization_id =
                       admit_change(context.database, principal, id);
                   // DELETE keeps the row and replies with it in its inactive state; a PUT with
                   // active true brings it back.
                   return http::data_reply(category_json(service.inactivate(organization_id, id)));
               });
}

}  // namespace modelling::categories
