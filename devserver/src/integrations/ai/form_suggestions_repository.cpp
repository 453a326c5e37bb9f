/*
 * Stores form suggestions and records of provider calls through prepared SQL on a connection the
 * repository borrows, so that connection must outlive it. Suggested fields travel as JSON text in
 * one column: insert serialises them and find parses them back for one organisation. Call records
 * are only written here, with their cost turned into an integer first.
 */
#include "integrations/ai/form_suggestions_repository.h"

#include <cmath>

namespace integrations::ai {
namespace {

constexpr double k_nanos = 1e9;

// Rounds to the nearest billionth, so a cost of 0.0123 is stored as 12300000. Infinity and NaN
// have no integer form and become 0.
std::int64_t nanos(double cost) {
    return std::isfinite(cost) ? std::llround(cost * k_nanos) : 0;
}

}  // namespace

// The fields are serialised while the parameters are bound; dump() throws on text that is not
// UTF-8, and then no row is written.
void FormSuggestionRepository::insert(const FormSuggestionRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO ai_form_suggestions (id, organization_id, version_id, provider_id, model,"
            " created_by, fields_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(row.id, row.organization_id, row.version_id, row.provider_id, row.model,
              row.created_by, row.fields.dump(), row.created_at)
        .run();
}

std::optional<FormSuggestionRow> FormSuggestionRepository::find(std::string_view organization_id,
                                                                std::string_view id) {
    db::Statement row = m_connection->prepare(
        "SELECT id, organization_id, version_id, provider_id, model, created_by,"
        " fields_json, created_at FROM ai_form_suggestions"
        " WHERE organization_id = ?1 AND id = ?2");
    row.bind(organization_id, id);
    if (!row.step()) {
        return std::nullopt;
    }
    // With exceptions turned off, damaged text parses to a discarded value instead of throwing.
    // That value is not an array, so the row is still returned, with an empty field list.
    nlohmann::json fields = nlohmann::json::parse(row.text("fields_json"), nullptr, false);
    return FormSuggestionRow{row.text("id"),
                             row.text("organization_id"),
                             row.text("version_id"),
                             row.text("provider_id"),
                             row.text("model"),
                             row.text("created_by"),
                             fields.is_array() ? std::move(fields) : nlohmann::json::array(),
                             row.text("created_at")};
}

void FormSuggestionRepository::insert_call(const ProviderCallRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO ai_provider_calls (id, organization_id, provider_id, model, purpose,"
            " subject_id, status, error, input_tokens, output_tokens, cost_nanos, estimated, at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
        .bind(row.id, row.organization_id, row.provider_id, row.model, row.purpose, row.subject_id,
              row.status, row.error, row.input_tokens, row.output_tokens, nanos(row.cost),
              row.estimated, row.at)
        .run();
}

}  // namespace integrations::ai
