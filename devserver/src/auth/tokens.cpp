/*
 * Builds and checks bearer tokens. issue joins the two halves of the claims, encodes them and
 * appends a MAC over the text so far; verify returns the claims once the MAC matches. Whether the
 * session exists or is still open is not looked at here.
 */
#include "auth/tokens.h"

#include <sodium.h>

#include <algorithm>

#include "auth/crypto.h"
#include "auth/stored_key.h"

namespace auth {
namespace {

constexpr std::string_view k_prefix = "v1.";
constexpr std::string_view k_key_setting = "token_signing_key";

using Mac = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

Mac sign(const SigningKey& key, std::string_view signed_part) {
    Mac mac{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(
        &state, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    return mac;
}

}  // namespace

std::string TokenSigner::issue(const TokenClaims& claims) const {
    std::array<unsigned char, 32> payload{};
    std::ranges::copy(claims.session_id, payload.begin());
    std::ranges::copy(claims.secret, payload.begin() + claims.session_id.size());
    std::string token{k_prefix};
    token += base64url(payload);
    // Signed before the second dot is added, so the MAC covers the prefix and the encoded payload;
    // verify must cut the text at the same place.
    const Mac mac = sign(m_key, token);
    token += '.';
    token += base64url(mac);
    return token;
}

std::optional<TokenClaims> TokenSigner::verify(std::string_view token) const {
    if (!token.starts_with(k_prefix)) {
        return std::nullopt;
    }
    // The prefix has a dot of its own, so the search starts after it.
    const std::size_t dot = token.find('.', k_prefix.size());
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const auto payload = from_base64url(token.substr(k_prefix.size(), dot - k_prefix.size()));
    const auto mac = from_base64url(token.substr(dot + 1));
    // The sizes must be right before the comparison and the copies below, which read a fixed
    // number of bytes.
    if (!payload || !mac || payload->size() != 32 || mac->size() != Mac{}.size()) {
        return std::nullopt;
    }
    const Mac expected = sign(m_key, token.substr(0, dot));
    if (sodium_memcmp(expected.data(), mac->data(), expected.size()) != 0) {
        return std::nullopt;
    }
    TokenClaims claims{};
    std::copy_n(payload->begin(), claims.session_id.size(), claims.session_id.begin());
    std::copy_n(payload->begin() + claims.session_id.size(), claims.secret.size(),
                claims.secret.begin());
    return claims;
}

TokenClaims new_claims() {
    TokenClaims claims{};
    random_bytes(claims.session_id);
    random_bytes(claims.secret);
    return claims;
}

// Opens a transaction of its own, so it must not be called inside another one: SQLite does not
// nest BEGIN.
SigningKey load_or_create_signing_key(db::Connection& connection) {
    return load_or_create_stored_key<std::tuple_size_v<SigningKey>>(connection, k_key_setting,
                                                                    "token signing key");
}

}  // namespace auth
