#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "auth/permissions.h"
#include "identity/links.h"
#include "identity/sign_in.h"
#include "identity/two_factor.h"

namespace identity {

// { id, name, email, platformAdmin, orgAdmin, twoFactorEnabled }
nlohmann::json user_json(const auth::UserRecord& user, bool org_admin);
// { id, name, status, code } or null
nlohmann::json organization_json(const std::optional<auth::OrganizationRecord>& organization);
// [ { orgId, name } ]
nlohmann::json memberships_json(const std::vector<auth::MembershipRecord>& memberships);

// { token, user, organization, memberships }
nlohmann::json session_json(const OpenedSession& session);
// The session, or { mfaRequired: true, mfaToken[, mfaSetupRequired: true] }.
nlohmann::json sign_in_json(const SignIn& signed_in);
// { user, organization, memberships } of the caller.
nlohmann::json caller_json(const auth::Principal& principal,
                           const std::vector<auth::MembershipRecord>& memberships);
// { organization: [operation], applications: { id: [operation] } }
nlohmann::json permissions_json(const auth::Permissions& permissions);

// [ { id, current, userAgent, createdAt, lastSeenAt, ip } ]
nlohmann::json sessions_json(const std::vector<auth::SessionRecord>& sessions,
                             std::string_view current_session_id);

// { type, email, organizationName, passwordRequired, passwordPolicy }
nlohmann::json link_json(const LinkRecord& link);
// { email, login }
nlohmann::json accepted_invitation_json(const AcceptedInvitation& accepted);

// { secret, otpauthUri }
nlohmann::json new_key_json(const NewKey& key);
// { recoveryCodes[, session] }
nlohmann::json enrolment_json(const Enrolment& enrolment);
// { recoveryCodes }
nlohmann::json recovery_codes_json(const std::vector<std::string>& codes);

}  // namespace identity
