#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/crypto.h"
#include "auth/password_policy.h"
#include "db/database.h"

namespace identity {

// What a session lasts where the organisation has not chosen (and outside any organisation).
inline constexpr int k_default_session_ttl_minutes = 480;

struct LockState {
    std::int64_t failed_attempts = 0;
    std::optional<std::string> locked_until;
};

struct TwoFactorRecord {
    db::Blob sealed_secret;
    bool confirmed = false;
    std::optional<std::int64_t> last_step;
    db::Blob recovery_salt;
};

// A second factor enrolled and confirmed at once, outside a sign-in: no code was used yet.
struct ConfirmedTwoFactor {
    std::string user_id;
    db::Blob sealed_secret;
    db::Blob recovery_salt;
    std::string confirmed_at;
};

struct RecoveryCodeRow {
    std::int64_t id;
    db::Blob code_hash;
};

struct ChallengeRecord {
    std::string user_id;
    std::string expires_at;
    bool used = false;
};

enum class LinkKind { invite, reset };

struct LinkTokenRecord {
    LinkKind kind = LinkKind::invite;
    std::string email;
    std::optional<std::string> organization_id;  // invitations
    std::optional<std::string> user_id;          // resets
    std::string expires_at;
    bool used = false;
};

// An organisation's sign-in settings.
struct SecuritySettingsRow {
    std::string organization_id;
    bool require_two_factor = false;
    std::optional<int> session_ttl_minutes;  // none: the default
};

// An e-mail domain the organisation accepts.
struct DomainRow {
    std::string organization_id;
    std::string domain;
};

// Why single sign-on was started: to sign in, or to re-authenticate a signed-in person who
// signs a task action (the callback then gives a proof, not a session).
enum class SsoPurpose { sign_in, signature };

struct SsoStateRecord {
    std::string provider;
    std::optional<std::string> organization_code;
    std::string page_origin;
    std::string expires_at;
    SsoPurpose purpose = SsoPurpose::sign_in;
};

// A re-authentication with the organisation's identity provider.
struct SsoReauthentication {
    std::string user_id;
    std::string organization_id;
    std::string provider;
    std::string created_at;
    std::string expires_at;
};

// SQL for lockout, policies, second factor, challenge and link tokens and single sign-on state.
// Tokens are looked up by the SHA-256 of their text only.
class SecurityRepository {
  public:
    explicit SecurityRepository(db::Connection& connection) : m_connection(&connection) {}

    LockState lock_state(std::string_view user_id);
    // Adds one failed attempt and returns the new count.
    std::int64_t add_failure(std::string_view user_id);
    void lock(std::string_view user_id, std::string_view until);
    void clear_failures(std::string_view user_id);

    // The same for logins that match no account (see unknown_login_failures); an unknown login
    // that is not kept has no attempts and no lock.
    LockState unknown_login_lock_state(std::string_view login);
    // Adds one failed attempt, keeps the row until keep_until and returns the new count.
    std::int64_t add_unknown_login_failure(std::string_view login, std::string_view keep_until);
    void lock_unknown_login(std::string_view login, std::string_view until);
    // Drops the rows whose time is over, then, beyond max_rows, those that expire first: the
    // ones not locked at `now` before the locked ones.
    void prune_unknown_logins(std::string_view now, std::int64_t max_rows);

    auth::PasswordPolicy policy(std::string_view organization_id);
    void insert_policy(std::string_view organization_id, const auth::PasswordPolicy& policy);
    void insert_security_settings(const SecuritySettingsRow& row);
    void add_domain(const DomainRow& row);
    // The policies of the user's active organisations.
    std::vector<auth::PasswordPolicy> member_policies(std::string_view user_id);
    bool requires_two_factor(std::string_view organization_id);
    // Minutes a session started in the organisation lasts; none: the default.
    int session_ttl_minutes(std::optional<std::string_view> organization_id);
    bool any_membership_requires_two_factor(std::string_view user_id);
    // Of one organisation, or of all of them.
    std::vector<std::string> accepted_domains(std::optional<std::string_view> organization_id);

    std::optional<TwoFactorRecord> two_factor(std::string_view user_id);
    // Starts (or restarts) an enrolment; never called over a confirmed one.
    void begin_enrolment(std::string_view user_id, const db::Blob& sealed_secret,
                         const db::Blob& recovery_salt, std::string_view now);
    void confirm_two_factor(std::string_view user_id, std::int64_t step, std::string_view now);
    // Stores the factor as confirmed and turns it on for the user.
    void add_confirmed_two_factor(const ConfirmedTwoFactor& factor);
    void set_last_step(std::string_view user_id, std::int64_t step);
    void remove_two_factor(std::string_view user_id);
    void replace_recovery_codes(std::string_view user_id, const std::vector<auth::Sha256>& hashes);
    std::vector<RecoveryCodeRow> open_recovery_codes(std::string_view user_id);
    bool use_recovery_code(std::int64_t id, std::string_view now);

    void add_challenge(const auth::Sha256& token_hash, std::string_view user_id,
                       std::string_view now, std::string_view expires_at);
    std::optional<ChallengeRecord> challenge(const auth::Sha256& token_hash);
    // False when it was already used.
    bool use_challenge(const auth::Sha256& token_hash, std::string_view now);

    void add_link_token(const auth::Sha256& token_hash, const LinkTokenRecord& record,
                        std::string_view now);
    std::optional<LinkTokenRecord> link_token(const auth::Sha256& token_hash);
    bool use_link_token(const auth::Sha256& token_hash, std::string_view now);
    // Marks the user's unused reset links as used, so that only the newest one works.
    void retire_reset_tokens(std::string_view user_id, std::string_view now);

    void add_sso_state(const auth::Sha256& state_hash, const SsoStateRecord& record);
    // Marks the state used and returns it; std::nullopt when unknown or already used.
    std::optional<SsoStateRecord> take_sso_state(const auth::Sha256& state_hash,
                                                 std::string_view now);

    void add_sso_reauthentication(const auth::Sha256& token_hash,
                                  const SsoReauthentication& record);
    // Marks it used and returns it; std::nullopt when unknown, used or expired at `now`.
    std::optional<SsoReauthentication> take_sso_reauthentication(const auth::Sha256& token_hash,
                                                                 std::string_view now);

  private:
    db::Connection* m_connection;
};

}  // namespace identity
