/*
 * Reads and writes a version's form data: the form and the fill rules are columns of app_versions,
 * while step rules have their own table with one row per version and step. Lookups give nullopt
 * when no row matches, and writes judge by changes() whether the statement just run touched a row.
 * Only the form is guarded by a revision; for fill rules and step rules the last save wins.
 */
#include "modelling/forms/repository.h"

#include "modelling/versions/access.h"

namespace modelling::forms {

using nlohmann::json;

std::optional<FormRow> FormRepository::find_form(std::string_view organization_id,
                                                 std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, form_json, form_revision, form_updated_at FROM app_versions"
        " WHERE id = ?1 AND organization_id = ?2");
    query.bind(version_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return FormRow{query.text("id"), versions::stored_object(query.text("form_json")),
                   query.integer("form_revision"), query.optional_text("form_updated_at")};
}

bool FormRepository::update_form(std::string_view organization_id, const FormRow& row,
                                 std::int64_t loaded_revision) {
    // The revision is compared in the statement that writes, so no other save can slip in between.
    // With the row at 7, a save that loaded 7 and brings 8 changes one row, and one that loaded 6
    // changes none.
    m_connection
        ->prepare(
            "UPDATE app_versions SET form_json = ?3, form_revision = ?4, form_updated_at = ?5"
            " WHERE id = ?1 AND organization_id = ?2 AND form_revision = ?6")
        .bind(row.version_id, organization_id, row.document.dump(), row.revision, row.updated_at,
              loaded_revision)
        .run();
    return m_connection->changes() == 1;
}

std::optional<FillRulesRow> FormRepository::find_fill_rules(std::string_view organization_id,
                                                            std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, autofill_json, autofill_updated_at FROM app_versions"
        " WHERE id = ?1 AND organization_id = ?2");
    query.bind(version_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    // The false turns parse exceptions off: malformed text yields a discarded value, which is not
    // an array and so ends up as an empty list below.
    json rules = json::parse(query.text("autofill_json"), nullptr, false);
    return FillRulesRow{query.text("id"), rules.is_array() ? std::move(rules) : json::array(),
                        query.optional_text("autofill_updated_at")};
}

// Leaves form_revision and form_updated_at alone, so saving fill rules does not make a form loaded
// earlier stale.
bool FormRepository::update_fill_rules(std::string_view organization_id, const FillRulesRow& row) {
    m_connection
        ->prepare(
            "UPDATE app_versions SET autofill_json = ?3, autofill_updated_at = ?4"
            " WHERE id = ?1 AND organization_id = ?2")
        .bind(row.version_id, organization_id, row.rules.dump(), row.updated_at)
        .run();
    return m_connection->changes() == 1;
}

std::optional<StepFieldRulesRow> FormRepository::find_step_field_rules(
    std::string_view organization_id, std::string_view version_id, std::string_view step_id) {
    // The organisation is checked through the join with app_versions. An empty result can mean
    // either that the step has no states stored or that the organisation has no such version; a
    // caller that must tell these apart has to look up the version itself.
    db::Statement query = m_connection->prepare(
        "SELECT r.version_id, r.step_id, r.fields_json, r.updated_at FROM step_field_rules r"
        " JOIN app_versions v ON v.id = r.version_id"
        " WHERE r.version_id = ?1 AND r.step_id = ?2 AND v.organization_id = ?3");
    query.bind(version_id, step_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return StepFieldRulesRow{query.text("version_id"), query.text("step_id"),
                             versions::stored_object(query.text("fields_json")),
                             query.text("updated_at")};
}

bool FormRepository::save_step_field_rules(std::string_view organization_id,
                                           const StepFieldRulesRow& row) {
    // The SELECT writes nothing for a version outside the organisation.
    m_connection
        ->prepare(
            "INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
            " SELECT id, ?2, ?3, ?4 FROM app_versions WHERE id = ?1 AND organization_id = ?5"
            " ON CONFLICT (version_id, step_id) DO UPDATE"
            " SET fields_json = excluded.fields_json, updated_at = excluded.updated_at")
        .bind(row.version_id, row.step_id, row.fields.dump(), row.updated_at, organization_id)
        .run();
    // An insert and an update on conflict both count as one row, and an empty SELECT counts as
    // none, so a repeated save of the same step still returns true.
    return m_connection->changes() == 1;
}

}  // namespace modelling::forms
