#include "admin/people/routes.h"

#include <array>
#include <optional>
#include <string>

#include "admin/people/json.h"
#include "admin/people/service.h"
#include "auth/checks.h"
#include "http/errors.h"
#include "http/paging.h"
#include "http/query.h"

// The lists pickers fill themselves from: people, teams and roles of the organisation, and its
// access groups.
namespace admin::people {
namespace {

struct OptionRoute {
    std::string_view path;
    OptionList list;
};

// People are matched by name, login or e-mail; teams and roles by name.
constexpr std::array k_option_routes{
    OptionRoute{"/api/users/options", OptionList::users},
    OptionRoute{"/api/teams/options", OptionList::teams},
    OptionRoute{"/api/roles/options", OptionList::roles},
};

std::optional<auth::Operation> operation_filter(const httplib::Request& request) {
    const std::optional<std::string> text = http::text_filter(request, "operation");
    if (!text) {
        return std::nullopt;
    }
    const std::optional<auth::Operation> operation = auth::parse_operation(*text);
    if (!operation) {
        throw http::invalid_fields(nlohmann::json{{"operation", "Operação desconhecida."}});
    }
    return operation;
}

AccessGroupListing group_listing(const http::Call& call) {
    return AccessGroupListing{
        &call.who(),
        AccessGroupFilters{auth::require_organization_of(call).id, http::search_text(call.request),
                           operation_filter(call.request), http::active_filter(call.request)}};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;

    for (const OptionRoute& route : k_option_routes) {
        router.add(http::Method::get, route.path, http::Access::signed_in,
                   [database, list = route.list](const http::Call& call) {
                       const auth::OrganizationRecord& organization =
                           auth::require_organization(call.who());
                       return http::data_reply(options_json(options(
                           *database, list, organization.id, http::search_text(call.request))));
                   });
    }

    http::add_paged(
        router, *database, "/api/access-groups",
        http::PagedList<AccessGroupListing>{
            auth::require_organization_of, group_listing,
            [](db::Connection& connection, const AccessGroupListing& listing,
               const http::PageWindow& window) {
                return access_groups_json(list_access_groups(connection, listing, window));
            },
            count_access_groups});
}

}  // namespace admin::people
