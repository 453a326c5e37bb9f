/*
 * Runs the SQL behind drawings: it reads a version's documents, its step rules and a template's
 * source, and inserts new draft versions with their step rules. JSON columns pass through as plain
 * text; parsing and defaults are the caller's work. A new version takes its number from
 * next_version_number, then its row is inserted, then its step rules.
 */
#include "modelling/templates/drawing_repository.h"

namespace modelling::templates {

std::optional<VersionDocumentsRow> DrawingRepository::version_documents(
    std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT form_json, flow_json, autofill_json FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return VersionDocumentsRow{query.text("form_json"), query.text("flow_json"),
                               query.text("autofill_json")};
}

// A version without step rules gives an empty list; the sort keeps the order the same from one
// read to the next.
std::vector<StepRulesRow> DrawingRepository::step_rules(std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT step_id, fields_json FROM step_field_rules WHERE version_id = ?1 ORDER BY step_id");
    query.bind(version_id);
    std::vector<StepRulesRow> rows;
    while (query.step()) {
        rows.push_back(StepRulesRow{query.text("step_id"), query.text("fields_json")});
    }
    return rows;
}

// The left join keeps the template even when its version is gone or belongs to another
// organisation; version_id is then none. A template of another organisation is not found at all.
std::optional<TemplateSourceRow> DrawingRepository::template_source(
    std::string_view organization_id, std::string_view template_id) {
    db::Statement query = m_connection->prepare(
        "SELECT t.name, t.description, t.active, t.payload_json, v.id AS version_id"
        " FROM templates t LEFT JOIN app_versions v ON v.id = t.version_id"
        " AND v.organization_id = t.organization_id WHERE t.id = ?1 AND t.organization_id = ?2");
    query.bind(template_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return TemplateSourceRow{query.text("name"), query.text("description"), query.flag("active"),
                             query.optional_text("payload_json"),
                             query.optional_text("version_id")};
}

// An aggregate without GROUP BY yields exactly one row, so the result of step() needs no test.
// Versions 1, 2 and 5 give 6, as gaps are not filled; with no versions MAX is NULL, COALESCE makes
// it 0 and the result is 1.
std::int64_t DrawingRepository::next_version_number(std::string_view application_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COALESCE(MAX(number), 0) + 1 AS next_number FROM app_versions"
        " WHERE application_id = ?1");
    query.bind(application_id);
    query.step();
    return query.integer("next_number");
}

// The bound values must stay in the order of ?1 to ?11. The creation time, ?7, is used three
// times: for the version, its form and its fill rules. Status, default flag and form revision are
// fixed in the SQL, so a new version is a draft, is not the default and has form revision 1.
void DrawingRepository::insert_version(const DrawnVersionRecord& version) {
    m_connection
        ->prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " change_description, created_by, is_default, created_at, form_json, form_revision,"
            " form_updated_at, flow_json, flow_revision, autofill_json, autofill_updated_at)"
            " VALUES (?1, ?2, ?3, ?4, 'draft', ?5, ?6, 0, ?7, ?8, 1, ?7, ?9, ?10, ?11, ?7)")
        .bind(version.id, version.application_id, version.organization_id, version.number,
              version.change_description, version.created_by, version.created_at, version.form_json,
              version.flow_json, version.flow_revision, version.autofill_json)
        .run();
}

// A plain insert that does not update an existing row, so it suits a version that has no rules yet
// for the step.
void DrawingRepository::insert_step_rules(std::string_view version_id, const StepRulesRow& rules,
                                          std::string_view updated_at) {
    m_connection
        ->prepare(
            "INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
            " VALUES (?1, ?2, ?3, ?4)")
        .bind(version_id, rules.step_id, rules.fields_json, updated_at)
        .run();
}

}  // namespace modelling::templates
