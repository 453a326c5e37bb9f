/*
 * Turns a step's JSON config into typed actions and checklist items, checks submitted data against
 * an action's field rules, and writes an action back out as JSON. Reading is lenient: a missing or
 * mistyped value falls back to a default instead of throwing, through small helpers that all rest
 * on one null-returning lookup. The field rules parsed into an action by step_actions are what
 * action_rule_errors and action_json later walk. The functions keep no state between calls, so
 * results depend on the arguments alone.
 */
#include "requests/tasks/step.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "logic/rules.h"
#include "logic/text.h"

namespace requests::tasks {
namespace {

using nlohmann::json;

// Returns a shared null when the key is absent or the value is not an object, so callers can chain
// lookups and type tests without checking first. The result is a reference into the object passed
// in, which must outlive it.
const json& member(const json& object, std::string_view key) {
    static const json k_none;
    if (!object.is_object()) {
        return k_none;
    }
    const auto found = object.find(key);
    return found == object.end() ? k_none : *found;
}

std::string text_of(const json& object, std::string_view key) {
    const json& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string{};
}

std::string trimmed_of(const json& object, std::string_view key) {
    return logic::text::trim(text_of(object, key));
}

// Strict on type: the string "true" and the number 1 both read as false, since JSON values of
// different kinds do not compare equal here.
bool only_true(const json& object, std::string_view key) {
    return member(object, key) == true;
}

// Anything below 1 means no limit, and fractions are cut: 3.9 gives 3, while 0.5 and 0 give none.
// The finite test must come before the cast, as converting an infinity or NaN to an integer is
// undefined.
std::optional<std::int64_t> length_limit(const json& value) {
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::trunc(value.get<double>()));
}

std::string type_label(std::string_view type) {
    if (type == "approve") {
        return "Aprovar";
    }
    if (type == "reject") {
        return "Rejeitar";
    }
    if (type == "return") {
        return "Devolver";
    }
    if (type == "cancel") {
        return "Cancelar";
    }
    return "Concluir";
}

// Enum entries that are not strings or are blank are dropped. If none remain, the list is empty
// and accepts any value.
ActionFieldRule field_rule(const json& raw) {
    ActionFieldRule rule;
    rule.required = only_true(raw, "required");
    rule.min_length = length_limit(member(raw, "minLength"));
    rule.max_length = length_limit(member(raw, "maxLength"));
    rule.regex = trimmed_of(raw, "regex");
    const json& allowed = member(raw, "enum");
    if (allowed.is_array()) {
        for (const json& value : allowed) {
            if (value.is_string()) {
                if (std::string text = logic::text::trim(value.get<std::string>()); !text.empty()) {
                    rule.allowed.push_back(std::move(text));
                }
            }
        }
    }
    return rule;
}

// An object keyed by field id, or a list of rules naming their field in fieldId, field or id.
std::vector<std::pair<std::string, ActionFieldRule>> field_rules(const json& raw) {
    // A vector rather than a map, so the rules keep their reading order and a field may appear
    // more than once.
    std::vector<std::pair<std::string, ActionFieldRule>> rules;
    const auto add = [&](std::string field, const json& rule) {
        field = logic::text::trim(field);
        if (!field.empty() && rule.is_object()) {
            rules.emplace_back(std::move(field), field_rule(rule));
        }
    };
    if (raw.is_object()) {
        for (const auto& [field, rule] : raw.items()) {
            add(field, rule);
        }
    } else if (raw.is_array()) {
        for (const json& rule : raw) {
            std::string field;
            // The first key with non-blank text wins; if all three are blank, add drops the rule.
            for (const char* key : {"fieldId", "field", "id"}) {
                field = trimmed_of(rule, key);
                if (!field.empty()) {
                    break;
                }
            }
            add(field, rule);
        }
    }
    return rules;
}

// A value as the rules read it: text as is, numbers and booleans as their text, else "".
std::string rule_text(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    if (value.is_number()) {
        return logic::text::number_to_string(value.get<double>());
    }
    return {};
}

// Gives only the first broken rule, in the order required, minimum, maximum, pattern, accepted
// values. Blank text ends the check early: with a minimum of 5, an optional field left empty
// passes, while "abc" is told to have at least 5 characters.
std::optional<std::string> rule_error(const ActionFieldRule& rule, const json* value) {
    const std::string text = value == nullptr ? std::string{} : rule_text(*value);
    if (logic::text::trim(text).empty()) {
        return rule.required ? std::optional<std::string>{"Campo obrigatório."} : std::nullopt;
    }
    // Counts code points, not bytes, so "ação" is 4 characters although it takes 6 bytes in UTF-8.
    // The text is measured untrimmed, so surrounding spaces count.
    const auto characters = static_cast<std::int64_t>(logic::text::code_point_count(text));
    if (rule.min_length && characters < *rule.min_length) {
        return "Informe ao menos " + std::to_string(*rule.min_length) + " caracteres.";
    }
    if (rule.max_length && characters > *rule.max_length) {
        return "Informe no máximo " + std::to_string(*rule.max_length) + " caracteres.";
    }
    if (!rule.regex.empty()) {
        // Tested before matching so that a pattern that cannot be used is reported as a bad rule,
        // not as a bad value.
        if (logic::pattern_error(rule.regex)) {
            return "Regra de validação inválida.";
        }
        if (!logic::pattern_matches(text, rule.regex)) {
            return "Valor fora do formato esperado.";
        }
    }
    if (!rule.allowed.empty() && std::ranges::find(rule.allowed, text) == rule.allowed.end()) {
        return "Valor não aceito.";
    }
    return std::nullopt;
}

}  // namespace

