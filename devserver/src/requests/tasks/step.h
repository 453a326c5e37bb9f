#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// What a human task's step offers, read from its config as the flow editor writes it: the actions
// people may take and the checklist they tick. Values of the wrong type read as the page reads
// them.
namespace requests::tasks {

// A check an action makes on one field of the data it sends.
struct ActionFieldRule {
    bool required = false;
    std::optional<std::int64_t> min_length;
    std::optional<std::int64_t> max_length;
    std::string regex;                 // "" for none
    std::vector<std::string> allowed;  // the accepted values; empty accepts any
};

struct StepAction {
    std::string id;
    std::string type;  // approve, reject, complete, return or cancel
    std::string label;
    bool require_justification = false;
    bool require_checklist = false;
    bool require_signature = false;
    nlohmann::json result = nullptr;   // recorded as the task's result
    std::string return_to_element_id;  // "" for none
    std::vector<std::pair<std::string, ActionFieldRule>> validations;  // by field id
};

struct StepChecklistItem {
    std::string id;
    std::string text;
    std::string instructions;
    std::int64_t order = 0;
    bool required = false;
};

// config.actions: ids default to action_<position+1>, an unknown type reads as complete, a
// missing label is the type's.
std::vector<StepAction> step_actions(const nlohmann::json& config);
// config.checklist sorted by order: ids default to chk_<position+1>, the order to position + 1.
std::vector<StepChecklistItem> step_checklist(const nlohmann::json& config);

// Field id → message for each rule the data breaks, with the page's messages; patterns are RE2.
nlohmann::json action_rule_errors(const StepAction& action, const nlohmann::json& data);

// { id, type, label, requireJustification, requireChecklist, requireSignature, result,
//   returnToElementId?, validations{fieldId: {required, minLength?, maxLength?, regex?, enum?}} }
nlohmann::json action_json(const StepAction& action);

}  // namespace requests::tasks
