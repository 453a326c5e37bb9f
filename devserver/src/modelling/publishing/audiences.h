#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "logic/catalog_rules.h"

// Who may start requests on a version: everyone, people, teams, roles or access groups of the
// version's organisation.
namespace modelling::publishing {

// [ { type, id?, name } ] in the stored order; id and name are left out for everyone.
nlohmann::json audiences_json(db::Connection& connection, std::string_view version_id);

// The `audiences` member read and folded as the editor adds them; every person, team, role and
// group must belong to the organisation, else 400 validation on `audiences`.
std::vector<logic::catalog::Audience> checked_audiences(db::Connection& connection,
                                                        std::string_view organization_id,
                                                        const nlohmann::json& value);

void store_audiences(db::Connection& connection, std::string_view version_id,
                     const std::vector<logic::catalog::Audience>& audiences);

// The two halves of checked_audiences: reading the member (no database), then checking the
// subjects against the organisation.
std::vector<logic::catalog::Audience> audiences_of(const nlohmann::json& value);
void require_subjects_in_organization(db::Connection& connection, std::string_view organization_id,
                                      const std::vector<logic::catalog::Audience>& audiences);

// A version made from another takes its audiences and public form along.
void copy_publication(db::Connection& connection, std::string_view from_version_id,
                      std::string_view to_version_id);

// A condition on the version row `v` that holds when its audiences reach the person bound at
// parameter ?2: everyone, the person, an active team or role of theirs, or an active access group
// that names them or one of those teams or roles.
inline constexpr std::string_view k_audience_reaches =
    "EXISTS (SELECT 1 FROM version_audiences au WHERE au.version_id = v.id AND ("
    " au.type = 'all'"
    " OR (au.type = 'user' AND au.subject_id = ?2)"
    " OR (au.type = 'team' AND EXISTS (SELECT 1 FROM team_members tm JOIN teams t"
    " ON t.id = tm.team_id WHERE tm.team_id = au.subject_id AND tm.user_id = ?2 AND t.active = 1))"
    " OR (au.type = 'role' AND EXISTS (SELECT 1 FROM role_members rm JOIN roles r"
    " ON r.id = rm.role_id WHERE rm.role_id = au.subject_id AND rm.user_id = ?2 AND r.active = 1))"
    " OR (au.type = 'group' AND EXISTS (SELECT 1 FROM access_groups g"
    " WHERE g.id = au.subject_id AND g.active = 1 AND ("
    " EXISTS (SELECT 1 FROM access_group_members gm WHERE gm.group_id = g.id AND gm.user_id = ?2)"
    " OR EXISTS (SELECT 1 FROM access_group_teams gt JOIN team_members tm"
    " ON tm.team_id = gt.team_id JOIN teams t ON t.id = gt.team_id"
    " WHERE gt.group_id = g.id AND tm.user_id = ?2 AND t.active = 1)"
    " OR EXISTS (SELECT 1 FROM access_group_roles gr JOIN role_members rm"
    " ON rm.role_id = gr.role_id JOIN roles r ON r.id = gr.role_id"
    " WHERE gr.group_id = g.id AND rm.user_id = ?2 AND r.active = 1))))))";

}  // namespace modelling::publishing
