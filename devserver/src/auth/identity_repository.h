#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/database.h"

namespace auth {

// SQL for people, organisations and memberships.
class IdentityRepository {
  public:
    explicit IdentityRepository(db::Connection& connection) : m_connection(&connection) {}

    // login_or_email must already be in lower case.
    std::optional<UserRecord> find_user_by_login(std::string_view login_or_email);
    std::optional<UserRecord> find_user(std::string_view id);
    std::optional<OrganizationRecord> find_organization(std::string_view id);
    // Memberships in active organisations, ordered by organisation name.
    std::vector<MembershipRecord> memberships(std::string_view user_id);
    std::optional<MembershipRecord> membership(std::string_view user_id,
                                               std::string_view organization_id);

  private:
    db::Connection* m_connection;
};

}  // namespace auth
