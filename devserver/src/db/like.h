#pragma once

#include <optional>
#include <string>

namespace db {

// The search text as a LIKE pattern that matches it anywhere, its own %, _ and \ taken literally
// (the query says ESCAPE '\'); none for no text, which the queries read as "no filter".
std::optional<std::string> like_anywhere(const std::optional<std::string>& text);

}  // namespace db
