#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/permissions.h"
#include "db/database.h"

// SQL for the organisation's people as pickers and administration read them: members, teams,
// roles and access groups with their members and grants.
namespace admin::people {

// A person, a team or a role as a picker offers it.
struct OptionRow {
    std::string id;
    std::string name;
};

// q matches the name (and a person's login or e-mail), ignoring case.
struct OptionFilters {
    std::string organization_id;
    std::optional<std::string> q;
    std::int64_t limit = 50;
};

struct AccessGroupRow {
    std::string id;
    std::string name;
    std::string description;
    bool active = true;
};

// q matches the name; operation keeps the groups granting it at any scope.
struct AccessGroupFilters {
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<auth::Operation> operation;
    std::optional<bool> active;
};

// "allow" or "deny", as grants store and answer it.
std::string_view effect_name(auth::Effect effect);

// A grant; an application grant names its application, an organisation grant none.
struct GrantRow {
    auth::Operation operation = auth::Operation::request;
    auth::Effect effect = auth::Effect::allow;
    std::optional<std::string> application_id;
    std::optional<std::string> application_name;
};

struct TeamRecord {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string description;
    bool active = true;
    std::string created_at;
};

struct RoleRecord {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string description;
    bool active = true;
    std::string created_at;
};

struct AccessGroupRecord {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string description;
    bool active = true;
};

// A grant of a group: at organisation scope without an application, else on that application.
struct GrantRecord {
    std::string group_id;
    auth::Operation operation = auth::Operation::request;
    auth::Effect effect = auth::Effect::allow;
    std::optional<std::string> application_id;
};

class PeopleRepository {
  public:
    explicit PeopleRepository(db::Connection& connection) : m_connection(&connection) {}

    // Active members, active teams and active roles of the organisation, by name then id.
    std::vector<OptionRow> user_options(const OptionFilters& filters);
    std::vector<OptionRow> team_options(const OptionFilters& filters);
    std::vector<OptionRow> role_options(const OptionFilters& filters);

    // By name ignoring case, then id.
    std::vector<AccessGroupRow> access_groups(const AccessGroupFilters& filters, std::int64_t limit,
                                              std::int64_t offset);
    std::int64_t count_access_groups(const AccessGroupFilters& filters);
    // A group's people, teams and roles by name then id, whether active or not; its grants in
    // the order they were given.
    std::vector<OptionRow> group_users(std::string_view group_id);
    std::vector<OptionRow> group_teams(std::string_view group_id);
    std::vector<OptionRow> group_roles(std::string_view group_id);
    std::vector<GrantRow> group_grants(std::string_view group_id);

    void insert_team(const TeamRecord& team);
    void add_team_member(std::string_view team_id, std::string_view user_id);
    void insert_role(const RoleRecord& role);
    void add_role_member(std::string_view role_id, std::string_view user_id);
    void insert_access_group(const AccessGroupRecord& group);
    void add_group_member(std::string_view group_id, std::string_view user_id);
    void add_group_team(std::string_view group_id, std::string_view team_id);
    void add_group_role(std::string_view group_id, std::string_view role_id);
    void add_group_grant(const GrantRecord& grant);

  private:
    db::Connection* m_connection;
};

}  // namespace admin::people
