#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/database.h"

// Lookups the routes of a version's parts (form, fill rules, flow) share.
namespace api {

// The version record in the organisation, else 404.
nlohmann::json require_version(db::Connection& connection, std::string_view organization_id,
                               std::string_view version_id);
// The application in the organisation, else 404.
void require_application(db::Connection& connection, std::string_view organization_id,
                         std::string_view application_id);
// Changing an application's versions needs "model" in the organisation or on the application;
// else 403.
void require_model(db::Connection& connection, const auth::Principal& principal,
                   const std::string& application_id);
// Only drafts change; else 409 version_not_draft.
void require_draft(const nlohmann::json& version);

}  // namespace api
