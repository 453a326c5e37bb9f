#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/checks.h"
#include "auth/identity.h"
#include "db/database.h"
#include "http/query.h"
#include "modelling/applications/repository.h"

namespace modelling::applications {

// The application record the page reads, else 404: { id, code, name, description, categoryId,
// category, maintainers, maintainerUserIds, status, versionSelection, publishedVersionIds,
// pendingConfig, templateId?, createdAt, updatedAt }.
nlohmann::json application_json(db::Connection& connection, std::string_view organization_id,
                                std::string_view application_id);
nlohmann::json application_json(const ApplicationRecord& record);
nlohmann::json applications_json(const std::vector<ApplicationRecord>& records);

// [ { id, name } ]
nlohmann::json options_json(const std::vector<ApplicationOption>& options);

}  // namespace modelling::applications
