#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace assets {

// Longer request paths are treated as hostile and only ever get the page.
inline constexpr std::size_t k_max_request_path = 2048;

// Decodes %XX escapes; a "%" not followed by two hexadecimal digits makes the whole text invalid.
std::optional<std::string> percent_decode(std::string_view text);

// Maps a request path to a table key (with its leading "/"). Tries P, P.html, P/index.html and
// then index.html, so client-side routes get the page. Paths with "..", NUL, backslashes or bad
// escapes only ever get index.html. std::nullopt only when the table has no index.html.
std::optional<std::string> resolve_asset_path(
    std::string_view request_path, const std::function<bool(std::string_view key)>& exists);

}  // namespace assets
