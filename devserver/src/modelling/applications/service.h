#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/applications/repository.h"

// The rules of applications: codes unique in the organisation, categories and maintainers of the
// organisation, creation from a template, publication.
namespace modelling::applications {

// What a body gives to create or change an application. On a change, members left out keep
// their values.
struct ApplicationFields {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::optional<std::string>> category_id;  // set: the new one (none: no category)
    std::optional<std::vector<std::string>> maintainer_user_ids;
    std::optional<VersionSelection> version_selection;
    // Field → message for what could not be read; the checks below add theirs and all of them
    // are refused together (400 validation).
    nlohmann::json errors = nlohmann::json::object();
};

struct NewApplication {
    std::string code;  // normalised
    ApplicationFields fields;
};

struct NewFromTemplate {
    std::string template_id;
    std::string code;  // normalised
    std::string name;
    std::string created_by;                            // who makes its first version
    nlohmann::json errors = nlohmann::json::object();  // as in ApplicationFields
};

// The filters of the applications list and the caller, whose rights limit it.
struct ApplicationListing {
    const auth::Principal& principal;
    ApplicationFilters filters;
};

// 404 unless the application belongs to the organisation.
void require_application(db::Connection& connection, std::string_view organization_id,
                         std::string_view application_id);

// The applications the caller may model or publish; 403 when they may do neither anywhere.
std::vector<ApplicationRecord> list_applications(db::Connection& connection,
                                                 const ApplicationListing& listing,
                                                 const http::PageWindow& window);
std::int64_t count_applications(db::Connection& connection, const ApplicationListing& listing);

class ApplicationService {
  public:
    ApplicationService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    // 404 when the organisation has no such application.
    ApplicationRecord find(std::string_view organization_id, std::string_view application_id) const;
    // The organisation's first 50 by name, for pickers.
    std::vector<ApplicationOption> options(std::string_view organization_id,
                                           const std::optional<std::string>& q) const;

    // A draft without versions. 400 on bad fields; 409 application_code_taken when the rest is
    // good but the code is in use.
    ApplicationRecord create(std::string_view organization_id,
                             const NewApplication& application) const;
    // A draft whose version 1 holds the template's drawing; pendingConfig says what the drawing
    // still lacks.
    ApplicationRecord create_from_template(std::string_view organization_id,
                                           const NewFromTemplate& application) const;
    // The code never changes.
    ApplicationRecord update(std::string_view organization_id, std::string_view application_id,
                             const ApplicationFields& fields) const;
    // 409 application_without_published_version unless one of its versions is published.
    ApplicationRecord publish(std::string_view organization_id,
                              std::string_view application_id) const;
    // 409 application_not_published unless it is published.
    ApplicationRecord unpublish(std::string_view organization_id,
                                std::string_view application_id) const;

  private:
    std::string now() const { return db::time_text((*m_clock)()); }

    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace modelling::applications
