#include "admin/people/json.h"

namespace admin::people {

using nlohmann::json;

namespace {

json grant_json(const GrantRow& grant) {
    return json{{"operation", auth::operation_name(grant.operation)},
                {"effect", effect_name(grant.effect)},
                {"scopeType", grant.application_id ? "application" : "organization"},
                {"scopeId", grant.application_id.value_or("")},
                {"scopeName", grant.application_name.value_or("")}};
}

json access_group_json(const AccessGroup& group) {
    json grants = json::array();
    for (const GrantRow& grant : group.grants) {
        grants.push_back(grant_json(grant));
    }
    return json{{"id", group.group.id},
                {"name", group.group.name},
                {"description", group.group.description},
                {"active", group.group.active},
                {"users", options_json(group.users)},
                {"teams", options_json(group.teams)},
                {"roles", options_json(group.roles)},
                {"grants", std::move(grants)}};
}

}  // namespace

json options_json(const std::vector<OptionRow>& rows) {
    json list = json::array();
    for (const OptionRow& row : rows) {
        list.push_back(json{{"id", row.id}, {"name", row.name}});
    }
    return list;
}

json access_groups_json(const std::vector<AccessGroup>& groups) {
    json list = json::array();
    for (const AccessGroup& group : groups) {
        list.push_back(access_group_json(group));
    }
    return list;
}

}  // namespace admin::people
