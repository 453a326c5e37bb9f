/*
 * Turns text and JSON values of form fields into numbers, and amounts into Brazilian money text.
 * The money functions share two steps: digits_of drops everything but ASCII digits, and
 * format_cents lays those digits out as cents. parse_numeric treats "money" text differently from
 * other text, because a stored plain decimal and a typed amount follow different conventions.
 * Nothing here keeps state.
 */
#include "logic/numeric.h"

#include <cmath>
#include <cstdlib>

#include "logic/text.h"

namespace logic {
namespace {

std::string digits_of(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    return digits;
}

// Accepts an optional minus, at least one digit and, after a point, at least one more digit:
// "-12.5" passes, while ".5", "5." and "1,5" do not.
bool is_plain_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        ++i;
    }
    const std::size_t integer_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    if (i == integer_start) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fraction_start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        if (i == fraction_start) {
            return false;
        }
    }
    return i == s.size();
}

// Groups the digits of a whole number of cents as "1.234,56".
std::string format_cents(std::string digits) {
    const auto first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "" : digits.substr(first);
    // Padding to three digits leaves one digit for the whole part, so "5" becomes "005" and prints
    // as "0,05"; no digits at all print as "0,00".
    while (digits.size() < 3) {
        digits.insert(digits.begin(), '0');
    }
    const std::string cents = digits.substr(digits.size() - 2);
    const std::string whole = digits.substr(0, digits.size() - 2);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Counts from the right: for "1234567" points fall where 6 and 3 digits remain, giving
        // "1.234.567".
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            grouped.push_back('.');
        }
        grouped.push_back(whole[i]);
    }
    return grouped + "," + cents;
}

}  // namespace

bool is_empty_value(const json& value) {
    if (value.is_null() || value.is_discarded()) {
        return true;
    }
    if (value.is_string()) {
        return text::trim(value.get_ref<const std::string&>()).empty();
    }
    if (value.is_array() || value.is_object()) {
        return value.empty();
    }
    return false;
}

std::optional<double> parse_numeric(const json& value, std::string_view field_type) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string trimmed = text::trim(value.get_ref<const std::string&>());
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (field_type == "money") {
        // The plain form must be tried first: "1234.5" means 1234.5, while "1.234,56" fails the
        // test and is read as 123456 cents, 1234.56.
        if (is_plain_decimal(trimmed)) {
            return text::string_to_number(trimmed);
        }
        const std::string digits = digits_of(trimmed);
        if (digits.empty()) {
            return std::nullopt;
        }
        return std::strtod(digits.c_str(), nullptr) / 100;
    }
    const auto comma = trimmed.find(',');
    if (comma != std::string::npos) {
        trimmed[comma] = '.';
    }
    const double number = text::string_to_number(trimmed);
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::string format_money_input(std::string_view typed) {
    std::string digits = digits_of(typed);
    if (digits.empty()) {
        return "";
    }
    if (digits.size() > 15) {
        // Fifteen digits stay below 2^53, so the amount in cents is still exact as a double.
        // Digits beyond the fifteenth are dropped.
        digits.resize(15);
    }
    return format_cents(digits);
}

double parse_money_input(std::string_view typed) {
    const std::string digits = digits_of(typed);
    return digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr) / 100;
}

std::string format_money_amount(double amount) {
    if (!std::isfinite(amount)) {
        return format_cents("0");
    }
    // Math.round semantics: halves go up, also for negative amounts.
    const double cents = std::fabs(std::floor(amount * 100 + 0.5));
    // The floor sends 0.125 to 13 cents and -0.125 to -12, so they print as "0,13" and "0,12".
    return format_cents(text::number_to_string(cents));
}

}  // namespace logic
