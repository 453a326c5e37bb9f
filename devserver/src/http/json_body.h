#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace http {

// Arrays and objects inside one another, at most. Copying, comparing, writing out or walking a
// JSON value recurses once per level, so a small body of 100,000 nested arrays would overflow the
// stack; the deepest documents the page sends (rules inside a form) stay far below this.
inline constexpr std::size_t k_max_body_depth = 256;

// The body as a JSON object; anything else (empty, malformed, not UTF-8, another JSON type,
// nested deeper than k_max_body_depth) is an invalid_body error. Every request body is read here.
nlohmann::json parse_object(std::string_view body);

// Characters of UTF-8 text (code points, not bytes).
std::size_t character_count(std::string_view text);

// Reads the fields of an object body, collecting one message per bad field; finish() raises
// them together. Members that are not read are ignored.
class FieldReader {
  public:
    explicit FieldReader(const nlohmann::json& object) : m_object(&object) {}

    enum class Trim { no, yes };

    // A text of 1 to max_characters characters (after trimming, when asked).
    std::string required_text(const std::string& name, std::size_t max_characters,
                              std::string_view missing_message, Trim trimming = Trim::no);

    void finish() const;

  private:
    void fail(const std::string& name, std::string message);

    const nlohmann::json* m_object;
    nlohmann::json m_errors = nlohmann::json::object();
};

std::string_view trim(std::string_view text);

// What has no place in a name: a code point that ends a C string or a line, or, as a
// bidirectional embedding, override or isolate, reorders the text shown around the name.
bool is_control_character(char32_t point);

enum class LetterOrDigit { required, not_required };

// The one check of every name a person gives a record; each route keeps its own limit. The
// message for a trimmed name that is empty, holds a control character (C0, DEL, C1, a line or
// paragraph separator, or a bidirectional embedding, override or isolate, which would reorder
// the text shown around it), is longer than max_characters code points or, when required, has
// no letter or digit; none when it is good.
std::optional<std::string> name_error(std::string_view name, std::size_t max_characters,
                                      LetterOrDigit letter_or_digit = LetterOrDigit::required);

}  // namespace http
