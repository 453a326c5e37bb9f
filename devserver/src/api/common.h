#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/checks.h"
#include "auth/identity.h"

namespace api {

// { id, name, email, platformAdmin, orgAdmin, twoFactorEnabled }
nlohmann::json user_json(const auth::UserRecord& user, bool org_admin);
// { id, name, status, code } or null
nlohmann::json organization_json(const std::optional<auth::OrganizationRecord>& organization);
// [ { orgId, name } ]
nlohmann::json memberships_json(const std::vector<auth::MembershipRecord>& memberships);

}  // namespace api
