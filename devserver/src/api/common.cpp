/*
 * Turns user, organisation and membership records into the JSON that replies carry. Fields are
 * copied by name, so one added to a record stays out of replies until it is listed here.
 */
#include "api/common.h"

namespace api {

nlohmann::json user_json(const auth::UserRecord& user, bool org_admin) {
    return nlohmann::json{{"id", user.id},         {"name", user.name},
                          {"email", user.email},   {"platformAdmin", user.platform_admin},
                          {"orgAdmin", org_admin}, {"twoFactorEnabled", user.two_factor_enabled}};
}

nlohmann::json organization_json(const std::optional<auth::OrganizationRecord>& organization) {
    // No organisation becomes an explicit JSON null, not an empty object.
    if (!organization) {
        return nullptr;
    }
    return nlohmann::json{{"id", organization->id},
                          {"name", organization->name},
                          {"status", organization->status},
                          {"code", organization->code}};
}

nlohmann::json memberships_json(const std::vector<auth::MembershipRecord>& memberships) {
    // Starting from array() makes an empty list come out as [], where a default json value would
    // come out as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auth::MembershipRecord& membership : memberships) {
        list.push_back(nlohmann::json{{"orgId", membership.organization.id},
                                      {"name", membership.organization.name}});
    }
    return list;
}

}  // namespace api
