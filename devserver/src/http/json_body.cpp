/*
 * Turns request bodies into JSON objects and checks the texts inside them. Nesting is measured on
 * the raw text before parsing, so a body that is too deep never becomes a value. FieldReader
 * records a message for each bad field and goes on, which lets a caller read every field and then
 * call finish() to raise all the messages at once. Name checks decode UTF-8 into code points,
 * because their rules concern characters and not bytes.
 */
#include "http/json_body.h"

#include <algorithm>
#include <vector>

#include "http/errors.h"
#include "logic/text.h"

namespace http {
namespace {

// Counts brackets outside strings, before any value is built: the parser itself keeps its own
// stack, but the value it would build is what recurses.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // an escaped character never ends the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 1, "[[1]]" is refused at its second bracket, where depth reaches 2.
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json parse_object(std::string_view body) {
    if (nested_deeper_than(body, k_max_body_depth)) {
        throw invalid_body();
    }
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // one check below covers bad syntax and wrong types alike.
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object()) {
        throw invalid_body();
    }
    return value;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Every byte but a continuation byte (10xxxxxx) starts a character.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            // "é" is the bytes C3 A9: C3 is counted and A9 is not, giving 1.
            ++count;
        }
    }
    return count;
}

std::string_view trim(std::string_view text) {
    return logic::text::trim_blanks(text);
}

namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence counts as itself.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t point = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            point = lead & 0x07U;
        } else if (lead >= 0xE0) {
            length = 3;
            point = lead & 0x0FU;
        } else if (lead >= 0xC0) {
            length = 2;
            point = lead & 0x1FU;
        }
        if (length > 1 && i + length <= text.size()) {
            for (std::size_t k = 1; k < length; ++k) {
                // Each following byte adds its low six bits. For C3 A9 the lead gives 3, and (3 <<
                // 6) | 0x29 is 0xE9, "é".
                point = (point << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
            }
        } else {
            // A sequence cut off by the end of the text is not read past it: the lead stands alone
            // and the scan moves on by one byte.
            length = 1;
            point = lead;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Letters and digits once diacritics are set aside: ASCII, the accented Latin letters and any
// letter of another script (everything from U+0100 that is not punctuation or a symbol block).
bool is_letter_or_digit(char32_t point) {
    if ((point >= U'a' && point <= U'z') || (point >= U'A' && point <= U'Z') ||
        (point >= U'0' && point <= U'9')) {
        return true;
    }
    if (point >= 0xC0 && point <= 0xFF) {
        // The multiplication and division signs sit among the accented letters of this range.
        return point != 0xD7 && point != 0xF7;
    }
    if (point >= 0x100 && point <= 0x1FFF) {
        return !(point >= 0x300 && point <= 0x36F);  // combining marks alone are no letter
    }
    // Leaves out the punctuation and symbols below U+3040, variation selectors and the emoji
    // blocks, so a name made only of emoji from those blocks has no letter.
    return point >= 0x3040 && !(point >= 0xFE00 && point <= 0xFE0F) &&
           !(point >= 0x1F000 && point <= 0x1FFFF);
}

}  // namespace

bool is_control_character(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::optional<std::string> name_error(std::string_view name, std::size_t max_characters,
                                      LetterOrDigit letter_or_digit) {
    if (name.empty()) {
        return "Informe o nome.";
    }
    // The checks run in order and only the first broken rule is reported.
    const std::vector<char32_t> points = code_points(name);
    if (std::ranges::any_of(points, is_control_character)) {
        return "O nome não pode conter caracteres de controle.";
    }
    if (points.size() > max_characters) {
        return "O nome deve ter no máximo " + std::to_string(max_characters) + " caracteres.";
    }
    if (letter_or_digit == LetterOrDigit::required &&
        std::ranges::none_of(points, is_letter_or_digit)) {
        return "O nome deve conter letras ou números.";
    }
    return std::nullopt;
}

// A bad field yields an empty string and a recorded message, so the result must not be used until
// finish() has returned.
std::string FieldReader::required_text(const std::string& name, std::size_t max_characters,
                                       std::string_view missing_message, Trim trimming) {
    const auto it = m_object->find(name);
    if (it == m_object->end() || it->is_null()) {
        fail(name, std::string{missing_message});
        return {};
    }
    if (!it->is_string()) {
        fail(name, "Informe um texto.");
        return {};
    }
    const std::string& raw = it->get_ref<const std::string&>();
    // The view points into the JSON object; the return below copies it out. Without trimming, a
    // text of blanks alone counts as present.
    const std::string_view value = trimming == Trim::yes ? trim(raw) : std::string_view{raw};
    if (value.empty()) {
        fail(name, std::string{missing_message});
        return {};
    }
    if (character_count(value) > max_characters) {
        fail(name, "Use no máximo " + std::to_string(max_characters) + " caracteres.");
        return {};
    }
    return std::string{value};
}

void FieldReader::fail(const std::string& name, std::string message) {
    // A later message for the same field replaces the earlier one.
    m_errors[name] = std::move(message);
}

void FieldReader::finish() const {
    if (!m_errors.empty()) {
        throw invalid_fields(m_errors);
    }
}

}  // namespace http
