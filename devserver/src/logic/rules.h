#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// The condition language of forms and flows: one-key JSON objects whose key is the operator.
namespace logic {

using nlohmann::json;

// Rules, and values turned into text, nested deeper than this are refused rather than
// risking the stack.
inline constexpr int max_rule_depth = 100;

class RuleTooDeep : public std::runtime_error {
  public:
    RuleTooDeep() : std::runtime_error("rule nested too deeply") {}
};

// An absent value (JavaScript's undefined) is a discarded json; NaN is a float NaN.
json absent();
bool is_absent(const json& value);

// Never fails: a rule nested too deeply evaluates to null (a false condition). As on the
// page, a list result can hold absent elements (`map` over missing keys); a caller that
// sends a result on must turn them into null first.
json evaluate(const json& rule, const json& data);
bool evaluate_condition(const json& rule, const json& data);
// The same, but a rule nested too deeply throws RuleTooDeep, for callers that report it.
json evaluate_or_throw(const json& rule, const json& data);

bool truthy(const json& value);
double to_number(const json& value);
// Text as the page would print it; null and absent give "". Throws RuleTooDeep for lists
// nested too deeply.
std::string to_text(const json& value);
bool loose_equals(const json& left, const json& right);
json lookup_path(const json& data, const json& path, const json& fallback);

// A number as a json: integral values become integers so they print without ".0".
json make_number(double value);

}  // namespace logic
