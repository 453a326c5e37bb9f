/*
 * Turns form, fill rule and step rule rows into the JSON objects of the API's answers, leaving
 * updatedAt out when there is no save time to give.
 */
#include "modelling/forms/json.h"

namespace modelling::forms {

using nlohmann::json;

json form_json(const FormRow& form) {
    // value() supplies an empty list for a key the document lacks, so a document of {} still
    // answers with both lists.
    json answer{{"versionId", form.version_id},
                {"revision", form.revision},
                {"fields", form.document.value("fields", json::array())},
                {"groups", form.document.value("groups", json::array())}};
    if (form.updated_at) {
        answer["updatedAt"] = *form.updated_at;
    }
    return answer;
}

json fill_rules_json(const FillRulesRow& rules) {
    json answer{{"rules", rules.rules}};
    if (rules.updated_at) {
        answer["updatedAt"] = *rules.updated_at;
    }
    return answer;
}

json step_field_rules_json(std::string_view step_id,
                           const std::optional<StepFieldRulesRow>& rules) {
    // With no row to read from, the id in the answer is the one the caller asked for.
    if (!rules) {
        return json{{"stepId", step_id}, {"fields", json::object()}};
    }
    return json{
        {"stepId", rules->step_id}, {"fields", rules->fields}, {"updatedAt", rules->updated_at}};
}

}  // namespace modelling::forms
