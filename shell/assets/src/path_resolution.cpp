/*
 * Turns a request path into the key of an asset that exists. The query and fragment are cut off,
 * the rest is decoded once and checked, and then several candidate names are tried in turn.
 * Overlong, undecodable or rejected paths go straight to the index page, so std::nullopt comes
 * back only when that is absent too.
 */
#include "assets/path_resolution.h"

#include <array>

namespace assets {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Checked after decoding, so escaped forms ("%2e%2e", "%00", "%5c") are caught too.
bool is_dangerous(std::string_view decoded) {
    return decoded.find("..") != std::string_view::npos ||
           decoded.find('\0') != std::string_view::npos ||
           decoded.find('\\') != std::string_view::npos;
}

}  // namespace

// Decodes in a single pass, so "%252e" becomes "%2e" and stays that way. One malformed escape
// fails the whole text.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // The "%" and two digits must remain, or text[i + 2] would be read past the end.
        if (text.size() - i < 3) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<std::string> resolve_asset_path(
    std::string_view request_path, const std::function<bool(std::string_view key)>& exists) {
    const auto probe = [&exists](std::string_view candidate) -> std::optional<std::string> {
        std::string key = "/";
        key += candidate;
        if (exists(key)) {
            return key;
        }
        return std::nullopt;
    };
    constexpr std::string_view fallback = "index.html";

    if (request_path.size() > k_max_request_path) {
        return probe(fallback);
    }
    // Cut before decoding, so an escaped "%3F" stays part of the name.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::optional<std::string> decoded = percent_decode(path);
    if (!decoded || is_dangerous(*decoded)) {
        return probe(fallback);
    }
    std::string_view name = *decoded;
    if (name.empty()) {
        return probe(fallback);
    }
    if (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    const std::string stem{name};
    // For "/about" the keys tried are "/about", "/about.html", "/about/index.html" and
    // "/index.html".
    const std::array<std::string, 4> candidates{stem, stem + ".html", stem + "/index.html",
                                                std::string{fallback}};
    for (const std::string& candidate : candidates) {
        if (auto key = probe(candidate)) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace assets
