/*
 * Turns a proven identity into an open session or a second-factor challenge, and keeps the failure
 * counts and locks that guard the step before. after_first_factor picks the organisation, then
 * returns a challenge or calls open_session; when the challenge is answered, challenge_user gives
 * back the person and after_second_factor opens the session. Challenge tokens go to the client as
 * text and to the database as a hash. Times come from the context's clock and are stored and
 * compared as text. Only count_unknown_login_failure opens its own transaction; elsewhere the
 * caller decides what commits together.
 */
#include "identity/sign_in.h"

#include <algorithm>
#include <chrono>

#include "auth/password_policy.h"
#include "identity/identity_repository.h"

namespace identity {
namespace {

using http::ApiError;

constexpr std::size_t k_max_user_agent = 512;
// Well above the 43 characters that 32 bytes take in unpadded base64url; longer text is turned
// away before it is hashed.
constexpr std::size_t k_max_token_text = 128;
constexpr auto k_challenge_lifetime = std::chrono::minutes(5);
// How long the attempts of a login that matches no account are remembered after its last one,
// and how many such logins at most.
constexpr auto k_unknown_login_memory = std::chrono::hours(24);
// These logins are whatever text a request carries, so without a cap their number would have no
// bound.
constexpr std::int64_t k_max_unknown_logins = 100'000;

// The base64url alphabet without the '=' of padding, so a token has to be issued unpadded to be
// accepted back.
bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

Challenge challenge(db::Connection& connection, const app::Context& context,
                    std::string_view user_id, bool setup_required) {
    // Only the hash is stored, so the text returned here is the one chance to hand the token over.
    // Issued at 12:00, it is refused from 12:05 on.
    IssuedToken token = issue_token();
    const db::Clock::time_point now = context.clock();
    SecurityRepository(connection)
        .add_challenge(token.hash, user_id, db::time_text(now),
                       db::time_text(now + k_challenge_lifetime));
    return Challenge{std::move(token.text), setup_required};
}

std::optional<auth::MembershipRecord> only_one(
    const std::vector<auth::MembershipRecord>& memberships) {
    // No membership gives std::nullopt too, as for a platform administrator who belongs to no
    // organisation.
    if (memberships.size() == 1) {
        return memberships.front();
    }
    return std::nullopt;  // with several the page asks which one
}

}  // namespace

ApiError invalid_credentials() {
    return ApiError(401, "invalid_credentials",
                    "Login ou senha inválidos. Confira os dados e tente novamente.");
}

ApiError account_inactive() {
    return ApiError(403, "account_inactive",
                    "Esta conta está inativa. Peça ao administrador da organização para "
                    "reativá-la.");
}

ApiError account_locked() {
    return ApiError(423, "account_locked",
                    "Sua conta foi bloqueada temporariamente após várias tentativas. Tente "
                    "novamente mais tarde.");
}

// SsoService::sign_in recognises this error by its code text, so the two must change together.
ApiError membership_required() {
    return ApiError(403, "membership_required", "Você não tem acesso a esta organização.");
}

ApiError invalid_code() {
    return ApiError(400, "invalid_code",
                    "Código inválido ou já utilizado. Confira e tente novamente.");
}

ApiError mfa_token_invalid() {
    return ApiError(400, "mfa_token_invalid", "A etapa do segundo fator expirou. Entre novamente.");
}

// Only A to Z change, whatever the locale; the bytes of accented UTF-8 letters pass untouched, so
// "JOSÉ" becomes "josÉ".
std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

std::string now_text(const app::Context& context) {
    return db::time_text(context.clock());
}

bool is_locked(SecurityRepository& security, std::string_view user_id, std::string_view now) {
    const LockState state = security.lock_state(user_id);
    // This compares text, which holds only while db::time_text writes times that sort in the order
    // they happen. The end is exclusive: a lock until exactly now is over.
    return state.locked_until && *state.locked_until > now;
}

// Does not look for a lock already in force. check_password does that first; otherwise a failure
// during a lock would be counted and could move its end.
bool count_failure(db::Connection& connection, const app::Context& context,
                   std::string_view user_id) {
    SecurityRepository security(connection);
    const auth::PasswordPolicy policy = auth::strictest(security.member_policies(user_id));
    // With max_attempts at 5, a count of 4 returns false and a count of 5 goes on to lock.
    if (security.add_failure(user_id) < policy.max_attempts) {
        return false;
    }
    const db::Clock::time_point now = context.clock();
    security.lock(user_id, db::time_text(now + std::chrono::minutes(policy.lock_minutes)));
    return true;
}

bool count_unknown_login_failure(db::Connection& connection, const app::Context& context,
                                 std::string_view login) {
    SecurityRepository security(connection);
    const db::Clock::time_point now = context.clock();
    const std::string at = db::time_text(now);
    db::Transaction transaction(connection);
    security.prune_unknown_logins(at, k_max_unknown_logins);
    const LockState state = security.unknown_login_lock_state(login);
    bool locked = state.locked_until && *state.locked_until > at;
    // An attempt during a lock is not counted, so it neither extends the lock nor renews the 24
    // hours.
    if (!locked) {
        const auth::PasswordPolicy policy;  // what an account in no organisation has
        // The >= mirrors the < in count_failure: under equal limits both kinds of login must lock
        // at the same attempt, or the difference would show which logins exist.
        locked = security.add_unknown_login_failure(
                     login, db::time_text(now + k_unknown_login_memory)) >= policy.max_attempts;
        if (locked) {
            security.lock_unknown_login(
                login, db::time_text(now + std::chrono::minutes(policy.lock_minutes)));
        }
    }
    transaction.commit();
    return locked;
}

IssuedToken issue_token() {
    std::array<unsigned char, 32> bytes{};
    auth::random_bytes(bytes);
    IssuedToken token{auth::base64url(bytes), {}};
    // Hashes the encoded text and not the raw bytes, because token_hash has only the text of a
    // request to hash again.
    token.hash = auth::sha256(token.text);
    return token;
}

std::optional<auth::Sha256> token_hash(std::string_view text) {
    // Empty text needs its own check, since all_of is true for an empty range.
    if (text.empty() || text.size() > k_max_token_text ||
        !std::ranges::all_of(text, is_token_char)) {
        return std::nullopt;
    }
    return auth::sha256(text);
}

OpenedSession open_session(db::Connection& connection, const app::Context& context,
                           const Client& client, const auth::UserRecord& user,
                           const std::optional<auth::MembershipRecord>& chosen,
                           std::optional<db::Clock::time_point> signed_in_at) {
    std::string user_agent = client.user_agent;
    // A long user agent is cut, by bytes, and does not stop the sign-in.
    if (user_agent.size() > k_max_user_agent) {
        user_agent.resize(k_max_user_agent);
    }
    std::optional<std::string> organization_id;
    std::optional<auth::OrganizationRecord> organization;
    if (chosen) {
        organization_id = chosen->organization.id;
        organization = chosen->organization;
    }
    const db::Clock::time_point now = context.clock();
    // With a lifetime of 60 minutes, a sign-in at 09:00 and a switch at 09:40 give a session that
    // ends at 10:00, not 10:40. A switch at 10:00 is refused below.
    const db::Clock::time_point started = signed_in_at.value_or(now);
    const db::Clock::time_point expires =
        started +
        std::chrono::minutes(SecurityRepository(connection).session_ttl_minutes(organization_id));
    if (expires <= now) {
        throw http::unauthorized();
    }
    const std::string token = context.authenticator.open_session(
        connection,
        auth::NewSession{user.id, organization_id, std::move(user_agent), client.address,
                         db::time_text(started), db::time_text(expires)});
    const bool org_admin = chosen && chosen->role == auth::MembershipRole::admin;
    return OpenedSession{token, user, org_admin, std::move(organization),
                         IdentityRepository(connection).memberships(user.id)};
}

SignIn after_first_factor(db::Connection& connection, const app::Context& context,
                          const Client& client, const auth::UserRecord& user,
                          const std::optional<std::string>& organization_id) {
    IdentityRepository people(connection);
    const std::vector<auth::MembershipRecord> memberships = people.memberships(user.id);
    std::optional<auth::MembershipRecord> chosen;
    // A named organisation must be one of the person's own, and being a platform administrator
    // does not replace that. Without a name, a platform administrator may have no membership at
    // all.
    if (organization_id) {
        chosen = people.membership(user.id, *organization_id);
        if (!chosen) {
            throw membership_required();
        }
    } else {
        if (memberships.empty() && !user.platform_admin) {
            throw membership_required();
        }
        chosen = only_one(memberships);
    }
    // The person's own second factor is tested first, so setup is asked only of someone who has
    // none.
    if (user.two_factor_enabled) {
        return challenge(connection, context, user.id, false);
    }
    // The organisation the session starts in decides; a later switch does not ask again.
    if (chosen && SecurityRepository(connection).requires_two_factor(chosen->organization.id)) {
        return challenge(connection, context, user.id, true);
    }
    return open_session(connection, context, client, user, chosen);
}

OpenedSession after_second_factor(db::Connection& connection, const app::Context& context,
                                  const Client& client, const auth::UserRecord& user) {
    // Read again because memberships can change while the challenge is open.
    const std::vector<auth::MembershipRecord> memberships =
        IdentityRepository(connection).memberships(user.id);
    if (memberships.empty() && !user.platform_admin) {
        throw membership_required();
    }
    return open_session(connection, context, client, user, only_one(memberships));
}

std::string challenge_user(SecurityRepository& security, std::string_view token,
                           std::string_view now) {
    const std::optional<auth::Sha256> hash = token_hash(token);
    if (!hash) {
        throw mfa_token_invalid();
    }
    const std::optional<ChallengeRecord> open = security.challenge(*hash);
    // The challenge is only read here; marking it used is left to the caller.
    if (!open || open->used || open->expires_at <= now) {
        throw mfa_token_invalid();
    }
    return open->user_id;
}

}  // namespace identity
