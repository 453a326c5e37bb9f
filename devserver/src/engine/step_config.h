#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// How the engine reads the parts of an element's config that several kinds share: failure
// handling and the input and output mappings. Values read as the page writes them.
namespace engine {

using nlohmann::json;

enum class OnError { fail, retry, error_path };

// `fail`, `retry` or `error_path`; anything else is `fail`.
OnError on_error(const json& config);
// For `retry`: 1 to 20 (above reads as 20; below 1 or not a number as 3).
int max_attempts(const json& config);
// errorConnectionId, else the legacy errorPath; "" when neither is a non-empty text.
std::string error_connection_id(const json& config);
// failRequest when it is a boolean, else true.
bool fails_request(const json& config);

// A mapping as pairs (key, source): an object's members, or a list of {to, from} (key `to`).
// Blank keys are dropped.
std::vector<std::pair<std::string, json>> mapping_pairs(const json& mapping);

// The value of a mapping source over the data: a text that is exactly a key of the data reads
// that value; a text that starts with "{" or "[" and parses as JSON, or a JSON object or list, is
// a rule evaluated on the data; any other value is itself. Rules past their limits throw
// logic::RuleNotEvaluated.
json source_value(const json& source, const json& data);

// The value in the form it is stored: absent becomes null and so does a number that is not
// finite, at any depth (JSON has neither).
json storable(json value);

// A message correlation value as the text it is matched by: a text as it is, a number or a
// boolean as the rules print it, null as "", lists and objects as their JSON.
std::string correlation_text(const json& value);

// The text of a member that is a string, trimmed of blanks; "" otherwise.
std::string trimmed_text(const json& object, std::string_view key);

}  // namespace engine
