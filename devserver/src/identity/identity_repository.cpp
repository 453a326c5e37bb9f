/*
 * Runs the SQL behind IdentityRepository, reading and writing users, organizations and memberships
 * over one borrowed connection. The finders prepare a statement, bind it and let a shared row
 * reader turn the first row into an auth record, or return std::nullopt when there is no row.
 * Nothing here opens a transaction, so a caller whose writes must stand or fall together, such as
 * LinkService::accept_invite, wraps them in its own. The insert methods store the status or role
 * given in the row, while create_user and add_membership fix these themselves.
 */
#include "identity/identity_repository.h"

namespace identity {
namespace {

using auth::MembershipRecord;
using auth::MembershipRole;
using auth::OrganizationRecord;
using auth::UserRecord;

// The column names and the alias are what read_user asks for, so a change here must be matched
// there. The status text becomes a flag in SQL: 'active' gives 1 and 'inactive' gives 0.
constexpr std::string_view k_user_columns =
    "SELECT id, login, email, name, password_hash, status = 'active' AS active, platform_admin,"
    " two_factor_enabled FROM users";

// The organization aliases match the column names of the plain organization queries, which is what
// lets read_membership reuse read_organization on a joined row.
constexpr std::string_view k_membership_columns =
    "SELECT o.id AS id, o.code AS code, o.name AS name, o.status AS status, m.role AS role"
    " FROM memberships m JOIN organizations o ON o.id = m.organization_id";

UserRecord read_user(const db::Statement& row) {
    return UserRecord{row.text("id"),
                      row.text("login"),
                      row.text("email"),
                      row.text("name"),
                      row.text("password_hash"),
                      row.flag("active"),
                      row.flag("platform_admin"),
                      row.flag("two_factor_enabled")};
}

OrganizationRecord read_organization(const db::Statement& row) {
    return OrganizationRecord{row.text("id"), row.text("code"), row.text("name"),
                              row.text("status")};
}

// Any role text other than exactly "admin" reads as a plain member, so an unexpected value does
// not grant admin.
MembershipRecord read_membership(const db::Statement& row) {
    return MembershipRecord{read_organization(row), row.text("role") == "admin"
                                                        ? MembershipRole::admin
                                                        : MembershipRole::member};
}

// Expects a bound statement that has not been stepped yet. It steps once, so only the first row
// counts.
std::optional<UserRecord> one_user(db::Statement& query) {
    if (!query.step()) {
        return std::nullopt;
    }
    return read_user(query);
}

std::optional<OrganizationRecord> one_organization(db::Statement& query) {
    if (!query.step()) {
        return std::nullopt;
    }
    return read_organization(query);
}

}  // namespace

// ?1 stands in both conditions, so a single bind covers login and e-mail. Inactive users are
// returned too, with active set to false; a caller that cares must test the flag, as
// forgot_password does.
std::optional<UserRecord> IdentityRepository::find_user_by_login(std::string_view login_or_email) {
    db::Statement query =
        m_connection->prepare(std::string{k_user_columns} + " WHERE login = ?1 OR email = ?1");
    query.bind(login_or_email);
    return one_user(query);
}

std::optional<UserRecord> IdentityRepository::find_user(std::string_view id) {
    db::Statement query = m_connection->prepare(std::string{k_user_columns} + " WHERE id = ?1");
    query.bind(id);
    return one_user(query);
}

// The status is returned but not filtered on, so a suspended organization is still found here,
// unlike in the membership queries.
std::optional<OrganizationRecord> IdentityRepository::find_organization(std::string_view id) {
    db::Statement query =
        m_connection->prepare("SELECT id, code, name, status FROM organizations WHERE id = ?1");
    query.bind(id);
    return one_organization(query);
}

std::optional<OrganizationRecord> IdentityRepository::find_organization_by_code(
    std::string_view code) {
    db::Statement query =
        m_connection->prepare("SELECT id, code, name, status FROM organizations WHERE code = ?1");
    query.bind(code);
    return one_organization(query);
}

std::vector<MembershipRecord> IdentityRepository::memberships(std::string_view user_id) {
    // Organizations with the same name are ordered by id, which keeps the list in the same order
    // from call to call.
    db::Statement query = m_connection->prepare(
        std::string{k_membership_columns} +
        " WHERE m.user_id = ?1 AND o.status = 'active' ORDER BY o.name, o.id");
    query.bind(user_id);
    std::vector<MembershipRecord> list;
    while (query.step()) {
        list.push_back(read_membership(query));
    }
    return list;
}

// An empty result means either that the user does not belong to the organization or that the
// organization is not active; the caller cannot tell which.
std::optional<MembershipRecord> IdentityRepository::membership(std::string_view user_id,
                                                               std::string_view organization_id) {
    db::Statement query =
        m_connection->prepare(std::string{k_membership_columns} +
                              " WHERE m.user_id = ?1 AND o.id = ?2 AND o.status = 'active'");
    query.bind(user_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_membership(query);
}

bool IdentityRepository::has_organizations() {
    db::Statement query =
        m_connection->prepare("SELECT EXISTS (SELECT 1 FROM organizations) AS found");
    // SELECT EXISTS yields exactly one row even when the table is empty, so the result of step()
    // needs no test.
    query.step();
    return query.flag("found");
}

void IdentityRepository::insert_organization(const OrganizationRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO organizations (id, code, name, status, timezone, locale, date_format,"
            " time_format, number_format, currency, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(row.id, row.code, row.name, row.status, row.timezone, row.locale, row.date_format,
              row.time_format, row.number_format, row.currency, row.created_at)
        .run();
}

// two_factor_enabled is not in the column list and so takes the default of the table. The active
// flag is written as the same status text that k_user_columns compares against.
void IdentityRepository::insert_user(const UserRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO users (id, login, email, name, password_hash, status, platform_admin,"
            " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(row.id, row.login, row.email, row.name, row.password_hash,
              row.active ? "active" : "inactive", row.platform_admin, row.created_at)
        .run();
}

// Writes the role as the text read_membership understands. There is no conflict clause, unlike in
// add_membership, so this is for memberships that do not exist yet.
void IdentityRepository::insert_membership(const MembershipRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO memberships (user_id, organization_id, role, created_at)"
            " VALUES (?1, ?2, ?3, ?4)")
        .bind(row.user_id, row.organization_id,
              row.role == MembershipRole::admin ? "admin" : "member", row.created_at)
        .run();
}

bool IdentityRepository::login_taken(std::string_view login) {
    db::Statement query =
        m_connection->prepare("SELECT EXISTS (SELECT 1 FROM users WHERE login = ?1) AS taken");
    query.bind(login);
    query.step();
    return query.flag("taken");
}

// platform_admin is left to the default of the table; insert_user is the way to set it explicitly.
void IdentityRepository::create_user(const NewUser& user, std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, 'active', ?6)")
        .bind(user.id, user.login, user.email, user.name, user.password_hash, now)
        .run();
}

// The conflict clause makes a repeated call harmless to the stored role: an admin who accepts an
// invitation to the same organization stays an admin.
void IdentityRepository::add_membership(std::string_view user_id, std::string_view organization_id,
                                        std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO memberships (user_id, organization_id, role, created_at)"
            " VALUES (?1, ?2, 'member', ?3) ON CONFLICT DO NOTHING")
        .bind(user_id, organization_id, now)
        .run();
}

// The values are bound by parameter number, not by position in the text: ?1 is the user although
// ?2 comes first. An unknown id matches no row, and nothing is reported back.
void IdentityRepository::set_password(std::string_view user_id, std::string_view password_hash) {
    m_connection->prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1")
        .bind(user_id, password_hash)
        .run();
}

// Users of every status are listed, and those with equal names are ordered by id.
std::vector<PersonRow> IdentityRepository::people() {
    db::Statement query = m_connection->prepare("SELECT email, name FROM users ORDER BY name, id");
    std::vector<PersonRow> list;
    while (query.step()) {
        list.push_back(PersonRow{query.text("email"), query.text("name")});
    }
    return list;
}

}  // namespace identity
