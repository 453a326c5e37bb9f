#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/versions/service.h"

namespace modelling::versions {

// { id, applicationId, number, version (the number again), status, changeDescription,
//   basedOnVersionId?, basedOnNumber?, createdBy: { id, name } | null, createdAt, isDefault,
//   publishedAt ("" before a publication), publishedBy: { id, name } | null, audiences }
nlohmann::json version_json(const VersionRecord& record);
nlohmann::json versions_json(const std::vector<VersionRecord>& records);

}  // namespace modelling::versions
