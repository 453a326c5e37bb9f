#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"

// What a signature binds: the task, the action, the task's version, the data the action sends and
// the exact versions of the files that data names, summed up in one content hash.
namespace requests::signatures {

struct SignedDocument {
    std::string file_id;
    std::int64_t version = 0;
    std::string sha256;
    std::string name;

    friend bool operator==(const SignedDocument&, const SignedDocument&) = default;
};

// The file ids a file field's value names: a text, an object's `fileId` (else its `id`), and the
// same inside lists at any depth. Blank ids are dropped.
std::vector<std::string> referenced_file_ids(const nlohmann::json& value);

// The documents of the data: the current version of every file named by the form's `file`
// fields, once per file, sorted by file id and version. `missing` lists the fields naming a file
// that is not among the request's files.
struct CollectedDocuments {
    std::vector<SignedDocument> documents;
    std::vector<std::string> missing;
};
CollectedDocuments collect_documents(db::Connection& connection, std::string_view organization_id,
                                     std::string_view request_id, const nlohmann::json& form,
                                     const nlohmann::json& data);

// SHA-256 in hex of the canonical JSON (keys sorted, no blanks) of
// {actionId, data, documents: [{fileId, sha256, version}], taskId, taskVersion}.
std::string content_hash(std::string_view task_id, std::string_view action_id,
                         std::int64_t task_version, const nlohmann::json& data,
                         const std::vector<SignedDocument>& documents);

// The documents as stored and answered ({fileId, version, sha256, name}), and back.
nlohmann::json documents_json(const std::vector<SignedDocument>& documents);
std::vector<SignedDocument> documents_from(const nlohmann::json& list);

}  // namespace requests::signatures
