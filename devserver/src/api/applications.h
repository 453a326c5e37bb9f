#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/checks.h"
#include "auth/identity.h"
#include "db/database.h"
#include "http/query.h"

// What the application, category, template, catalogue and option routes share.
namespace api {

// The application record the page reads, else 404: { id, code, name, description, categoryId,
// category, maintainers, maintainerUserIds, status, versionSelection, publishedVersionIds,
// pendingConfig, templateId?, createdAt, updatedAt }.
nlohmann::json application_json(db::Connection& connection, std::string_view organization_id,
                                std::string_view application_id);

// After a version of the application changed publication: keeps exactly one default among its
// published versions (preferring `preferred` when given, else the current default, else the
// newest) and clears the flag everywhere else.
void settle_default_version(db::Connection& connection, std::string_view application_id,
                            std::optional<std::string> preferred);

}  // namespace api
