#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The output schemas agents declare: an object whose properties each name only a type.
//   { "type": "object", "properties": { name: { "type": T } }, "required": [names],
//     "additionalProperties": false }
// T is string, number, integer, boolean, object, array or null.
namespace integrations::ai {

// Why a schema is not of that form, in Portuguese; none when it is.
std::optional<std::string> schema_definition_error(const nlohmann::json& schema);

// Why an answer does not satisfy a schema of that form (not an object, a property of another
// type, a required one missing, one the schema does not declare); none when it does.
std::optional<std::string> answer_error(const nlohmann::json& schema, const nlohmann::json& answer);

}  // namespace integrations::ai
