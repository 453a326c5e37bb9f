#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/identity.h"
#include "auth/session_repository.h"
#include "auth/tokens.h"
#include "db/clock.h"
#include "db/database.h"

namespace auth {

inline constexpr std::size_t k_max_token_length = 512;
// What API credential keys start with; such bearer tokens are refused as sessions.
inline constexpr std::string_view k_api_key_marker = "vbpms_";

// The token of an "Authorization: Bearer <token>" header (scheme case-insensitive).
std::optional<std::string_view> bearer_token(std::string_view authorization);

class Authenticator {
  public:
    Authenticator(db::Database& database, const SigningKey& key, db::TimeSource clock)
        : m_database(&database), m_signer(key), m_clock(std::move(clock)) {}

    // std::nullopt for a missing or malformed header, a token this server did not sign, and a
    // revoked, expired or unknown session, an inactive user or a membership that is gone.
    std::optional<Principal> authenticate(std::string_view authorization) const;

    // Stores a new session and returns its bearer token.
    std::string open_session(db::Connection& connection, const NewSession& session) const;

  private:
    db::Database* m_database;
    TokenSigner m_signer;
    db::TimeSource m_clock;
};

}  // namespace auth
