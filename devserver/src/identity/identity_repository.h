#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/database.h"

namespace identity {

struct NewUser {
    std::string id;
    std::string login;
    std::string email;
    std::string name;
    std::string password_hash;
};

struct PersonRow {
    std::string email;
    std::string name;
};

// SQL for people, organisations and memberships.
class IdentityRepository {
  public:
    explicit IdentityRepository(db::Connection& connection) : m_connection(&connection) {}

    // login_or_email must already be in lower case.
    std::optional<auth::UserRecord> find_user_by_login(std::string_view login_or_email);
    std::optional<auth::UserRecord> find_user(std::string_view id);
    std::optional<auth::OrganizationRecord> find_organization(std::string_view id);
    std::optional<auth::OrganizationRecord> find_organization_by_code(std::string_view code);
    // Memberships in active organisations, ordered by organisation name.
    std::vector<auth::MembershipRecord> memberships(std::string_view user_id);
    std::optional<auth::MembershipRecord> membership(std::string_view user_id,
                                                     std::string_view organization_id);

    bool login_taken(std::string_view login);
    // An active account.
    void create_user(const NewUser& user, std::string_view now);
    // Adds a member membership; an existing membership stays as it is.
    void add_membership(std::string_view user_id, std::string_view organization_id,
                        std::string_view now);
    void set_password(std::string_view user_id, std::string_view password_hash);
    // Every person, by name.
    std::vector<PersonRow> people();

  private:
    db::Connection* m_connection;
};

}  // namespace identity
