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

// One row of `organizations`.
struct OrganizationRow {
    std::string id;
    std::string code;
    std::string name;
    std::string status = "active";  // "active", "inactive" or "suspended"
    std::string timezone;
    std::string locale;
    std::string date_format;
    std::string time_format;
    std::string number_format;
    std::string currency;
    std::string created_at;
};

// A new row of `users`: no failed attempts, no lock, no second factor yet.
struct UserRow {
    std::string id;
    std::string login;
    std::string email;
    std::string name;
    std::string password_hash;
    bool active = true;
    bool platform_admin = false;
    std::string created_at;
};

struct MembershipRow {
    std::string user_id;
    std::string organization_id;
    auth::MembershipRole role = auth::MembershipRole::member;
    std::string created_at;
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

    bool has_organizations();
    void insert_organization(const OrganizationRow& row);
    void insert_user(const UserRow& row);
    void insert_membership(const MembershipRow& row);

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
