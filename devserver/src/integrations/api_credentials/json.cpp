/*
 * Builds the JSON object for one credential row. The times that may be unset stay in the object as
 * null, while the revoker and both display names are left out when the row has none, so a reader
 * has to expect null for the former and a missing key for the latter.
 */
#include "integrations/api_credentials/json.h"

namespace integrations::api_credentials {
namespace {

using nlohmann::json;

json optional_json(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

json credential_json(const CredentialRow& row) {
    json scopes = json::array();
    for (const Scope scope : row.scopes) {
        scopes.push_back(scope_name(scope));
    }
    // A row without a creator gives an empty string, not null, so createdBy is a string in every
    // answer.
    json answer{{"id", row.id},
                {"name", row.name},
                {"keyPrefix", row.key_prefix},
                {"scopes", scopes},
                {"status", status_name(row.status)},
                {"createdBy", row.created_by.value_or("")},
                {"createdAt", row.created_at},
                {"lastUsedAt", optional_json(row.last_used_at)},
                {"expiresAt", optional_json(row.expires_at)},
                {"revokedAt", optional_json(row.revoked_at)}};
    if (row.created_by_name) {
        answer["createdByName"] = *row.created_by_name;
    }
    if (row.revoked_by) {
        answer["revokedBy"] = *row.revoked_by;
    }
    if (row.revoked_by_name) {
        answer["revokedByName"] = *row.revoked_by_name;
    }
    return answer;
}

}  // namespace integrations::api_credentials
