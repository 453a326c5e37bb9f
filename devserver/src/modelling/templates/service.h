#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/templates/repository.h"

// The rules of templates: who may list and write them, and what a template saved from an
// application copies.
namespace modelling::templates {

// A template body as the page sends it, trimmed and checked.
struct TemplateInput {
    std::string name;
    std::string description;
    TemplateKind kind = TemplateKind::application;
    std::optional<std::string> payload_json;  // the drawing's JSON text, when one was sent
    std::optional<bool> active;
    std::optional<std::string> application_id;
};

// A list as one caller asks for it.
struct TemplateListing {
    const auth::Principal* principal;
    TemplateFilters filters;
};

// The lists are the modellers' screens: "model" anywhere.
std::vector<TemplateRow> list_templates(db::Connection& connection, const TemplateListing& listing,
                                        const http::PageWindow& window);
std::int64_t count_templates(db::Connection& connection, const TemplateListing& listing);

class TemplateService {
  public:
    TemplateService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    // With an application, the drawing of its default (else newest) version is copied unless one
    // is given, and "model" on that application is enough; otherwise "model" in the
    // organisation.
    TemplateRow create(const auth::Principal& principal, std::string_view organization_id,
                       const TemplateInput& input) const;
    // Without a payload the stored drawing stays; without active the template keeps its own.
    TemplateRow update(const auth::Principal& principal, std::string_view organization_id,
                       std::string_view id, const TemplateInput& input) const;
    // Inactivates; the template stays.
    TemplateRow deactivate(const auth::Principal& principal, std::string_view organization_id,
                           std::string_view id) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

}  // namespace modelling::templates
