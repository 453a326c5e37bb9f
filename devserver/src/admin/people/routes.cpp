#include <optional>
#include <string>

#include "admin/people/routes.h"
#include "auth/checks.h"
#include "http/errors.h"
#include "http/paging.h"
#include "modelling/applications/json.h"

// The lists pickers fill themselves from: people, teams and roles of the organisation, and its
// access groups.
namespace admin::people {
namespace {

using nlohmann::json;

constexpr std::int64_t k_option_limit = 50;

json options_of(db::Connection& connection, std::string_view sql, std::string_view organization_id,
                const std::optional<std::string>& q) {
    db::Statement query = connection.prepare(sql);
    query.bind(organization_id, q, k_option_limit);
    json list = json::array();
    while (query.step()) {
        list.push_back(json{{"id", query.text(0)}, {"name", query.text(1)}});
    }
    return list;
}

json members_of(db::Connection& connection, std::string_view sql, std::string_view group_id) {
    db::Statement query = connection.prepare(sql);
    query.bind(group_id);
    json list = json::array();
    while (query.step()) {
        list.push_back(json{{"id", query.text(0)}, {"name", query.text(1)}});
    }
    return list;
}

json access_group_json(db::Connection& connection, const db::Statement& row) {
    const std::string id = row.text(0);
    json grants = json::array();
    db::Statement query = connection.prepare(
        "SELECT g.operation, g.effect, g.scope, COALESCE(g.application_id, ''),"
        " COALESCE(a.name, '') FROM access_group_grants g"
        " LEFT JOIN applications a ON a.id = g.application_id WHERE g.group_id = ?1 ORDER BY g.id");
    query.bind(id);
    while (query.step()) {
        grants.push_back(json{{"operation", query.text(0)},
                              {"effect", query.text(1)},
                              {"scopeType", query.text(2)},
                              {"scopeId", query.text(3)},
                              {"scopeName", query.text(4)}});
    }
    return json{
        {"id", id},
        {"name", row.text(1)},
        {"description", row.text(2)},
        {"active", row.integer(3) != 0},
        {"users", members_of(connection,
                             "SELECT u.id, u.name FROM access_group_members m JOIN users u"
                             " ON u.id = m.user_id WHERE m.group_id = ?1 ORDER BY u.name, u.id",
                             id)},
        {"teams", members_of(connection,
                             "SELECT t.id, t.name FROM access_group_teams m JOIN teams t"
                             " ON t.id = m.team_id WHERE m.group_id = ?1 ORDER BY t.name, t.id",
                             id)},
        {"roles", members_of(connection,
                             "SELECT r.id, r.name FROM access_group_roles m JOIN roles r"
                             " ON r.id = m.role_id WHERE m.group_id = ?1 ORDER BY r.name, r.id",
                             id)},
        {"grants", std::move(grants)}};
}

// ?1 organisation, ?2 q, ?3 operation, ?4 active.
constexpr std::string_view k_group_where =
    " FROM access_groups ag WHERE ag.organization_id = ?1"
    " AND (?2 IS NULL OR instr(lower(ag.name), lower(?2)) > 0)"
    " AND (?3 IS NULL OR EXISTS (SELECT 1 FROM access_group_grants g WHERE g.group_id = ag.id"
    " AND g.operation = ?3)) AND (?4 IS NULL OR ag.active = ?4)";

std::optional<std::string> operation_filter(const httplib::Request& request) {
    const std::optional<std::string> operation = http::text_filter(request, "operation");
    if (operation && !auth::parse_operation(*operation)) {
        throw http::invalid_fields(json{{"operation", "Operação desconhecida."}});
    }
    return operation;
}

void require_admin(db::Connection& connection, const auth::Principal& principal) {
    auth::require_operation(connection, principal, auth::Operation::admin);
}

struct GroupFilters {
    const auth::Principal& principal;
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<std::string> operation;
    std::optional<bool> active;
};

GroupFilters group_filters(const http::Call& call) {
    return GroupFilters{call.who(), auth::require_organization_of(call).id,
                        http::search_text(call.request), operation_filter(call.request),
                        http::active_filter(call.request)};
}

json list_groups(db::Connection& connection, const GroupFilters& filters,
                 const http::PageWindow& window) {
    require_admin(connection, filters.principal);
    db::Statement query = connection.prepare(
        "SELECT ag.id, ag.name, ag.description, ag.active" + std::string{k_group_where} +
        " ORDER BY ag.name COLLATE NOCASE, ag.id LIMIT ?5 OFFSET ?6");
    query.bind(filters.organization_id, filters.q, filters.operation, filters.active, window.limit,
               window.offset);
    json list = json::array();
    while (query.step()) {
        list.push_back(access_group_json(connection, query));
    }
    return list;
}

std::int64_t count_groups(db::Connection& connection, const GroupFilters& filters) {
    require_admin(connection, filters.principal);
    db::Statement query = connection.prepare("SELECT COUNT(*)" + std::string{k_group_where});
    query.bind(filters.organization_id, filters.q, filters.operation, filters.active);
    query.step();
    return query.integer(0);
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    using http::Access;
    using http::Call;
    using http::Method;

    // Active members, by name; q matches the name, the login or the e-mail.
    router.add(Method::get, "/api/users/options", Access::signed_in, [database](const Call& call) {
        const auth::OrganizationRecord& organization = auth::require_organization(call.who());
        const std::optional<std::string> q = http::search_text(call.request);
        return http::data_reply(database->read([&](db::Connection& connection) {
            return options_of(connection,
                              "SELECT u.id, u.name FROM users u JOIN memberships m"
                              " ON m.user_id = u.id WHERE m.organization_id = ?1"
                              " AND u.status = 'active' AND (?2 IS NULL"
                              " OR instr(lower(u.name), lower(?2)) > 0"
                              " OR instr(u.login, lower(?2)) > 0 OR instr(u.email, lower(?2)) > 0)"
                              " ORDER BY u.name COLLATE NOCASE, u.id LIMIT ?3",
                              organization.id, q);
        }));
    });

    router.add(Method::get, "/api/teams/options", Access::signed_in, [database](const Call& call) {
        const auth::OrganizationRecord& organization = auth::require_organization(call.who());
        const std::optional<std::string> q = http::search_text(call.request);
        return http::data_reply(database->read([&](db::Connection& connection) {
            return options_of(connection,
                              "SELECT id, name FROM teams WHERE organization_id = ?1 AND active = 1"
                              " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
                              " ORDER BY name COLLATE NOCASE, id LIMIT ?3",
                              organization.id, q);
        }));
    });

    router.add(Method::get, "/api/roles/options", Access::signed_in, [database](const Call& call) {
        const auth::OrganizationRecord& organization = auth::require_organization(call.who());
        const std::optional<std::string> q = http::search_text(call.request);
        return http::data_reply(database->read([&](db::Connection& connection) {
            return options_of(connection,
                              "SELECT id, name FROM roles WHERE organization_id = ?1 AND active = 1"
                              " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
                              " ORDER BY name COLLATE NOCASE, id LIMIT ?3",
                              organization.id, q);
        }));
    });

    // Administration only: a group's members and grants say who may do what.
    http::add_paged(router, *database, "/api/access-groups",
                    http::PagedList<GroupFilters>{auth::require_organization_of, group_filters,
                                                  list_groups, count_groups});
}

}  // namespace admin::people
