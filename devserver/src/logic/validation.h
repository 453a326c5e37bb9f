#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Validation of form data against a form definition, with the same codes and
// Portuguese messages the page shows.
namespace logic {

using nlohmann::json;

// Format checks of text fields and of date and time values.
bool is_valid_email(std::string_view text);
bool is_valid_url(std::string_view text);
bool is_valid_cpf(std::string_view text);
bool is_valid_cnpj(std::string_view text);
bool is_valid_date(std::string_view text);
bool is_valid_time(std::string_view text);
// email, url, cpf and cnpj are checked; any other format passes.
bool passes_format(std::string_view format, std::string_view text);

// The field of the definition with that id; none when the definition has no such field.
const json* form_field(const json& definition, std::string_view id);

// Totals of one table: target field id → number. `table_props` is the table field's props.
json compute_table_totals(const json& table_props, const json& rows);
json compute_form_totals(const json& definition, const json& data);

// { valid, errors: [FieldError], totals }. `step_states` maps field ids to field states
// (null when the form is not worked in a step).
json validate_form(const json& definition, const json& data, const json& step_states);

// FieldErrors from an answer's error list, or from an object's `errors` list (else its
// `fields` list); elements without a non-empty string `fieldId` are dropped.
json errors_from_server(const json& payload);

}  // namespace logic
