#include "admin/people/repository.h"

#include <string>

namespace admin::people {
namespace {

// ?1 organisation, ?2 q, ?3 limit; the SQL selects id and name.
std::vector<OptionRow> options_of(db::Connection& connection, std::string_view sql,
                                  const OptionFilters& filters) {
    db::Statement query = connection.prepare(sql);
    query.bind(filters.organization_id, filters.q, filters.limit);
    std::vector<OptionRow> rows;
    while (query.step()) {
        rows.push_back(OptionRow{query.text("id"), query.text("name")});
    }
    return rows;
}

// ?1 group; the SQL selects id and name.
std::vector<OptionRow> members_of(db::Connection& connection, std::string_view sql,
                                  std::string_view group_id) {
    db::Statement query = connection.prepare(sql);
    query.bind(group_id);
    std::vector<OptionRow> rows;
    while (query.step()) {
        rows.push_back(OptionRow{query.text("id"), query.text("name")});
    }
    return rows;
}

// ?1 organisation, ?2 q, ?3 operation, ?4 active.
constexpr std::string_view k_group_where =
    " FROM access_groups ag WHERE ag.organization_id = ?1"
    " AND (?2 IS NULL OR instr(lower(ag.name), lower(?2)) > 0)"
    " AND (?3 IS NULL OR EXISTS (SELECT 1 FROM access_group_grants g WHERE g.group_id = ag.id"
    " AND g.operation = ?3)) AND (?4 IS NULL OR ag.active = ?4)";

std::optional<std::string_view> operation_text(const std::optional<auth::Operation>& operation) {
    return operation ? std::optional{auth::operation_name(*operation)} : std::nullopt;
}

}  // namespace

std::string_view effect_name(auth::Effect effect) {
    return effect == auth::Effect::deny ? "deny" : "allow";
}

std::vector<OptionRow> PeopleRepository::user_options(const OptionFilters& filters) {
    return options_of(*m_connection,
                      "SELECT u.id, u.name FROM users u JOIN memberships m ON m.user_id = u.id"
                      " WHERE m.organization_id = ?1 AND u.status = 'active' AND (?2 IS NULL"
                      " OR instr(lower(u.name), lower(?2)) > 0 OR instr(u.login, lower(?2)) > 0"
                      " OR instr(u.email, lower(?2)) > 0)"
                      " ORDER BY u.name COLLATE NOCASE, u.id LIMIT ?3",
                      filters);
}

std::vector<OptionRow> PeopleRepository::team_options(const OptionFilters& filters) {
    return options_of(*m_connection,
                      "SELECT id, name FROM teams WHERE organization_id = ?1 AND active = 1"
                      " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
                      " ORDER BY name COLLATE NOCASE, id LIMIT ?3",
                      filters);
}

std::vector<OptionRow> PeopleRepository::role_options(const OptionFilters& filters) {
    return options_of(*m_connection,
                      "SELECT id, name FROM roles WHERE organization_id = ?1 AND active = 1"
                      " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
                      " ORDER BY name COLLATE NOCASE, id LIMIT ?3",
                      filters);
}

std::vector<AccessGroupRow> PeopleRepository::access_groups(const AccessGroupFilters& filters,
                                                            std::int64_t limit,
                                                            std::int64_t offset) {
    db::Statement query = m_connection->prepare(
        "SELECT ag.id, ag.name, ag.description, ag.active" + std::string{k_group_where} +
        " ORDER BY ag.name COLLATE NOCASE, ag.id LIMIT ?5 OFFSET ?6");
    query.bind(filters.organization_id, filters.q, operation_text(filters.operation),
               filters.active, limit, offset);
    std::vector<AccessGroupRow> rows;
    while (query.step()) {
        rows.push_back(AccessGroupRow{query.text("id"), query.text("name"),
                                      query.text("description"), query.flag("active")});
    }
    return rows;
}

std::int64_t PeopleRepository::count_access_groups(const AccessGroupFilters& filters) {
    db::Statement query =
        m_connection->prepare("SELECT COUNT(*) AS total" + std::string{k_group_where});
    query.bind(filters.organization_id, filters.q, operation_text(filters.operation),
               filters.active);
    query.step();
    return query.integer("total");
}

std::vector<OptionRow> PeopleRepository::group_users(std::string_view group_id) {
    return members_of(*m_connection,
                      "SELECT u.id, u.name FROM access_group_members m JOIN users u"
                      " ON u.id = m.user_id WHERE m.group_id = ?1 ORDER BY u.name, u.id",
                      group_id);
}

std::vector<OptionRow> PeopleRepository::group_teams(std::string_view group_id) {
    return members_of(*m_connection,
                      "SELECT t.id, t.name FROM access_group_teams m JOIN teams t"
                      " ON t.id = m.team_id WHERE m.group_id = ?1 ORDER BY t.name, t.id",
                      group_id);
}

std::vector<OptionRow> PeopleRepository::group_roles(std::string_view group_id) {
    return members_of(*m_connection,
                      "SELECT r.id, r.name FROM access_group_roles m JOIN roles r"
                      " ON r.id = m.role_id WHERE m.group_id = ?1 ORDER BY r.name, r.id",
                      group_id);
}

std::vector<GrantRow> PeopleRepository::group_grants(std::string_view group_id) {
    db::Statement query = m_connection->prepare(
        "SELECT g.operation, g.effect, g.application_id, a.name AS application_name"
        " FROM access_group_grants g LEFT JOIN applications a ON a.id = g.application_id"
        " WHERE g.group_id = ?1 ORDER BY g.id");
    query.bind(group_id);
    std::vector<GrantRow> rows;
    while (query.step()) {
        // The table admits only known operations.
        rows.push_back(GrantRow{
            auth::parse_operation(query.text("operation")).value_or(auth::Operation::request),
            query.text("effect") == effect_name(auth::Effect::deny) ? auth::Effect::deny
                                                                    : auth::Effect::allow,
            query.optional_text("application_id"), query.optional_text("application_name")});
    }
    return rows;
}

void PeopleRepository::insert_team(const TeamRecord& team) {
    m_connection
        ->prepare(
            "INSERT INTO teams (id, organization_id, name, description, active, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(team.id, team.organization_id, team.name, team.description, team.active,
              team.created_at)
        .run();
}

void PeopleRepository::add_team_member(std::string_view team_id, std::string_view user_id) {
    m_connection->prepare("INSERT INTO team_members (team_id, user_id) VALUES (?1, ?2)")
        .bind(team_id, user_id)
        .run();
}

void PeopleRepository::insert_role(const RoleRecord& role) {
    m_connection
        ->prepare(
            "INSERT INTO roles (id, organization_id, name, description, active, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(role.id, role.organization_id, role.name, role.description, role.active,
              role.created_at)
        .run();
}

void PeopleRepository::add_role_member(std::string_view role_id, std::string_view user_id) {
    m_connection->prepare("INSERT INTO role_members (role_id, user_id) VALUES (?1, ?2)")
        .bind(role_id, user_id)
        .run();
}

void PeopleRepository::insert_access_group(const AccessGroupRecord& group) {
    m_connection
        ->prepare(
            "INSERT INTO access_groups (id, organization_id, name, description, active)"
            " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(group.id, group.organization_id, group.name, group.description, group.active)
        .run();
}

void PeopleRepository::add_group_member(std::string_view group_id, std::string_view user_id) {
    m_connection->prepare("INSERT INTO access_group_members (group_id, user_id) VALUES (?1, ?2)")
        .bind(group_id, user_id)
        .run();
}

void PeopleRepository::add_group_team(std::string_view group_id, std::string_view team_id) {
    m_connection->prepare("INSERT INTO access_group_teams (group_id, team_id) VALUES (?1, ?2)")
        .bind(group_id, team_id)
        .run();
}

void PeopleRepository::add_group_role(std::string_view group_id, std::string_view role_id) {
    m_connection->prepare("INSERT INTO access_group_roles (group_id, role_id) VALUES (?1, ?2)")
        .bind(group_id, role_id)
        .run();
}

void PeopleRepository::add_group_grant(const GrantRecord& grant) {
    m_connection
        ->prepare(
            "INSERT INTO access_group_grants (group_id, operation, scope, application_id, effect)"
            " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(grant.group_id, auth::operation_name(grant.operation),
              grant.application_id ? "application" : "organization", grant.application_id,
              effect_name(grant.effect))
        .run();
}

}  // namespace admin::people
