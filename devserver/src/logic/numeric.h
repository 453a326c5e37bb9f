#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading numbers and money out of form values.
namespace logic {

using nlohmann::json;

// null/absent, blank text, and lists or objects without elements; 0 and false are values.
bool is_empty_value(const json& value);

// The number a field value stands for under its field type, or none.
std::optional<double> parse_numeric(const json& value, std::string_view field_type);

// Typed money text shown as Brazilian reais ("1.234,56"); no digits give "".
std::string format_money_input(std::string_view typed);
// The digits of a text read as cents (no digits: 0).
double parse_money_input(std::string_view typed);
// A stored amount rounded to whole cents and shown without its sign.
std::string format_money_amount(double amount);

}  // namespace logic
