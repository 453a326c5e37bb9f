/*
 * Registers two GET endpoints: the paged catalogue and the versions one application offers the
 * caller. For the list, a request becomes a CatalogueListing, which the paging helper passes to
 * one callback for the page and another for the total. The versions route first checks
 * organisation and permission in a database read, and then asks the service for the choice.
 */
#include "modelling/catalogue/routes.h"

#include <string>

#include "auth/checks.h"
#include "http/paging.h"
#include "http/query.h"
#include "modelling/applications/service.h"
#include "modelling/catalogue/json.h"
#include "modelling/catalogue/service.h"

// The catalogue: the published applications a person may request, each with the published
// versions that person's audiences reach.
namespace modelling::catalogue {
namespace {

// Leaves person_id and requestable empty, because for_caller fills them from the principal later.
// The listing refers to the principal without copying it, so it must not outlive it.
CatalogueListing listing_of(const http::Call& call) {
    CatalogueListing listing{call.who(), {}};
    listing.filters.organization_id = auth::require_organization_of(call).id;
    listing.filters.q = http::search_text(call.request);
    listing.filters.category_id = http::text_filter(call.request, "categoryId");
    return listing;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The versions handler takes its own copy of the service, which holds just a database pointer.
    // The context is captured by reference and has to outlive the router's handlers.
    const CatalogueService service(context.database);
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(router, context.database, "/api/catalog",
                    http::PagedList<CatalogueListing>{
                        auth::require_organization_of, listing_of,
                        [](db::Connection& connection, const CatalogueListing& listing,
                           const http::PageWindow& window) {
                            return entries_json(list_catalogue(connection, listing, window));
                        },
                        count_catalogue});

    // Needs "request" on the application; one of another organisation is a 404 first.
    router.add(
        Method::get, "/api/catalog/:appId/versions", Access::signed_in,
        [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& application_id = call.params.at("appId");
            // start_versions does not look at the "request" permission itself, so this check has
            // to come before it.
            context.database.read([&](db::Connection& connection) {
                applications::require_application(connection, organization.id, application_id);
                auth::require_operation(connection, principal, auth::Operation::request,
                                        application_id);
            });
            return http::data_reply(start_choice_json(
                service.start_versions(organization.id, application_id, principal.user.id)));
        });
}

}  // namespace modelling::catalogue