std::vector<StepAction> step_actions(const json& config) {
    std::vector<StepAction> actions;
    const json& list = member(config, "actions");
    if (!list.is_array()) {
        return actions;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& raw = list[i];
        StepAction action;
        action.id = text_of(raw, "id");
        // The position is the one in the config list, so an unnamed second action becomes
        // action_2, and moving it changes its id. An entry that is not an object still yields an
        // action, made of defaults.
        if (logic::text::trim(action.id).empty()) {
            action.id = "action_" + std::to_string(i + 1);
        }
        action.type = text_of(raw, "type");
        if (action.type != "approve" && action.type != "reject" && action.type != "return" &&
            action.type != "cancel") {
            action.type = "complete";
        }
        action.label = text_of(raw, "label");
        // Needs the type already normalised above: an unknown type has become "complete" by now
        // and gets "Concluir".
        if (action.label.empty()) {
            action.label = type_label(action.type);
        }
        action.require_justification = only_true(raw, "requireJustification");
        action.require_checklist = only_true(raw, "requireChecklist");
        action.require_signature = only_true(raw, "requireSignature");
        action.result = member(raw, "result");
        action.return_to_element_id = trimmed_of(raw, "returnToElementId");
        // The second key is read only when the first is missing or blank.
        if (action.return_to_element_id.empty()) {
            action.return_to_element_id = trimmed_of(raw, "returnTargetElementId");
        }
        action.validations = field_rules(member(raw, "validations"));
        actions.push_back(std::move(action));
    }
    return actions;
}

std::vector<StepChecklistItem> step_checklist(const json& config) {
    std::vector<StepChecklistItem> items;
    const json& list = member(config, "checklist");
    if (!list.is_array()) {
        return items;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& raw = list[i];
        StepChecklistItem item;
        item.id = text_of(raw, "id");
        if (logic::text::trim(item.id).empty()) {
            item.id = "chk_" + std::to_string(i + 1);
        }
        item.text = trimmed_of(raw, "text");
        if (item.text.empty()) {
            item.text = trimmed_of(raw, "instruction");
        }
        item.instructions = trimmed_of(raw, "instructions");
        const json& order = member(raw, "order");
        // Zero is a valid order and fractions are cut, so 2.7 gives 2; a negative or non-numeric
        // order falls back to the position, counted from 1.
        item.order =
            order.is_number() && std::isfinite(order.get<double>()) && order.get<double>() >= 0
                ? static_cast<std::int64_t>(std::trunc(order.get<double>()))
                : static_cast<std::int64_t>(i + 1);
        item.required = only_true(raw, "required");
        items.push_back(std::move(item));
    }
    // Stable, so items with equal order stay as the config lists them. Default ids were set before
    // sorting: orders 3, none and 1 become 3, 2 and 1, and the unnamed items come out as chk_3,
    // chk_2, chk_1.
    std::ranges::stable_sort(items, {}, &StepChecklistItem::order);
    return items;
}

json action_rule_errors(const StepAction& action, const json& data) {
    json errors = json::object();
    for (const auto& [field, rule] : action.validations) {
        // Data that is not an object counts as having no fields, so each required rule fails and
        // the optional ones pass.
        const auto value = data.is_object() ? data.find(field) : data.end();
        const std::optional<std::string> error =
            rule_error(rule, data.is_object() && value != data.end() ? &*value : nullptr);
        // With several rules on one field, the message of the first one broken is kept.
        if (error && !errors.contains(field)) {
            errors[field] = *error;
        }
    }
    return errors;
}

json action_json(const StepAction& action) {
    // Keyed by field, so of several rules on the same field the last one is written. Limits,
    // pattern and accepted values appear only when set, whereas "required" is always present.
    json validations = json::object();
    for (const auto& [field, rule] : action.validations) {
        json entry{{"required", rule.required}};
        if (rule.min_length) {
            entry["minLength"] = *rule.min_length;
        }
        if (rule.max_length) {
            entry["maxLength"] = *rule.max_length;
        }
        if (!rule.regex.empty()) {
            entry["regex"] = rule.regex;
        }
        if (!rule.allowed.empty()) {
            entry["enum"] = rule.allowed;
        }
        validations[field] = std::move(entry);
    }
    json answer{{"id", action.id},
                {"type", action.type},
                {"label", action.label},
                {"requireJustification", action.require_justification},
                {"requireChecklist", action.require_checklist},
                {"requireSignature", action.require_signature},
                {"result", action.result},
                {"validations", std::move(validations)}};
    // Left out when blank, unlike "result", which is written even when null.
    if (!action.return_to_element_id.empty()) {
        answer["returnToElementId"] = action.return_to_element_id;
    }
    return answer;
}

}  // namespace requests::tasks
