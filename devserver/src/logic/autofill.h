#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Fill rules of a form: which fields a rule reads and writes, the cycle check made when rules
// are saved, and the run that computes the values a change or the opening of a form brings.
namespace logic {

using nlohmann::json;

// Field ids a rule reads: its trigger field, the fields its expression looks up and the fields
// its data-source parameters name. In order of appearance, without repeats.
std::vector<std::string> autofill_inputs(const json& rule);
// Field ids a rule writes, without repeats.
std::vector<std::string> autofill_targets(const json& rule);

// A chain of rules that leads from a field back to itself, as the field ids along it with the
// first repeated at the end (a rule writing the field it reads gives {a, a}). Empty when the
// rules form no cycle.
std::vector<std::string> find_autofill_cycle(const json& rules);

// What a rule with a data source asks: the item whose id is its trigger field's value, with
// the rule's parameters (name → the named field's value as text; empty values left out).
struct DataSourceQuery {
    std::string_view data_source_id;
    const std::map<std::string, std::string, std::less<>>& params;
    std::string_view item_id;
};

struct DataSourceAnswer {
    enum class Outcome { found, item_not_found, source_unavailable };
    Outcome outcome = Outcome::source_unavailable;
    // The item found.
    std::string id;
    std::string label;
    json data;  // its extra attributes: an object, or null
};

// Reaches the data sources from outside this library, which holds no storage. A failure to
// consult a source is thrown by the hook and ends the run with it, so the caller can answer it.
using DataSourceLookup = std::function<DataSourceAnswer(const DataSourceQuery&)>;

struct AutofillContext {
    const json& definition;   // the form: { fields, groups }
    const json& data;         // the form's data as the page holds it
    const json& step_states;  // field id → field state of the step being worked, or null
    std::string_view changed_field_id;   // empty when the form is opening
    DataSourceLookup data_sources = {};  // none: data-source rules are skipped as unavailable
};

// { patch: field id → value, skipped: [{ fieldId, reason }] }. Rules fire by trigger: `initial`
// when the form opens, `onChange` when their trigger field changed, `rule` on opening and
// whenever a field their expression reads changed; `integration` rules are run by integrations,
// never by the form. A value written by one rule counts as a change for the rules after it,
// and each rule fires at most once per run. A data-source rule writes the item it finds: a
// target's `from` is a path into { id, label, ...data }, and without one the target gets the
// item's id.
json run_autofill(const json& rules, const AutofillContext& context);

}  // namespace logic
