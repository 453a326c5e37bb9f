#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.h"
#include "auth/crypto.h"
#include "auth/identity.h"
#include "http/errors.h"
#include "identity/security_repository.h"

// The steps every way of signing in shares: lockout, the choice between a session and a
// second-factor challenge, and the session answer. All of it runs holding the database.
namespace identity {

http::ApiError invalid_credentials();
http::ApiError account_inactive();
http::ApiError account_locked();
http::ApiError membership_required();
http::ApiError invalid_code();
http::ApiError mfa_token_invalid();

std::string lower_ascii(std::string text);
std::string now_text(const app::Context& context);

// Whether a lock is in force now.
bool is_locked(SecurityRepository& security, std::string_view user_id, std::string_view now);
// Counts one failed attempt against the strictest policy of the user's organisations; true when
// that locked the account.
bool count_failure(db::Connection& connection, const app::Context& context,
                   std::string_view user_id);
// A failed sign-in of a login that matches no account, counted and locked as an account in no
// organisation would be, so that the lock does not tell which logins exist; true when the login
// is locked, before or by this attempt.
bool count_unknown_login_failure(db::Connection& connection, const app::Context& context,
                                 std::string_view login);

// A random token (32 bytes, base64url) and the hash it is stored under.
struct IssuedToken {
    std::string text;
    auth::Sha256 hash;
};
IssuedToken issue_token();
// The hash of a token from a request; std::nullopt when it cannot be one of ours.
std::optional<auth::Sha256> token_hash(std::string_view text);

// Where a sign-in comes from, as its session records it.
struct Client {
    std::string user_agent;
    std::string address;
};

// A session just opened: its bearer token and what the page shows of the person.
struct OpenedSession {
    std::string token;
    auth::UserRecord user;
    bool org_admin = false;
    std::optional<auth::OrganizationRecord> organization;
    std::vector<auth::MembershipRecord> memberships;
};

// The second factor is asked for before any session; setup_required when the person has none
// yet and the organisation requires one.
struct Challenge {
    std::string token;
    bool setup_required = false;
};

using SignIn = std::variant<OpenedSession, Challenge>;

// After the password (or the identity provider): a session, or a challenge when the person has a
// second factor or starts in an organisation that requires one. `organization_id` forces the
// organisation of the session.
SignIn after_first_factor(db::Connection& connection, const app::Context& context,
                          const Client& client, const auth::UserRecord& user,
                          const std::optional<std::string>& organization_id);

// The session once the second factor is proven.
OpenedSession after_second_factor(db::Connection& connection, const app::Context& context,
                                  const Client& client, const auth::UserRecord& user);

// The session lasts the lifetime of its organisation from `signed_in_at` (now when absent: a new
// sign-in); when that is already over, the call is refused as an ended session.
OpenedSession open_session(db::Connection& connection, const app::Context& context,
                           const Client& client, const auth::UserRecord& user,
                           const std::optional<auth::MembershipRecord>& chosen,
                           std::optional<db::Clock::time_point> signed_in_at = std::nullopt);

// The user of an open challenge (unknown, used or expired: mfa_token_invalid).
std::string challenge_user(SecurityRepository& security, std::string_view token,
                           std::string_view now);

}  // namespace identity
