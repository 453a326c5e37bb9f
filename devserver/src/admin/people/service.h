#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/people/repository.h"
#include "auth/identity.h"
#include "db/database.h"
#include "http/paging.h"

// What pickers and the administration read of the organisation's people.
namespace admin::people {

enum class OptionList { users, teams, roles };

// At most this many options answer one search.
inline constexpr std::int64_t k_option_limit = 50;

// Every signed-in member of the organisation may fill a picker.
std::vector<OptionRow> options(db::Database& database, OptionList list,
                               const std::string& organization_id,
                               const std::optional<std::string>& q);

// A group with the people, teams and roles it names and what it grants them.
struct AccessGroup {
    AccessGroupRow group;
    std::vector<OptionRow> users;
    std::vector<OptionRow> teams;
    std::vector<OptionRow> roles;
    std::vector<GrantRow> grants;
};

// A list as one caller asks for it.
struct AccessGroupListing {
    const auth::Principal* principal;
    AccessGroupFilters filters;
};

// Administration only: a group's members and grants say who may do what.
std::vector<AccessGroup> list_access_groups(db::Connection& connection,
                                            const AccessGroupListing& listing,
                                            const http::PageWindow& window);
std::int64_t count_access_groups(db::Connection& connection, const AccessGroupListing& listing);

}  // namespace admin::people
