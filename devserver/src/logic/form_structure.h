#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

// Checks of a form's structure before it is stored: ids, types, labels, options, tables and
// their totals, validations (bounds, patterns, conditions) and the references between fields.
namespace logic {

// Upper bounds of one form. A form of a few hundred fields and a dozen tables passes.
inline constexpr std::size_t max_form_fields = 500;
inline constexpr std::size_t max_form_groups = 100;
inline constexpr std::size_t max_table_columns = 50;
inline constexpr std::size_t max_table_totals = 50;
inline constexpr std::size_t max_field_options = 500;
inline constexpr std::size_t max_conditional_rules = 20;
// Code points of a label (field, group, column, option) and characters of an id.
inline constexpr std::size_t max_label_length = 200;
inline constexpr std::size_t max_item_id_length = 100;
// Characters of a pattern; the builder edits at most this many.
inline constexpr std::size_t max_pattern_length = 256;
// Bytes of { fields, groups } written as JSON.
inline constexpr std::size_t max_form_bytes = 2 * 1024 * 1024;

// Problems of the form { fields, groups } as a field-error map: a path such as
// "fields.<id>.options" → a Portuguese message that names the field by its label. Empty when
// the form may be stored. `previous` is the stored form (null when none) and `fill_rules` the
// stored fill rules (null when none): a field this change removes while a fill rule, a
// condition or a total still uses it is named by the label it had.
nlohmann::json form_structure_errors(const nlohmann::json& form, const nlohmann::json& previous,
                                     const nlohmann::json& fill_rules);

// Problems of fill rules (as stored: each with an id) against the stored form { fields, groups }:
// "rules.<rule id>" → a message naming the first field a rule reads or writes that the form
// does not have.
nlohmann::json fill_rule_field_errors(const nlohmann::json& rules, const nlohmann::json& form);

// Problems of a step's field states (field id → state) against the stored form:
// "fields.<id>" → a message for each state of a field the form does not have.
nlohmann::json step_state_field_errors(const nlohmann::json& states, const nlohmann::json& form);

}  // namespace logic
