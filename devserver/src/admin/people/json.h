#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "admin/people/service.h"

// The answers of the people lists.
namespace admin::people {

// [ { id, name } ]
nlohmann::json options_json(const std::vector<OptionRow>& rows);
// [ { id, name, description, active, users, teams, roles, grants: [ { operation, effect,
// scopeType, scopeId, scopeName } ] } ]; an organisation grant has empty scopeId and scopeName.
nlohmann::json access_groups_json(const std::vector<AccessGroup>& groups);

}  // namespace admin::people
