#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/authenticator.h"
#include "auth/crypto.h"

// The keys of API credentials and the scopes they carry.
namespace integrations::api_credentials {

// What every key starts with; a bearer token with it is a key, never a session.
inline constexpr std::string_view k_key_marker = auth::k_api_key_marker;
// The prefix: 8 characters of lower-case RFC 4648 base32 (40 random bits), unique among keys.
inline constexpr std::size_t k_prefix_length = 8;
// The secret: 32 random bytes as unpadded base64url (43 characters).
inline constexpr std::size_t k_secret_bytes = 32;

enum class Scope { requests_read, requests_write, tasks_read, tasks_execute };

inline constexpr std::array<Scope, 4> k_scopes{Scope::requests_read, Scope::requests_write,
                                               Scope::tasks_read, Scope::tasks_execute};

std::string_view scope_name(Scope scope);
std::optional<Scope> parse_scope(std::string_view name);

// A key as it is handed out once: its public prefix, its secret and the whole bearer token.
struct NewKey {
    std::string prefix;
    std::string secret;
    auth::Sha256 secret_hash;
    std::string token() const;
};

NewKey generate_key();

// A bearer token read as a key: the prefix and the hash of the secret's bytes.
struct PresentedKey {
    std::string prefix;
    auth::Sha256 secret_hash;
};

bool looks_like_key(std::string_view token);
// std::nullopt for anything that is not exactly marker, prefix, ".", secret.
std::optional<PresentedKey> parse_key(std::string_view token);

}  // namespace integrations::api_credentials
