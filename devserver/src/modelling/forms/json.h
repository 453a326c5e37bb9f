#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "modelling/forms/repository.h"

namespace modelling::forms {

// { versionId, revision, fields, groups, updatedAt? }
nlohmann::json form_json(const FormRow& form);

// { rules, updatedAt? }
nlohmann::json fill_rules_json(const FillRulesRow& rules);

// { stepId, fields, updatedAt }, or { stepId, fields: {} } when the step has no states stored.
nlohmann::json step_field_rules_json(std::string_view step_id,
                                     const std::optional<StepFieldRulesRow>& rules);

}  // namespace modelling::forms
