/*
 * Turns files, their versions and upload results into the JSON of the file routes. Nothing here
 * queries the database, so values filled on reading, such as the version count and the usages,
 * must already be in the records.
 */
#include "requests/files/json.h"

namespace requests::files {

using nlohmann::json;

json file_json(const FileRecord& file) {
    json answer{{"id", file.id},
                {"ownerType", file.owner.type},
                {"ownerId", file.owner.id},
                {"name", file.name},
                {"currentVersion", file.current_version},
                {"versionsCount", file.versions_count},
                {"size", file.size},
                {"contentType", file.content_type},
                {"createdBy", file.created_by},
                {"createdAt", file.created_at}};
    // The key is left out rather than set to null, so its presence marks a file that belongs to a
    // form field.
    if (file.field_id) {
        answer["fieldId"] = *file.field_id;
    }
    return answer;
}

json version_json(const FileVersion& version) {
    // Starts as an explicit array so that an unused version answers [] and not null.
    json used_in = json::array();
    for (const Usage& usage : version.used_in) {
        used_in.push_back(json{{"kind", usage.kind}, {"taskId", usage.task_id}, {"at", usage.at}});
    }
    return json{
        {"fileId", version.file_id},
        {"version", version.version},
        {"name", version.name},
        {"size", version.size},
        {"contentType", version.content_type},
        {"sha256", version.sha256},
        {"status", version.status},
        {"uploadedBy", {{"id", version.uploaded_by.id}, {"name", version.uploaded_by.name}}},
        {"uploadedAt", version.uploaded_at},
        {"usedIn", std::move(used_in)}};
}

// The ref is built from the version just stored, and its number and hash keep naming that content
// after newer uploads.
json upload_json(const UploadResult& result) {
    return json{{"file", file_json(result.file)},
                {"version", version_json(result.version)},
                {"ref",
                 {{"fileId", result.version.file_id},
                  {"version", result.version.version},
                  {"sha256", result.version.sha256}}}};
}

}  // namespace requests::files
