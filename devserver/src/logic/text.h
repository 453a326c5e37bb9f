#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers that reproduce how the page's JavaScript treats strings and numbers.
namespace logic::text {

// Number#toString: shortest round-trip digits, exponent form outside 1e-7..1e21.
std::string number_to_string(double value);
// The same digits, never in exponent form ("0.0000001").
std::string number_to_plain_string(double value);

// A trimmed decimal literal (sign, digits, point, exponent); empty is 0. Hexadecimal
// and "Infinity" are not numbers here, unlike JavaScript's Number().
double string_to_number(std::string_view text);

// String#trim: ASCII blanks plus the Unicode space separators and line terminators.
std::string trim(std::string_view text);

// Without the ASCII blanks (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim_blanks(std::string_view text);

// Whether any code point is one that String#trim would remove.
bool contains_space(std::string_view text);

// Length in Unicode code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);

// UTF-16 code units, as JavaScript counts string length.
std::u16string to_utf16(std::string_view text);
std::size_t utf16_length(std::string_view text);
std::string from_utf16(std::u16string_view text);

// Code-unit order of two UTF-8 texts: negative, zero or positive.
int compare_utf16(std::string_view left, std::string_view right);

}  // namespace logic::text
