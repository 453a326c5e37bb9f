/*
 * Converts between numbers and text the way JavaScript does, and handles UTF-8 in terms of code
 * points and UTF-16 units. Trimming, counting and conversion to UTF-16 step through their input
 * with one shared decoder, which moves at least one byte per call, so their loops end on malformed
 * bytes too. Both number printers split a finite value into digits and a point position, then lay
 * those out. Nothing here keeps state between calls.
 */
#include "logic/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace logic::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `pos`, advancing it; malformed bytes decode as U+FFFD.
char32_t decode(std::string_view text, std::size_t& pos) {
    // The caller guarantees pos < text.size(). The cast matters because plain char may be signed,
    // and bytes from 0x80 up would then compare as negative.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++pos;
        return replacement;
    }
    // A sequence cut off by the end of the text costs one byte, not the rest: E2 82 alone gives
    // two U+FFFD.
    if (pos + length > text.size()) {
        ++pos;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        // Only the lead byte is skipped, so in E2 41 the "A" is still read by the next call.
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return replacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    pos += length;
    return value;
}

// Appends to out, choosing one to four bytes by the size of the code point. Surrogates are not
// filtered here, so from_utf16 replaces lone ones first.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_js_space(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Must accept the whole string, because string_to_number relies on it to keep out forms strtod
// would take, such as "0x10", "inf" or "12abc".
bool is_decimal_literal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0) {
            return false;
        }
    }
    return i == s.size();
}

}  // namespace

namespace {

// Shortest round-trip digits of |value| and the position of the decimal point after them.
void shortest_digits(double value, std::string& digits, int& point) {
    // Ample room: the shortest form needs at most 17 digits, a point and an exponent such as
    // e-308.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(value), std::chars_format::scientific);
    const std::string scientific(buffer.data(), result.ptr);
    // Needs a finite value, since "inf" and "nan" contain no 'e' to find.
    const auto e = scientific.find('e');
    digits.clear();
    for (std::size_t i = 0; i < e; ++i) {
        if (scientific[i] != '.') {
            digits.push_back(scientific[i]);
        }
    }
    // The exponent counts from after the first digit, hence the + 1: 1234.5 prints as 1.2345e+03,
    // giving digits "12345" and point 4; 0.00012 gives "12" and -3.
    point = std::atoi(scientific.c_str() + e + 1) + 1;
}

// Pads with zeros on the right ("12", 4 gives 1200), splits the digits ("12345", 4 gives 1234.5)
// or pads after "0." ("12", -3 gives 0.00012).
std::string fixed_notation(const std::string& digits, int point) {
    const int k = static_cast<int>(digits.size());
    std::string out;
    if (point >= k) {
        out = digits;
        out.append(static_cast<std::size_t>(point - k), '0');
    } else if (point > 0) {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    } else {
        out = "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    return out;
}

std::string non_finite(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value > 0 ? "Infinity" : "-Infinity";
}

}  // namespace

std::string number_to_string(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    // Negative zero compares equal too, so it prints without a sign.
    if (value == 0) {
        return "0";
    }
    std::string digits;
    int n = 0;
    shortest_digits(value, digits, n);
    const std::string sign = value < 0 ? "-" : "";
    // JavaScript's bounds for plain notation: 1e-6 has n = -5 and prints as 0.000001, 1e-7 has n =
    // -6 and keeps its exponent; 1e21 has n = 22 and does as well.
    if (-6 < n && n <= 21) {
        return sign + fixed_notation(digits, n);
    }
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? "+" : "-";
    out += std::to_string(std::abs(n - 1));
    return out;
}

// Never uses an exponent, so 1e21 becomes a 1 with 21 zeros and very large values run to hundreds
// of digits.
std::string number_to_plain_string(double value) {
    if (!std::isfinite(value)) {
        return non_finite(value);
    }
    if (value == 0) {
        return "0";
    }
    std::string digits;
    int point = 0;
    shortest_digits(value, digits, point);
    return (value < 0 ? "-" : "") + fixed_notation(digits, point);
}

double string_to_number(std::string_view text) {
    const std::string s = trim(text);
    // Blank text counts as zero, as in JavaScript, whereas text that is not a number gives NaN.
    if (s.empty()) {
        return 0;
    }
    if (!is_decimal_literal(s)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::strtod(s.c_str(), nullptr);
}

// Strips ASCII blanks only, unlike trim. The result points into the caller's text and must not
// outlive it.
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t next = begin;
        if (!is_js_space(decode(text, next))) {
            break;
        }
        begin = next;
    }
    // Walk back over whole code points: find the start of the last one each time.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t probe = start;
        const char32_t cp = decode(text, probe);
        // The decoded character must end exactly at end. In "a", space, stray byte 0x80, the walk
        // back lands on the space, which decodes one byte short; without this test both would be
        // cut.
        if (probe != end || !is_js_space(cp)) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

bool contains_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_js_space(decode(text, pos))) {
            return true;
        }
    }
    return false;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        decode(text, pos);
    }
    return count;
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no code point takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = decode(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, whose upper and lower ten bits give D83D and DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Equals to_utf16(text).size() without building the string.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        units += decode(text, pos) >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            encode(
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00),
                out);
            // The low surrogate was consumed with the high one; otherwise it would be written
            // again as U+FFFD.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate cannot be written in UTF-8.
            encode(replacement, out);
        } else {
            encode(unit, out);
        }
    }
    return out;
}

// Orders by UTF-16 units, as JavaScript compares strings: U+1F600 starts with D83D and so sorts
// before U+FF01, though its UTF-8 bytes sort after. Only the sign of the result carries meaning.
int compare_utf16(std::string_view left, std::string_view right) {
    const auto a = to_utf16(left);
    const auto b = to_utf16(right);
    return a.compare(b);
}

}  // namespace logic::text
