#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "auth/permissions.h"
#include "db/database.h"
#include "modelling/versions/repository.h"

// Lookups the routes of a version's parts (form, fill rules, flow) share.
namespace modelling::versions {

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
void require_draft(const VersionRow& version);

// A route's check before it parses the call: the version of the organisation (else 404) on whose
// application the caller holds the operation (else 403), read on its own.
VersionRow require_version_access(db::Database& database, const auth::Principal& principal,
                                  std::string_view organization_id, std::string_view version_id,
                                  auth::Operation operation);

// A stored JSON document: the object it holds, or an empty object for anything else.
nlohmann::json stored_object(const std::string& text);

// The form and flow documents of a version; 404 when there is no such version. Callers check the
// organisation first (require_version).
struct VersionDocuments {
    nlohmann::json form;
    nlohmann::json flow;
};
VersionDocuments load_documents(db::Connection& connection, std::string_view version_id);

// The field states a step applies to the version's form (field id → state); empty when the step has
// none stored.
nlohmann::json step_field_states(db::Connection& connection, std::string_view version_id,
                                 std::string_view step_id);

// After a version of the application changed publication: keeps exactly one default among its
// published versions (preferring `preferred` when given, else the current default, else the
// newest) and clears the flag everywhere else.
void settle_default_version(db::Connection& connection, std::string_view application_id,
                            std::optional<std::string> preferred);

}  // namespace modelling::versions
