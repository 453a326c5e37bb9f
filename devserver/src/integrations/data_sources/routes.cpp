/*
 * Binds the HTTP paths under /api/data-sources to the list functions and to a DataSourceService.
 * The handlers take the caller, the path id, the query and the JSON body from the call, pass them
 * on, and wrap the returned rows or items as JSON. The paged list goes through http::add_paged
 * instead, with one Filters value serving both the page and the count. Create, update and
 * inactivate run as work given to the idempotency object of the context; the reads do not. Errors
 * are thrown and not caught here.
 */
#include "integrations/data_sources/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "integrations/data_sources/json.h"
#include "integrations/data_sources/service.h"

namespace integrations::data_sources {
namespace {

using nlohmann::json;

// The caller is held by reference, so a Filters must not outlive the principal that call.who()
// gives.
struct Filters {
    const auth::Principal& caller;
    ListFilters list;
};

// q, type ("fixed" or "dynamic") and active.
Filters list_filters(const http::Call& call) {
    std::optional<SourceType> type;
    // No type in the query leaves the filter empty, so both types are listed. A name that
    // parse_type does not know, such as type=other, is an error at "type" and not silently
    // ignored.
    if (const std::optional<std::string> name = http::text_filter(call.request, "type")) {
        type = parse_type(*name);
        if (!type) {
            throw http::invalid_fields(json{{"type", "Use fixed ou dynamic."}});
        }
    }
    // The organisation comes from the call's own check and not from a query key, so the query
    // cannot widen the list to another one.
    return Filters{call.who(), ListFilters{auth::require_organization_of(call).id,
                                           http::search_text(call.request), type,
                                           http::active_filter(call.request)}};
}

json sources_json(const std::vector<DataSourceRow>& rows) {
    // Made an array at once, so that no rows give [] and not null.
    json list = json::array();
    for (const DataSourceRow& row : rows) {
        list.push_back(data_source_json(row));
    }
    return list;
}

// Every query value, trimmed, for the parameters to pick theirs from (no parameter is named q,
// id or page); a key given twice keeps its first value, and empty values are left out.
ParamValues query_values(const httplib::Request& request) {
    ParamValues values;
    for (const auto& [key, value] : request.params) {
        const std::string_view trimmed = http::trim(value);
        if (!trimmed.empty()) {
            // The empty check comes before emplace, so an empty value does not take the key:
            // ?uf=&uf=SP gives SP, and ?uf=SP&uf=RJ gives SP as well.
            values.emplace(key, std::string{trimmed});
        }
    }
    return values;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The handlers copy the service, which holds just pointers and the time limit. They may run
    // long after this function returns, so the database and clock of the context must live as long
    // as the router.
    const DataSourceService service(context);
    // Kept as a pointer for the same reason: the lambdas copy it, and its target must outlive
    // them.
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, context.database, "/api/data-sources",
        http::PagedList<Filters>{
            auth::require_organization_of, list_filters,
            [](db::Connection& connection, const Filters& filters, const http::PageWindow& window) {
                return sources_json(list_page(connection, filters.caller, filters.list, window));
            },
            [](db::Connection& connection, const Filters& filters) {
                return list_count(connection, filters.caller, filters.list);
            }});

    // The active sources, for the form builder.
    router.add(Method::get, "/api/data-sources/options", Access::signed_in,
               [service](const Call& call) {
                   json list = json::array();
                   for (const DataSourceRow& row :
                        service.options(call.who(), http::search_text(call.request))) {
                       list.push_back(option_json(row));
                   }
                   return http::data_reply(list);
               });

    router.add(Method::post, "/api/data-sources", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // The body is parsed inside the work, so a malformed one fails within run. The
                   // work refers to call and service by reference and must be finished with when
                   // run returns.
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(data_source_json(service.create(call.who(), body)),
                                               201);
                   });
               });

    router.add(Method::put, "/api/data-sources/:id", Access::signed_in,
               [service, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       // The id is taken from the path; an "id" in the body is not read.
                       return http::data_reply(data_source_json(
                           service.update(call.who(), call.params.at("id"), body)));
                   });
               });

    // Inactivates: fields that name the source keep their values.
    router.add(Method::del, "/api/data-sources/:id", Access::signed_in,
               [service, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       // The reply holds the inactivated row, so the client sees the new active
                       // flag and update time.
                       return http::data_reply(
                           data_source_json(service.inactivate(call.who(), call.params.at("id"))));
                   });
               });

    // For the form renderer: any member of the organisation.
    router.add(Method::get, "/api/data-sources/:id/search", Access::signed_in,
               [service](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::optional<std::string> text = http::search_text(call.request);
                   // The search takes a view of the text. The string made by value_or lasts until
                   // this whole statement ends, which covers the call; no text is passed as "".
                   return http::data_reply(
                       items_json(service.search(organization.id, call.params.at("id"),
                                                 query_values(call.request), text.value_or(""))));
               });

    router.add(
        Method::get, "/api/data-sources/:id/lookup", Access::signed_in,
        [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            // Two ids meet here: the path names the source and the query's id names the item, so
            // /api/data-sources/ds1/lookup?id=7 asks ds1 for item 7.
            const std::optional<std::string> item_id = http::text_filter(call.request, "id");
            if (!item_id) {
                throw http::invalid_fields(json{{"id", "Informe o identificador."}});
            }
            return http::data_reply(item_json(service.lookup(
                organization.id, call.params.at("id"), query_values(call.request), *item_id)));
        });
}

}  // namespace integrations::data_sources
