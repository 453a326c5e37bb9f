/*
 * Puts a backslash before each wildcard or backslash and a percent sign at both ends, so 50%
 * becomes %50\%%.
 */
#include "db/like.h"

namespace db {

std::optional<std::string> like_anywhere(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string pattern = "%";
    for (const char c : *text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace db
