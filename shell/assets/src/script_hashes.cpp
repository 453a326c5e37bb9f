/*
 * Scans HTML just closely enough to find the inline scripts, counts nonce placeholders, and turns
 * bytes into hash sources for a policy. inline_scripts goes from one "<" to the next: tag_at
 * recognises a script, read_start_tag finds where its tag ends and whether it has a src, and
 * find_end_tag bounds its text. The views returned point into the HTML, which must outlive them.
 */
#include "assets/script_hashes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>

namespace assets {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// pos must not exceed text.size(), or the unsigned subtraction wraps. Callers in this file pass a
// position just after a match, which is at most the size.
bool starts_with_ignoring_case(std::string_view text, std::size_t pos, std::string_view prefix) {
    return text.size() - pos >= prefix.size() &&
           std::ranges::equal(text.substr(pos, prefix.size()), prefix, {}, lower, lower);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A tag name ends at whitespace, "/" or ">" (so "<scripts>" is not a script).
bool tag_at(std::string_view html, std::size_t pos, std::string_view tag) {
    if (!starts_with_ignoring_case(html, pos, tag)) {
        return false;
    }
    const std::size_t after = pos + tag.size();
    return after < html.size() &&
           (is_space(html[after]) || html[after] == '/' || html[after] == '>');
}

struct StartTag {
    std::size_t end;  // one past ">"
    bool has_src;
};

// Reads attributes from just after "<script" up to the closing ">", honouring quoted values.
std::optional<StartTag> read_start_tag(std::string_view html, std::size_t pos) {
    bool has_src = false;
    while (pos < html.size()) {
        const char c = html[pos];
        if (c == '>') {
            return StartTag{pos + 1, has_src};
        }
        // A "/" between attributes counts as a separator, as in "<script/src=x>".
        if (is_space(c) || c == '/') {
            ++pos;
            continue;
        }
        const std::size_t name_start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
               html[pos] != '=') {
            ++pos;
        }
        const std::string_view name = html.substr(name_start, pos - name_start);
        // The length check makes this an exact match, so "srcset" and "data-src" do not count.
        has_src = has_src || (name.size() == 3 && starts_with_ignoring_case(name, 0, "src"));
        while (pos < html.size() && is_space(html[pos])) {
            ++pos;
        }
        // An attribute without a value, such as "async". pos already stands at whatever follows
        // it, which the next round reads.
        if (pos >= html.size() || html[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < html.size() && is_space(html[pos])) {
            ++pos;
        }
        if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
            // The search runs to the matching quote, so a ">" inside the value does not end the
            // tag.
            const std::size_t close = html.find(html[pos], pos + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            pos = close + 1;
        } else {
            // A "/" does not end an unquoted value: src=/js/app.js is a single value.
            while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') {
                ++pos;
            }
        }
    }
    return std::nullopt;
}

// Position of the "</script" that ends the element's text, or npos.
std::size_t find_end_tag(std::string_view html, std::size_t pos) {
    while ((pos = html.find("</", pos)) != std::string_view::npos) {
        if (tag_at(html, pos + 2, "script")) {
            return pos;
        }
        pos += 2;
    }
    return std::string_view::npos;
}

}  // namespace

std::string sha256_source(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
    // Sized for the largest digest OpenSSL can produce. SHA-256 fills 32 bytes, which become 44
    // characters.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    const int length =
        EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
    std::string source = "'sha256-";
    source.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
    source += '\'';
    return source;
}

// Stops at an unclosed comment, start tag or script element and returns the scripts found up to
// there. Their text is not trimmed, because the hash has to cover the whitespace too.
std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.compare(pos, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", pos + 4);
            if (close == std::string_view::npos) {
                break;
            }
            pos = close + 3;
            continue;
        }
        if (!tag_at(html, pos + 1, "script")) {
            ++pos;
            continue;
        }
        // Skips the "<" and the six letters of "script".
        const std::optional<StartTag> tag = read_start_tag(html, pos + 1 + 6);
        if (!tag) {
            break;
        }
        const std::size_t end = find_end_tag(html, tag->end);
        if (end == std::string_view::npos) {
            break;
        }
        // Elements with a src are walked through as well, so that a "<!--" or "<script" in their
        // text is not taken for markup.
        if (!tag->has_src) {
            scripts.push_back(html.substr(tag->end, end - tag->end));
        }
        pos = end + 2;
    }
    return scripts;
}

std::size_t count_placeholders(std::string_view html, std::string_view placeholder) {
    // An empty placeholder would match without advancing, and the loop below would not end.
    if (placeholder.empty()) {
        return 0;
    }
    std::size_t count = 0;
    // Counts matches that do not overlap, which is how fill_placeholders in the asset host
    // replaces them.
    for (std::size_t pos = html.find(placeholder); pos != std::string_view::npos;
         pos = html.find(placeholder, pos + placeholder.size())) {
        ++count;
    }
    return count;
}

}  // namespace assets
