/*
 * Reads people, organisations and memberships through prepared statements and copies the rows into
 * plain records. The two row readers rely on column positions, so a changed SELECT list must be
 * matched in its reader and in the other queries that share it. A missing row is std::nullopt or
 * an empty list, not an error. The repository borrows the connection, which must outlive it.
 */
#include "auth/identity_repository.h"

namespace auth {
namespace {

// Column order of every user query below.
UserRecord read_user(const db::Statement& row) {
    // Column 5 is the SQL comparison status = 'active', which arrives as 0 or 1; the status text
    // itself is not kept.
    return UserRecord{row.text(0), row.text(1),         row.text(2),         row.text(3),
                      row.text(4), row.integer(5) != 0, row.integer(6) != 0, row.integer(7) != 0};
}

// Column order of every membership query below.
MembershipRecord read_membership(const db::Statement& row) {
    // Any role other than "admin" is read as member, so an unexpected value gives the lesser role.
    return MembershipRecord{
        OrganizationRecord{row.text(0), row.text(1), row.text(2), row.text(3)},
        row.text(4) == "admin" ? MembershipRole::admin : MembershipRole::member};
}

}  // namespace

std::optional<UserRecord> IdentityRepository::find_user_by_login(std::string_view login_or_email) {
    // The single bound value is compared with both columns. The comparison is made as the text
    // stands, hence the lower case the header asks for.
    db::Statement query = m_connection->prepare(
        "SELECT id, login, email, name, password_hash, status = 'active', platform_admin,"
        " two_factor_enabled FROM users WHERE login = ?1 OR email = ?1");
    query.bind(login_or_email);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_user(query);
}

// Inactive users are found too, with active false; the caller has to test it, as
// Authenticator::authenticate does.
std::optional<UserRecord> IdentityRepository::find_user(std::string_view id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, login, email, name, password_hash, status = 'active', platform_admin,"
        " two_factor_enabled FROM users WHERE id = ?1");
    query.bind(id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_user(query);
}

// There is no filter on status here, unlike in the membership queries, so an inactive organisation
// is returned with its status for the caller to judge.
std::optional<OrganizationRecord> IdentityRepository::find_organization(std::string_view id) {
    db::Statement query =
        m_connection->prepare("SELECT id, code, name, status FROM organizations WHERE id = ?1");
    query.bind(id);
    if (!query.step()) {
        return std::nullopt;
    }
    return OrganizationRecord{query.text(0), query.text(1), query.text(2), query.text(3)};
}

std::vector<MembershipRecord> IdentityRepository::memberships(std::string_view user_id) {
    // The id after the name keeps the order stable when two organisations share a name.
    db::Statement query = m_connection->prepare(
        "SELECT o.id, o.code, o.name, o.status, m.role FROM memberships m"
        " JOIN organizations o ON o.id = m.organization_id"
        " WHERE m.user_id = ?1 AND o.status = 'active' ORDER BY o.name, o.id");
    query.bind(user_id);
    std::vector<MembershipRecord> list;
    while (query.step()) {
        list.push_back(read_membership(query));
    }
    return list;
}

std::optional<MembershipRecord> IdentityRepository::membership(std::string_view user_id,
                                                               std::string_view organization_id) {
    // No result means either no membership or an organisation that is not active. Authenticate
    // treats both alike, so deactivating an organisation shuts out its open sessions.
    db::Statement query = m_connection->prepare(
        "SELECT o.id, o.code, o.name, o.status, m.role FROM memberships m"
        " JOIN organizations o ON o.id = m.organization_id"
        " WHERE m.user_id = ?1 AND o.id = ?2 AND o.status = 'active'");
    query.bind(user_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_membership(query);
}

}  // namespace auth
