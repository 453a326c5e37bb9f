#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the documents a drawing is read from and written to: a version's form, flow and fill
// rules, its steps' field states, and a template's own payload.
namespace modelling::templates {

// The stored JSON texts of a version's drawing.
struct VersionDocumentsRow {
    std::string form_json;
    std::string flow_json;
    std::string autofill_json;
};

struct StepRulesRow {
    std::string step_id;
    std::string fields_json;
};

// A template with what its drawing comes from: its payload, else the version it was saved from
// (only while that version exists in the template's organisation).
struct TemplateSourceRow {
    std::string name;
    std::string description;
    bool active = true;
    std::optional<std::string> payload_json;
    std::optional<std::string> version_id;
};

// A new draft version holding a drawing.
struct DrawnVersionRecord {
    std::string id;
    std::string application_id;
    std::string organization_id;
    std::int64_t number = 1;
    std::string change_description;
    std::string created_by;
    std::string created_at;
    std::string form_json;
    std::string flow_json;
    std::int64_t flow_revision = 0;
    std::string autofill_json;
};

class DrawingRepository {
  public:
    explicit DrawingRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<VersionDocumentsRow> version_documents(std::string_view version_id);
    // By step id.
    std::vector<StepRulesRow> step_rules(std::string_view version_id);
    std::optional<TemplateSourceRow> template_source(std::string_view organization_id,
                                                     std::string_view template_id);

    // One more than the application's highest version number (1 for the first).
    std::int64_t next_version_number(std::string_view application_id);
    void insert_version(const DrawnVersionRecord& version);
    void insert_step_rules(std::string_view version_id, const StepRulesRow& rules,
                           std::string_view updated_at);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::templates
