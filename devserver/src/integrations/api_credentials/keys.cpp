/*
 * Makes and reads the bearer tokens of API credentials and maps scopes to and from their names.
 * generate_key turns random bytes into text and hashes the secret's raw bytes; parse_key undoes
 * that layout and hashes the decoded bytes, so the same key gives the same hash on both sides.
 * Both depend on the marker, the prefix length and the alphabet, so a change to one of these also
 * affects which existing keys can still be read.
 */
#include "integrations/api_credentials/keys.h"

#include <algorithm>
#include <span>

namespace integrations::api_credentials {
namespace {

// A character's position is its five-bit value, so the order matters: 'a' is 0, 'z' is 25, '2' is
// 26 and '7' is 31.
constexpr std::string_view k_base32 = "abcdefghijklmnopqrstuvwxyz234567";

// Five bytes make exactly eight base32 characters.
std::string base32_of_five(const std::array<unsigned char, 5>& bytes) {
    std::uint64_t bits = 0;
    for (const unsigned char byte : bytes) {
        bits = (bits << 8U) | byte;
    }
    // Filled from the end, lowest five bits last. Bytes 0, 0, 0, 0, 33 make the number 33: i = 0
    // takes 33 & 31 = 1, 'b'; i = 1 takes 33 >> 5 = 1, 'b'; the rest are 'a', giving "aaaaaabb".
    std::string text(k_prefix_length, 'a');
    for (std::size_t i = 0; i < k_prefix_length; ++i) {
        text[k_prefix_length - 1 - i] = k_base32[(bits >> (5U * i)) & 31U];
    }
    return text;
}

}  // namespace

std::string_view scope_name(Scope scope) {
    switch (scope) {
        case Scope::requests_read:
            return "requests:read";
        case Scope::requests_write:
            return "requests:write";
        case Scope::tasks_read:
            return "tasks:read";
        case Scope::tasks_execute:
            return "tasks:execute";
    }
    return "requests:read";
}

// Compares through scope_name, exactly and with case, so a new scope has to be in k_scopes too or
// its name will not parse.
std::optional<Scope> parse_scope(std::string_view name) {
    for (const Scope scope : k_scopes) {
        if (scope_name(scope) == name) {
            return scope;
        }
    }
    return std::nullopt;
}

std::string NewKey::token() const {
    return std::string{k_key_marker} + prefix + "." + secret;
}

NewKey generate_key() {
    std::array<unsigned char, 5> prefix_bytes{};
    auth::random_bytes(prefix_bytes);
    std::array<unsigned char, k_secret_bytes> secret_bytes{};
    auth::random_bytes(secret_bytes);
    return NewKey{base32_of_five(prefix_bytes),
                  auth::base64url(std::span<const unsigned char>{secret_bytes}),
                  auth::sha256(std::span<const unsigned char>{secret_bytes})};
}

bool looks_like_key(std::string_view token) {
    return token.starts_with(k_key_marker);
}

std::optional<PresentedKey> parse_key(std::string_view token) {
    if (!looks_like_key(token)) {
        return std::nullopt;
    }
    token.remove_prefix(k_key_marker.size());
    // The length test comes first because index 8 exists only in a text of at least nine
    // characters.
    if (token.size() <= k_prefix_length || token[k_prefix_length] != '.') {
        return std::nullopt;
    }
    const std::string_view prefix = token.substr(0, k_prefix_length);
    // Upper-case letters fail here as well; a prefix is not folded to lower case.
    if (!std::ranges::all_of(prefix,
                             [](char c) { return k_base32.find(c) != std::string_view::npos; })) {
        return std::nullopt;
    }
    const std::optional<std::vector<unsigned char>> secret =
        auth::from_base64url(token.substr(k_prefix_length + 1));
    // Only the canonical spelling: unused trailing bits must be zero, so no second text of the
    // same secret is accepted.
    if (!secret || secret->size() != k_secret_bytes ||
        auth::base64url(std::span<const unsigned char>{*secret}) !=
            token.substr(k_prefix_length + 1)) {
        return std::nullopt;
    }
    return PresentedKey{std::string{prefix}, auth::sha256(std::span<const unsigned char>{*secret})};
}

}  // namespace integrations::api_credentials
