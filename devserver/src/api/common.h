#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "http/router.h"

namespace api {

// { id, name, email, platformAdmin, orgAdmin, twoFactorEnabled }
nlohmann::json user_json(const auth::UserRecord& user, bool org_admin);
// { id, name, status, code } or null
nlohmann::json organization_json(const std::optional<auth::OrganizationRecord>& organization);
// [ { orgId, name } ]
nlohmann::json memberships_json(const std::vector<auth::MembershipRecord>& memberships);

// The session's organisation; 403 organization_required when none was chosen.
const auth::OrganizationRecord& require_organization(const auth::Principal& principal);
// The same for the caller of a signed-in route; the admit of the organisation's paged lists.
const auth::OrganizationRecord& require_organization_of(const http::Call& call);

}  // namespace api
