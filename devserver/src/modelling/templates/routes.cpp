/*
 * Registers the HTTP routes that list, create, edit and inactivate templates. A handler takes the
 * principal and its organisation from the call, has the body turned into a TemplateInput where
 * there is one, and passes on to TemplateService or the list functions, which check the "model"
 * permission themselves. Access::signed_in is therefore just the first gate. Failures travel as
 * exceptions, so the handlers hold the success path alone.
 */
#include "modelling/templates/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "modelling/templates/json.h"
#include "modelling/templates/service.h"

// Reusable drawings of an application, a flow or a form. The drawing itself (payload) is written
// but never answered: the record only says whether it has one.
namespace modelling::templates {
namespace {

// No kind in the query means no filter, while an unknown one is refused with the same message as
// in a body. Ignoring it would answer the unfiltered list as if the filter had matched.
std::optional<TemplateKind> kind_filter(const httplib::Request& request) {
    const std::optional<std::string> text = http::text_filter(request, "kind");
    if (!text) {
        return std::nullopt;
    }
    const std::optional<TemplateKind> kind = parse_kind(*text);
    if (!kind) {
        throw http::invalid_fields(nlohmann::json{{"kind", k_kind_message}});
    }
    return kind;
}

// Braced initialisers run left to right, so a missing organisation is reported before a bad
// filter. The listing points at the call's principal and must not outlive the call.
TemplateListing template_listing(const http::Call& call) {
    return TemplateListing{
        &call.who(),
        TemplateFilters{auth::require_organization_of(call).id, http::search_text(call.request),
                        kind_filter(call.request), http::active_filter(call.request)}};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The handlers below copy the service, which holds a pointer to the database, and the POST
    // handler keeps the idempotency pointer. Both targets in the context must outlive the router's
    // handlers.
    const TemplateService service(context.database, context.clock);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    // The list and count functions receive the same TemplateListing, so the page and the total
    // rest on the same filters.
    http::add_paged(router, context.database, "/api/templates",
                    http::PagedList<TemplateListing>{
                        auth::require_organization_of, template_listing,
                        [](db::Connection& connection, const TemplateListing& listing,
                           const http::PageWindow& window) {
                            return templates_json(list_templates(connection, listing, window));
                        },
                        count_templates});

    router.add(
        Method::post, "/api/templates", Access::signed_in,
        [service, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            // Parsing and creating both happen inside the callback given to run, so neither a body
            // error nor a new row arises outside the idempotency handling. The organisation is
            // required before it.
            return idempotency->run(call, [&] {
                const TemplateInput input = template_input(http::parse_object(call.request.body));
                return http::data_reply(
                    template_json(service.create(principal, organization.id, input)), 201);
            });
        });

    router.add(Method::put, "/api/templates/:id", Access::signed_in, [service](const Call& call) {
        const auth::Principal& principal = call.who();
        const auth::OrganizationRecord& organization = auth::require_organization(principal);
        // The body is read before the service is called, so an invalid one is answered with 400
        // even when the id is unknown or the caller may not edit.
        const TemplateInput input = template_input(http::parse_object(call.request.body));
        return http::data_reply(
            template_json(service.update(principal, organization.id, call.params.at("id"), input)));
    });

    // DELETE answers the inactivated record and not an empty reply, since the row still exists.
    router.add(Method::del, "/api/templates/:id", Access::signed_in, [service](const Call& call) {
        const auth::Principal& principal = call.who();
        const auth::OrganizationRecord& organization = auth::require_organization(principal);
        return http::data_reply(
            template_json(service.deactivate(principal, organization.id, call.params.at("id"))));
    });
}

}  // namespace modelling::templates
