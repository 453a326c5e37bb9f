#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/expressions.h"

// The verdict on a version's flow and form before it is published: blocking issues stop the
// publication, warnings do not. Pure functions over the stored documents.
namespace logic {

enum class Severity { blocking, warning };

struct FlowIssue {
    Severity severity;
    std::string element_id;  // "" when the issue concerns the whole flow
    std::string code;
    std::string message;
    std::string fix;
};

struct FlowValidation {
    std::vector<FlowIssue> blocking;
    std::vector<FlowIssue> warnings;
};

// The ids of the form's top-level fields (what conditions can read).
FieldIds form_field_ids(const nlohmann::json& form);

// Checks a flow document ({ elements, connections }) against its form ({ fields, … }). Values of
// the wrong type read as the page reads them (a missing list is empty, a non-text id is ""). Runs
// in time linear in the size of both documents.
FlowValidation validate_flow(const nlohmann::json& flow, const nlohmann::json& form);

// { blocking: [ { elementId, code, severity, message, fix } ], warnings: [ … ] }
nlohmann::json validation_json(const FlowValidation& validation);

}  // namespace logic
