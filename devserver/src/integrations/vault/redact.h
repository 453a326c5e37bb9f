#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The one redaction of everything the server stores or logs about outside calls: request and
// answer snapshots, error texts, log lines.
namespace integrations::vault {

// What a hidden value reads as: a fixed text, so its length says nothing about the secret.
inline constexpr std::string_view k_mask = "••••••";

// Known secrets shorter than this are not searched for as literals: a one- to three-character
// value occurs by chance in almost any text, so masking it would blank unrelated words, and which
// words went would tell the secret.
inline constexpr std::size_t k_min_literal_secret = 4;

// Whether a key or header name holds secrets: authorization, proxy-authorization, cookie,
// set-cookie, password, passwd, secret, client_secret, token, access_token, refresh_token,
// api_key, apikey, x-api-key, private_key, credential, credentials. Letter case, "-" and "_" do
// not count (Client-Secret, clientSecret and client_secret are the same name).
bool is_secret_key(std::string_view name);

// A copy of `value` where
// - the value under a secret key is the mask, at any depth, inside arrays too;
// - in header lists ({"name": …, "value": …} objects and [name, value] pairs) the value of a
//   secret header is the mask;
// - every string is redacted as text (below), and a number whose digits hold a known secret is
//   the mask.
nlohmann::json redact(const nlohmann::json& value, std::span<const std::string> known_secrets = {});

// A copy of `value` where only the literal copies of known secrets are masked (as redact() finds
// them in texts and numbers); keys and values under secret-looking names are kept. For data a
// person asked for by name, such as a step's mapped outputs, where a field called "token" is the
// data itself while the server's own credentials must still never get in.
nlohmann::json redact_known_secrets(const nlohmann::json& value,
                                    std::span<const std::string> known_secrets);

// A copy of `text` where
// - each known secret (of k_min_literal_secret characters or more) is the mask, as it is, as
//   percent-encoded or JSON-escaped, and any Base64 or Base64url run whose decoded bytes hold one
//   (a Basic credential "user:secret" among them);
// - the value after a secret key and "=" or ":" is the mask: "?token=…" up to the next "&",
//   "Authorization: …" up to the end of the line, "\"password\": \"…\"" up to its closing quote;
// - the credential after "Bearer " or "Basic " is the mask.
std::string redact(std::string_view text, std::span<const std::string> known_secrets = {});

// Texts given as std::string or literals are texts, not JSON strings.
inline std::string redact(const std::string& text,
                          std::span<const std::string> known_secrets = {}) {
    return redact(std::string_view{text}, known_secrets);
}
inline std::string redact(const char* text, std::span<const std::string> known_secrets = {}) {
    return redact(std::string_view{text}, known_secrets);
}

}  // namespace integrations::vault
