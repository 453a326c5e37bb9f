#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "auth/permissions.h"
#include "db/database.h"

// What the application, category, template, catalogue and option routes share.
namespace api {

// 403 unless the caller holds the operation in the organisation or, with an application id, on
// that application.
void require_operation(db::Connection& connection, const auth::Principal& principal,
                       auth::Operation operation, std::string_view application_id = {});
// 403 unless the operation is held in the organisation or on some application (lists that every
// modeller reads).
void require_anywhere(db::Connection& connection, const auth::Principal& principal,
                      auth::Operation operation);
// The ids of the organisation's applications on which the caller holds any of the operations, as
// a JSON list; 403 when none of them is held anywhere.
std::string applications_holding(db::Connection& connection, const auth::Principal& principal,
                                 std::initializer_list<auth::Operation> operations);

// The application record the page reads, else 404: { id, code, name, description, categoryId,
// category, maintainers, maintainerUserIds, status, versionSelection, publishedVersionIds,
// pendingConfig, templateId?, createdAt, updatedAt }.
nlohmann::json application_json(db::Connection& connection, std::string_view organization_id,
                                std::string_view application_id);

// The trimmed `q` query value; none when absent or blank.
std::optional<std::string> search_text(const httplib::Request& request);
// The `active` query value: "true" or "false"; none when absent or empty; else 400.
std::optional<bool> active_filter(const httplib::Request& request);
// A trimmed text query value; none when absent or blank.
std::optional<std::string> text_filter(const httplib::Request& request, const std::string& name);

// After a version of the application changed publication: keeps exactly one default among its
// published versions (preferring `preferred` when given, else the current default, else the
// newest) and clears the flag everywhere else.
void settle_default_version(db::Connection& connection, std::string_view application_id,
                            std::optional<std::string> preferred);

}  // namespace api
