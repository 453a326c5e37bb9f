/*
 * Turns an Authorization header into the calling Principal, and opens the sessions such headers
 * refer to. A token must pass three stages: its shape, its signature, then the stored session with
 * its user and membership. The database lookups share one read, and a separate write follows when
 * the last-seen time is stale. Nothing here throws for a refused caller; each refusal is
 * std::nullopt, without a reason.
 */
#include "auth/authenticator.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "auth/crypto.h"
#include "db/clock.h"
#include "identity/identity_repository.h"

namespace auth {
namespace {

// The least age of a last-seen time before authenticate writes it again.
constexpr auto k_touch_interval = std::chrono::seconds(60);

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

std::optional<std::string_view> bearer_token(std::string_view authorization) {
    constexpr std::string_view scheme = "Bearer ";
    // The scheme with its space is 7 characters, so a header of 7 or fewer has no token and is
    // refused before substr.
    if (authorization.size() <= scheme.size() ||
        !equals_ignoring_case(authorization.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    const std::string_view token = authorization.substr(scheme.size());
    // A second space, as in "Bearer a b", fails here because a space is no token character. The
    // returned view points into the caller's header and must not outlive it.
    if (token.size() > k_max_token_length || !std::ranges::all_of(token, is_token_char)) {
        return std::nullopt;
    }
    return token;
}

std::optional<Principal> Authenticator::authenticate(std::string_view authorization) const {
    const std::optional<std::string_view> token = bearer_token(authorization);
    // API credential keys ("vbpms_…") open only the public API, never a session.
    if (!token || token->starts_with(k_api_key_marker)) {
        return std::nullopt;
    }
    // The signature is checked before the database is touched, so a forged token costs no query.
    const std::optional<TokenClaims> claims = m_signer.verify(*token);
    if (!claims) {
        return std::nullopt;
    }
    // The session row holds a hash of the token's secret, so the secret is hashed before the two
    // are compared.
    const Sha256 secret_hash = sha256(std::span<const unsigned char>{claims->secret});
    const db::Clock::time_point now = m_clock();
    std::optional<Principal> found = m_database->read([&](db::Connection& connection)
                                                          -> std::optional<Principal> {
        std::optional<StoredSession> stored =
            SessionRepository(connection).find_open(hex(claims->session_id), db::time_text(now));
        // The sizes are compared first because sodium_memcmp reads the same number of bytes from
        // both sides; its time does not depend on where they differ.
        if (!stored || stored->secret_hash.size() != secret_hash.size() ||
            sodium_memcmp(stored->secret_hash.data(), secret_hash.data(), secret_hash.size()) !=
                0) {
            return std::nullopt;
        }
        identity::IdentityRepository people(connection);
        std::optional<UserRecord> user = people.find_user(stored->record.user_id);
        if (!user || !user->active) {
            return std::nullopt;
        }
        // The record and the user are moved from here, so the code below reads them through
        // principal.
        Principal principal{std::move(stored->record), std::move(*user), std::nullopt, false};
        // A session without an organisation is valid and leaves organization empty. One that names
        // an organisation is refused once the membership is gone, even if the user is active.
        if (principal.session.organization_id) {
            std::optional<MembershipRecord> membership =
                people.membership(principal.user.id, *principal.session.organization_id);
            if (!membership) {
                return std::nullopt;
            }
            principal.organization = std::move(membership->organization);
            principal.org_admin = membership->role == MembershipRole::admin;
        }
        return principal;
    });
    // Only a stale last-seen time costs a write, so that a busy session reads alone.
    const std::string stale_before = db::time_text(now - k_touch_interval);
    // Times are compared as text, which needs db::time_text to sort in time order. At 12:00:00 a
    // session last seen at 11:59:30 is left alone, one from 11:58:30 is touched. The returned
    // Principal keeps the earlier time.
    if (found && found->session.last_seen_at < stale_before) {
        m_database->write([&](db::Connection& connection) {
            SessionRepository(connection)
                .touch(found->session.id, db::time_text(now), stale_before);
        });
    }
    return found;
}

std::string Authenticator::open_session(db::Connection& connection,
                                        const NewSession& session) const {
    // The same claims go into the stored row and the signed token; authenticate later matches one
    // against the other.
    const TokenClaims claims = new_claims();
    SessionRepository(connection).insert(claims, session, db::time_text(m_clock()));
    return m_signer.issue(claims);
}

}  // namespace auth
