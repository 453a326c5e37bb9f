#include "http/json_body.h"

#include "http/errors.h"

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
            ++count;
        }
    }
    return count;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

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
    m_errors[name] = std::move(message);
}

void FieldReader::finish() const {
    if (!m_errors.empty()) {
        throw invalid_fields(m_errors);
    }
}

}  // namespace http
