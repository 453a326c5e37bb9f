/*
 * Gathers the files a signature covers and reduces the signed content to one hash. File ids are
 * pulled out of the form data, resolved to the request's own files at their current version, and
 * returned sorted together with the names of fields that have unresolved files. That list feeds
 * the hash and can also be turned into JSON and read back. The hash depends on the order of the
 * list, so callers should keep the order in which it was collected.
 */
#include "requests/signatures/content.h"

#include <algorithm>
#include <map>

#include "auth/crypto.h"
#include "requests/files/repository.h"

namespace requests::signatures {
namespace {

using nlohmann::json;

// Accepts an id as plain text, as an object or in nested arrays. An object's non-empty fileId wins
// over its id: ["a", {"fileId": "b", "id": "c"}, {"fileId": "", "id": "d"}, 5] gives a, b, d.
// Repeated ids are kept, and anything else is passed over silently.
void add_references(const json& value, std::vector<std::string>& ids) {
    if (value.is_array()) {
        for (const json& item : value) {
            add_references(item, ids);
        }
        return;
    }
    const json* id = &value;
    if (value.is_object()) {
        const auto file_id = value.find("fileId");
        const auto plain_id = value.find("id");
        if (file_id != value.end() && file_id->is_string() &&
            !file_id->get_ref<const std::string&>().empty()) {
            id = &*file_id;
        } else if (plain_id != value.end()) {
            id = &*plain_id;
        } else {
            return;
        }
    }
    if (id->is_string() && !id->get_ref<const std::string&>().empty()) {
        ids.push_back(id->get<std::string>());
    }
}

bool is_file_field(const json& form, const std::string& id) {
    const auto fields = form.find("fields");
    if (fields == form.end() || !fields->is_array()) {
        return false;
    }
    return std::ranges::any_of(*fields, [&](const json& field) {
        // The null defaults never equal text, so a field without an id or a type simply does not
        // match. Only the top level of "fields" is searched.
        return field.is_object() && field.value("id", json()) == id &&
               field.value("type", json()) == "file";
    });
}

}  // namespace

std::vector<std::string> referenced_file_ids(const json& value) {
    std::vector<std::string> ids;
    add_references(value, ids);
    return ids;
}

CollectedDocuments collect_documents(db::Connection& connection, std::string_view organization_id,
                                     std::string_view request_id, const json& form,
                                     const json& data) {
    const files::Owner request_owner{std::string{files::k_request_owner}, std::string{request_id}};
    std::map<std::string, SignedDocument> found;
    CollectedDocuments collected;
    if (!data.is_object()) {
        return collected;
    }
    // Driven by the data, not the form: a file field with no entry in the data is neither
    // collected nor reported as missing.
    for (const auto& [key, value] : data.items()) {
        if (!is_file_field(form, key)) {
            continue;
        }
        bool missing = false;
        for (const std::string& id : referenced_file_ids(value)) {
            // A file cited twice, even by two fields, is looked up and listed once.
            if (found.contains(id)) {
                continue;
            }
            const std::optional<files::FileRecord> file =
                files::repository::find_file(connection, organization_id, id);
            // Only the request's own files: a file elsewhere in the organisation is not the
            // signer's to cite, and its name and hash are not theirs to see.
            const std::optional<files::FileVersion> version =
                file && file->owner == request_owner
                    ? files::repository::find_version(connection, file->id, file->current_version)
                    : std::nullopt;
            if (!version) {
                // One unresolved id marks the whole field, which is reported once however many are
                // unresolved. Its other files are still collected.
                missing = true;
                continue;
            }
            found.emplace(id, SignedDocument{version->file_id, version->version, version->sha256,
                                             version->name});
        }
        if (missing) {
            collected.missing.push_back(key);
        }
    }
    for (auto& [id, document] : found) {
        collected.documents.push_back(std::move(document));
    }
    // The map is ordered by file id and holds one version per file.
    return collected;
}

// Any change to the task version, the data, or a document's id, version or hash changes the
// result. Document names are left out, so a different name alone does not.
std::string content_hash(std::string_view task_id, std::string_view action_id,
                         std::int64_t task_version, const json& data,
                         const std::vector<SignedDocument>& documents) {
    // Arrays are not sorted by the library, so the same documents in another order give another
    // hash.
    json listed = json::array();
    for (const SignedDocument& document : documents) {
        listed.push_back(json{{"fileId", document.file_id},
                              {"version", document.version},
                              {"sha256", document.sha256}});
    }
    // nlohmann's objects keep their keys sorted, so dump() is already the canonical form.
    const json content{{"taskId", task_id},
                       {"actionId", action_id},
                       {"taskVersion", task_version},
                       {"data", data},
                       {"documents", std::move(listed)}};
    const auth::Sha256 digest = auth::sha256(content.dump());
    return auth::hex(digest);
}

// Unlike the hashed list, this one carries the name, which lets documents_from restore the
// complete document.
json documents_json(const std::vector<SignedDocument>& documents) {
    json list = json::array();
    for (const SignedDocument& document : documents) {
        list.push_back(json{{"fileId", document.file_id},
                            {"version", document.version},
                            {"sha256", document.sha256},
                            {"name", document.name}});
    }
    return list;
}

std::vector<SignedDocument> documents_from(const json& list) {
    std::vector<SignedDocument> documents;
    if (!list.is_array()) {
        return documents;
    }
    for (const json& item : list) {
        if (item.is_object()) {
            // Absent members become empty text or version 0, but a member of an incompatible type,
            // such as text for the version, makes value() throw. Entries that are not objects are
            // skipped.
            documents.push_back(SignedDocument{item.value("fileId", ""), item.value("version", 0),
                                               item.value("sha256", ""), item.value("name", "")});
        }
    }
    return documents;
}

}  // namespace requests::signatures
