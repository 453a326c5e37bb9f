#pragma once

#include <nlohmann/json.hpp>

#include "requests/files/repository.h"
#include "requests/files/service.h"

// The answers of the file routes.
namespace requests::files {

// { id, ownerType, ownerId, fieldId (only when set), name, currentVersion, versionsCount, size,
//   contentType, createdBy, createdAt }
nlohmann::json file_json(const FileRecord& file);
// { fileId, version, name, size, contentType, sha256, status, uploadedBy: { id, name }, uploadedAt,
//   usedIn: [{ kind, taskId, at }] }
nlohmann::json version_json(const FileVersion& version);
// { file, version, ref: { fileId, version, sha256 } }: ref is what a step cites.
nlohmann::json upload_json(const UploadResult& result);

}  // namespace requests::files
