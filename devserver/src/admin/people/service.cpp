#include "admin/people/service.h"

#include "auth/checks.h"

namespace admin::people {

std::vector<OptionRow> options(db::Database& database, OptionList list,
                               const std::string& organization_id,
                               const std::optional<std::string>& q) {
    const OptionFilters filters{organization_id, q, k_option_limit};
    return database.read([&](db::Connection& connection) {
        PeopleRepository people(connection);
        switch (list) {
            case OptionList::users:
                return people.user_options(filters);
            case OptionList::teams:
                return people.team_options(filters);
            case OptionList::roles:
                return people.role_options(filters);
        }
        return std::vector<OptionRow>{};
    });
}

std::vector<AccessGroup> list_access_groups(db::Connection& connection,
                                            const AccessGroupListing& listing,
                                            const http::PageWindow& window) {
    auth::require_operation(connection, *listing.principal, auth::Operation::admin);
    PeopleRepository people(connection);
    std::vector<AccessGroup> groups;
    for (const AccessGroupRow& row :
         people.access_groups(listing.filters, window.limit, window.offset)) {
        const std::string& id = row.id;
        groups.push_back(AccessGroup{row, people.group_users(id), people.group_teams(id),
                                     people.group_roles(id), people.group_grants(id)});
    }
    return groups;
}

std::int64_t count_access_groups(db::Connection& connection, const AccessGroupListing& listing) {
    auth::require_operation(connection, *listing.principal, auth::Operation::admin);
    return PeopleRepository(connection).count_access_groups(listing.filters);
}

}  // namespace admin::people
