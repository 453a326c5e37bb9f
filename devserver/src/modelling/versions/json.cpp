/*
 * Builds the JSON of application versions from their records. Absent values take three forms that
 * readers of the answer have to tell apart: a missing person is null, a missing publication time
 * is an empty string, and the keys about the version it was based on are left out.
 */
#include "modelling/versions/json.h"

namespace modelling::versions {
namespace {

using nlohmann::json;

json person_json(const std::optional<PersonRef>& person) {
    if (!person) {
        return nullptr;
    }
    return json{{"id", person->id}, {"name", person->name}};
}

}  // namespace

json version_json(const VersionRecord& record) {
    const VersionRow& row = record.row;
    // The number is answered under two keys, "number" and "version", which must stay equal.
    json version{{"id", row.id},
                 {"applicationId", row.application_id},
                 {"number", row.number},
                 {"version", row.number},
                 {"status", status_name(row.status)},
                 {"changeDescription", row.change_description},
                 {"createdBy", person_json(row.created_by)},
                 {"createdAt", row.created_at},
                 {"isDefault", row.is_default},
                 {"publishedAt", row.published_at.value_or("")},
                 {"publishedBy", person_json(row.published_by)},
                 {"audiences", record.audiences}};
    // Tested apart from the number below, so either key can appear without the other.
    if (row.based_on_version_id) {
        version["basedOnVersionId"] = *row.based_on_version_id;
    }
    if (row.based_on_number) {
        version["basedOnNumber"] = *row.based_on_number;
    }
    return version;
}

json versions_json(const std::vector<VersionRecord>& records) {
    // An explicit array keeps the answer [] when there are no records; a default json would be
    // null.
    json list = json::array();
    for (const VersionRecord& record : records) {
        list.push_back(version_json(record));
    }
    return list;
}

}  // namespace modelling::versions
