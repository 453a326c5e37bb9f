/*
 * Picks a content type from the file extension, ignoring ASCII case, and falls back to
 * application/octet-stream.
 */
#include "assets/mime.h"

#include <algorithm>
#include <array>
#include <utility>

namespace assets {
namespace {

// Folds only A to Z, so the locale has no influence.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> k_types{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ttf", "font/ttf"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
    // The directories are cut off first, so a dot in one is not taken for an extension:
    // "/v1.js/readme" has none, while "/v1/Page.HTML" gives text/html.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        for (const auto& [known, type] : k_types) {
            if (equals_ignoring_case(extension, known)) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace assets
