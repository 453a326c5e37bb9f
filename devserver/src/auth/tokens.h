#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace auth {

using SigningKey = std::array<unsigned char, 32>;
using TokenHalf = std::array<unsigned char, 16>;

// What a bearer token carries: the session it opens and a random secret whose hash the session
// row keeps, so that neither the session id nor the row alone is enough to rebuild a token.
struct TokenClaims {
    TokenHalf session_id;
    TokenHalf secret;
};

// Tokens read "v1." + base64url(session id ‖ secret) + "." + base64url(HMAC-SHA256).
class TokenSigner {
  public:
    explicit TokenSigner(const SigningKey& key) : m_key(key) {}

    std::string issue(const TokenClaims& claims) const;
    // std::nullopt for anything that is not a token this key signed.
    std::optional<TokenClaims> verify(std::string_view token) const;

  private:
    SigningKey m_key;
};

TokenClaims new_claims();

// The key is made on first start and kept in the database, never in the source.
SigningKey load_or_create_signing_key(db::Connection& connection);

}  // namespace auth
