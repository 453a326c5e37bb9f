/*
 * Turns questions and changes about sign-in security into prepared SQL on one borrowed connection,
 * and maps the rows to the plain structs of the header. No method here opens a transaction, so a
 * caller that needs several statements to hold together must supply it. Single-use items are spent
 * by an UPDATE guarded by used_at IS NULL, and changes() then tells whether this call was the one
 * that spent them. Times arrive as text from the caller and are compared as text in SQL, so they
 * must share one format whose text order is time order.
 */
#include "identity/security_repository.h"

#include <span>

namespace identity {
namespace {

using auth::PasswordPolicy;
using auth::Sha256;

// The span only points into the hash, so the hash must stay alive until the statement that binds
// it has run.
std::span<const unsigned char> bytes(const Sha256& hash) {
    return std::span<const unsigned char>{hash};
}

// The text is what the purpose column holds, and take_sso_state compares it with "signature" on
// the way back: change both together.
std::string_view purpose_name(SsoPurpose purpose) {
    return purpose == SsoPurpose::signature ? "signature" : "sign_in";
}

// link_token reads "invite" back, and retire_reset_tokens has 'reset' written in its SQL, so these
// texts can't change here alone.
std::string_view kind_name(LinkKind kind) {
    return kind == LinkKind::invite ? "invite" : "reset";
}

// Reads the current row by column name, so it needs a successful step() first, and each SELECT
// that feeds it must produce these seven names. That is why member_policies gives its computed
// columns aliases.
PasswordPolicy read_policy(const db::Statement& row) {
    return PasswordPolicy{static_cast<int>(row.integer("min_length")),
                          row.flag("require_upper"),
                          row.flag("require_lower"),
                          row.flag("require_digit"),
                          row.flag("require_symbol"),
                          static_cast<int>(row.integer("max_attempts")),
                          static_cast<int>(row.integer("lock_minutes"))};
}

// Takes a bound query that has not been stepped yet. A missing row gives 0 attempts and no lock,
// the same answer as a row without failures.
LockState read_lock_state(db::Statement& query) {
    if (!query.step()) {
        return {};
    }
    return LockState{query.integer("failed_attempts"), query.optional_text("locked_until")};
}

}  // namespace

// The lock time comes back as stored, even when it has passed; the caller has to compare it with
// the current time.
LockState SecurityRepository::lock_state(std::string_view user_id) {
    db::Statement query =
        m_connection->prepare("SELECT failed_attempts, locked_until FROM users WHERE id = ?1");
    query.bind(user_id);
    return read_lock_state(query);
}

// The addition happens inside the UPDATE, so no count read earlier is written back. A stored 4
// becomes 5 and 5 is returned; an id without a row changes nothing and gives 0.
std::int64_t SecurityRepository::add_failure(std::string_view user_id) {
    m_connection->prepare("UPDATE users SET failed_attempts = failed_attempts + 1 WHERE id = ?1")
        .bind(user_id)
        .run();
    return lock_state(user_id).failed_attempts;
}

// Setting the lock also sets the count back to 0, so the next add_failure returns 1 instead of
// carrying on from the count that led to the lock.
void SecurityRepository::lock(std::string_view user_id, std::string_view until) {
    m_connection->prepare("UPDATE users SET failed_attempts = 0, locked_until = ?2 WHERE id = ?1")
        .bind(user_id, until)
        .run();
}

void SecurityRepository::clear_failures(std::string_view user_id) {
    m_connection->prepare("UPDATE users SET failed_attempts = 0, locked_until = NULL WHERE id = ?1")
        .bind(user_id)
        .run();
}

LockState SecurityRepository::unknown_login_lock_state(std::string_view login) {
    db::Statement query = m_connection->prepare(
        "SELECT failed_attempts, locked_until FROM unknown_login_failures WHERE login = ?1");
    query.bind(login);
    return read_lock_state(query);
}

std::int64_t SecurityRepository::add_unknown_login_failure(std::string_view login,
                                                           std::string_view keep_until) {
    // The first failure inserts a row with count 1. Later ones hit the conflict on login and add 1
    // to the stored count, while excluded.expires_at, the value this insert brought, moves the
    // expiry to the new keep_until. locked_until is not touched, so a lock already set stays.
    m_connection
        ->prepare(
            "INSERT INTO unknown_login_failures (login, failed_attempts, expires_at)"
            " VALUES (?1, 1, ?2) ON CONFLICT (login) DO UPDATE SET"
            " failed_attempts = unknown_login_failures.failed_attempts + 1,"
            " expires_at = excluded.expires_at")
        .bind(login, keep_until)
        .run();
    return unknown_login_lock_state(login).failed_attempts;
}

void SecurityRepository::lock_unknown_login(std::string_view login, std::string_view until) {
    // The CASE keeps the row at least as long as the lock, or pruning could delete it and the lock
    // with it. With a lock until 10:15, an expiry of 10:00 moves to 10:15 and one of 11:00 stays.
    // Only an existing row is changed, so add_unknown_login_failure has to come first.
    m_connection
        ->prepare(
            "UPDATE unknown_login_failures SET failed_attempts = 0, locked_until = ?2,"
            " expires_at = CASE WHEN expires_at < ?2 THEN ?2 ELSE expires_at END"
            " WHERE login = ?1")
        .bind(login, until)
        .run();
}

void SecurityRepository::prune_unknown_logins(std::string_view now, std::int64_t max_rows) {
    // Expired rows go first, so that the count below covers only rows that still matter and no
    // live row is dropped to make room for a dead one.
    m_connection->prepare("DELETE FROM unknown_login_failures WHERE expires_at <= ?1")
        .bind(now)
        .run();
    db::Statement count =
        m_connection->prepare("SELECT COUNT(*) AS kept FROM unknown_login_failures");
    // COUNT(*) without grouping yields one row even for an empty table, so the result of step()
    // needs no check.
    count.step();
    // With 1003 rows left and max_rows at 1000, the excess is 3 and the last DELETE removes three
    // rows.
    const std::int64_t excess = count.integer("kept") - max_rows;
    // This return also guards the LIMIT below: SQLite takes a negative LIMIT as no limit, so an
    // excess of -5 would empty the table.
    if (excess <= 0) {
        return;
    }
    // Sort key 0 goes before 1, so unlocked rows are deleted first. A NULL locked_until makes the
    // comparison NULL, which falls to ELSE and counts as unlocked. Within each group the earliest
    // expiry goes first, and login settles ties so that the choice is repeatable. Locked rows are
    // reached only when the unlocked ones don't cover the excess.
    m_connection
        ->prepare(
            "DELETE FROM unknown_login_failures WHERE login IN (SELECT login"
            " FROM unknown_login_failures ORDER BY"
            " CASE WHEN locked_until > ?1 THEN 1 ELSE 0 END, expires_at, login LIMIT ?2)")
        .bind(now, excess)
        .run();
}

// An organisation without a stored policy gets the defaults of PasswordPolicy itself, not the
// literals used in member_policies.
PasswordPolicy SecurityRepository::policy(std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT min_length, require_upper, require_lower, require_digit, require_symbol,"
        " max_attempts, lock_minutes FROM password_policies WHERE organization_id = ?1");
    query.bind(organization_id);
    return query.step() ? read_policy(query) : PasswordPolicy{};
}

void SecurityRepository::insert_policy(std::string_view organization_id,
                                       const PasswordPolicy& policy) {
    m_connection
        ->prepare(
            "INSERT INTO password_policies (organization_id, min_length, require_upper,"
            " require_lower, require_digit, require_symbol, max_attempts, lock_minutes)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(organization_id, policy.min_length, policy.require_upper, policy.require_lower,
              policy.require_digit, policy.require_symbol, policy.max_attempts, policy.lock_minutes)
        .run();
}

// The session length is passed on as the optional it is; session_ttl_minutes() supplies the
// default when it later reads a NULL.
void SecurityRepository::insert_security_settings(const SecuritySettingsRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO organization_security (organization_id, require_two_factor,"
            " session_ttl_minutes) VALUES (?1, ?2, ?3)")
        .bind(row.organization_id, row.require_two_factor, row.session_ttl_minutes)
        .run();
}

void SecurityRepository::add_domain(const DomainRow& row) {
    m_connection
        ->prepare("INSERT INTO organization_domains (organization_id, domain) VALUES (?1, ?2)")
        .bind(row.organization_id, row.domain)
        .run();
}

std::vector<PasswordPolicy> SecurityRepository::member_policies(std::string_view user_id) {
    // The LEFT JOIN keeps active organisations that have no policy row, and COALESCE fills in
    // their values: length 8, no required character classes, 5 attempts and 15 minutes. These
    // literals are separate from the defaults of PasswordPolicy, so a change there does not reach
    // them. A user without an active organisation gets an empty list, which the caller must
    // handle.
    db::Statement query = m_connection->prepare(
        "SELECT COALESCE(p.min_length, 8) AS min_length,"
        " COALESCE(p.require_upper, 0) AS require_upper,"
        " COALESCE(p.require_lower, 0) AS require_lower,"
        " COALESCE(p.require_digit, 0) AS require_digit,"
        " COALESCE(p.require_symbol, 0) AS require_symbol,"
        " COALESCE(p.max_attempts, 5) AS max_attempts,"
        " COALESCE(p.lock_minutes, 15) AS lock_minutes FROM memberships m"
        " JOIN organizations o ON o.id = m.organization_id"
        " LEFT JOIN password_policies p ON p.organization_id = o.id"
        " WHERE m.user_id = ?1 AND o.status = 'active'");
    query.bind(user_id);
    std::vector<PasswordPolicy> list;
    while (query.step()) {
        list.push_back(read_policy(query));
    }
    return list;
}

bool SecurityRepository::requires_two_factor(std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT require_two_factor FROM organization_security WHERE organization_id = ?1");
    query.bind(organization_id);
    // A missing settings row means not required. The order matters, since the flag can only be
    // read once step() has found a row.
    return query.step() && query.flag("require_two_factor");
}

// The default applies in three cases: no organisation, no settings row, or a row whose value is
// NULL. A stored 60 gives 60, while a NULL gives 480.
int SecurityRepository::session_ttl_minutes(std::optional<std::string_view> organization_id) {
    if (!organization_id) {
        return k_default_session_ttl_minutes;
    }
    db::Statement query = m_connection->prepare(
        "SELECT session_ttl_minutes FROM organization_security WHERE organization_id = ?1");
    query.bind(*organization_id);
    if (!query.step() || query.is_null("session_ttl_minutes")) {
        return k_default_session_ttl_minutes;
    }
    return static_cast<int>(query.integer("session_ttl_minutes"));
}

bool SecurityRepository::any_membership_requires_two_factor(std::string_view user_id) {
    // Inner joins leave out organisations without a settings row, and the status test leaves out
    // those that are not active; requires_two_factor makes no such status test. EXISTS yields one
    // row holding 0 or 1, so the step() below is not checked.
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM memberships m"
        " JOIN organizations o ON o.id = m.organization_id"
        " JOIN organization_security s ON s.organization_id = o.id"
        " WHERE m.user_id = ?1 AND o.status = 'active' AND s.require_two_factor = 1) AS required");
    query.bind(user_id);
    query.step();
    return query.flag("required");
}

std::vector<std::string> SecurityRepository::accepted_domains(
    std::optional<std::string_view> organization_id) {
    // Several organisations may list the same domain, so the query over all of them uses DISTINCT
    // to return it once.
    db::Statement query =
        organization_id ? m_connection->prepare(
                              "SELECT domain FROM organization_domains WHERE organization_id = ?1")
                        : m_connection->prepare("SELECT DISTINCT domain FROM organization_domains");
    // Only the first statement has a placeholder; the other must run with nothing bound.
    if (organization_id) {
        query.bind(*organization_id);
    }
    std::vector<std::string> list;
    while (query.step()) {
        list.push_back(query.text("domain"));
    }
    return list;
}

std::optional<TwoFactorRecord> SecurityRepository::two_factor(std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT sealed_secret, recovery_salt, confirmed_at IS NOT NULL AS confirmed, last_step"
        " FROM user_two_factor WHERE user_id = ?1");
    query.bind(user_id);
    if (!query.step()) {
        return std::nullopt;
    }
    // Empty means that no step is recorded, which must stay distinct from a recorded step of 0.
    // begin_enrolment resets the column to NULL, and add_confirmed_two_factor leaves it out.
    std::optional<std::int64_t> last_step;
    if (!query.is_null("last_step")) {
        last_step = query.integer("last_step");
    }
    // Blobs have no reader by name: they are the first two columns.
    return TwoFactorRecord{query.blob(0), query.flag("confirmed"), last_step, query.blob(1)};
}

void SecurityRepository::begin_enrolment(std::string_view user_id, const db::Blob& sealed_secret,
                                         const db::Blob& recovery_salt, std::string_view now) {
    // A restart replaces the secret and salt together and clears last_step, so nothing recorded
    // for the old secret carries over. The WHERE belongs to the update branch: over a confirmed
    // factor the statement changes nothing and reports nothing. The flag in users stays as it is
    // until confirm_two_factor runs.
    m_connection
        ->prepare(
            "INSERT INTO user_two_factor (user_id, sealed_secret, recovery_salt, created_at)"
            " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (user_id) DO UPDATE SET"
            " sealed_secret = excluded.sealed_secret, recovery_salt = excluded.recovery_salt,"
            " created_at = excluded.created_at, last_step = NULL WHERE confirmed_at IS NULL")
        .bind(user_id, sealed_secret, recovery_salt, now)
        .run();
}

// Works on the row that begin_enrolment stored and records the given step as last_step. The
// confirmation and the flag in users are separate writes, so the caller should run them in one
// transaction to keep the two tables in agreement.
void SecurityRepository::confirm_two_factor(std::string_view user_id, std::int64_t step,
                                            std::string_view now) {
    m_connection
        ->prepare("UPDATE user_two_factor SET confirmed_at = ?2, last_step = ?3 WHERE user_id = ?1")
        .bind(user_id, now, step)
        .run();
    m_connection->prepare("UPDATE users SET two_factor_enabled = 1 WHERE id = ?1")
        .bind(user_id)
        .run();
}

void SecurityRepository::add_confirmed_two_factor(const ConfirmedTwoFactor& factor) {
    // ?3 is used twice, so created_at equals confirmed_at. There is no conflict clause here:
    // user_id is unique, as the upsert in begin_enrolment requires, so a row already present, even
    // an unconfirmed one, makes this insert fail instead of being replaced.
    m_connection
        ->prepare(
            "INSERT INTO user_two_factor (user_id, sealed_secret, confirmed_at, recovery_salt,"
            " created_at) VALUES (?1, ?2, ?3, ?4, ?3)")
        .bind(factor.user_id, factor.sealed_secret, factor.confirmed_at, factor.recovery_salt)
        .run();
    m_connection->prepare("UPDATE users SET two_factor_enabled = 1 WHERE id = ?1")
        .bind(factor.user_id)
        .run();
}

void SecurityRepository::set_last_step(std::string_view user_id, std::int64_t step) {
    m_connection->prepare("UPDATE user_two_factor SET last_step = ?2 WHERE user_id = ?1")
        .bind(user_id, step)
        .run();
}

// Undoes the factor in all three places. Recovery codes live in their own table and are deleted
// explicitly, and the flag in users is cleared so that it doesn't claim a factor whose row is
// gone.
void SecurityRepository::remove_two_factor(std::string_view user_id) {
    m_connection->prepare("DELETE FROM user_two_factor WHERE user_id = ?1").bind(user_id).run();
    m_connection->prepare("DELETE FROM recovery_codes WHERE user_id = ?1").bind(user_id).run();
    m_connection->prepare("UPDATE users SET two_factor_enabled = 0 WHERE id = ?1")
        .bind(user_id)
        .run();
}

// The old set goes completely, used codes included, before the new hashes are added. An empty
// vector therefore leaves the user without recovery codes.
void SecurityRepository::replace_recovery_codes(std::string_view user_id,
                                                const std::vector<Sha256>& hashes) {
    m_connection->prepare("DELETE FROM recovery_codes WHERE user_id = ?1").bind(user_id).run();
    for (const Sha256& hash : hashes) {
        m_connection->prepare("INSERT INTO recovery_codes (user_id, code_hash) VALUES (?1, ?2)")
            .bind(user_id, bytes(hash))
            .run();
    }
}

// Each hash comes with its row id, because the caller does the matching and then hands the id of
// the matching code to use_recovery_code.
std::vector<RecoveryCodeRow> SecurityRepository::open_recovery_codes(std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT code_hash, id FROM recovery_codes WHERE user_id = ?1 AND used_at IS NULL");
    query.bind(user_id);
    std::vector<RecoveryCodeRow> list;
    while (query.step()) {
        // The blob has no reader by name: it is the first column.
        list.push_back(RecoveryCodeRow{query.integer("id"), query.blob(0)});
    }
    return list;
}

// The test and the mark are one UPDATE, so a code can't be spent twice: the first call changes one
// row and returns true, a second changes none and returns false. changes() speaks of the latest
// write on the connection, so no other write may come between the two.
bool SecurityRepository::use_recovery_code(std::int64_t id, std::string_view now) {
    m_connection
        ->prepare("UPDATE recovery_codes SET used_at = ?2 WHERE id = ?1 AND used_at IS NULL")
        .bind(id, now)
        .run();
    return m_connection->changes() == 1;
}

void SecurityRepository::add_challenge(const Sha256& token_hash, std::string_view user_id,
                                       std::string_view now, std::string_view expires_at) {
    m_connection
        ->prepare(
            "INSERT INTO mfa_challenges (token_hash, user_id, created_at, expires_at)"
            " VALUES (?1, ?2, ?3, ?4)")
        .bind(bytes(token_hash), user_id, now, expires_at)
        .run();
}

// Used and expired challenges are returned too. The caller must check both used and expires_at.
std::optional<ChallengeRecord> SecurityRepository::challenge(const Sha256& token_hash) {
    db::Statement query = m_connection->prepare(
        "SELECT user_id, expires_at, used_at IS NOT NULL AS used FROM mfa_challenges"
        " WHERE token_hash = ?1");
    query.bind(bytes(token_hash));
    if (!query.step()) {
        return std::nullopt;
    }
    return ChallengeRecord{query.text("user_id"), query.text("expires_at"), query.flag("used")};
}

// Also false for an unknown hash. Expiry is not tested here, so it has to be checked on the record
// from challenge() first.
bool SecurityRepository::use_challenge(const Sha256& token_hash, std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE mfa_challenges SET used_at = ?2 WHERE token_hash = ?1 AND used_at IS NULL")
        .bind(bytes(token_hash), now)
        .run();
    return m_connection->changes() == 1;
}

// record.used is not written; a link becomes used only through use_link_token or
// retire_reset_tokens.
void SecurityRepository::add_link_token(const Sha256& token_hash, const LinkTokenRecord& record,
                                        std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO link_tokens (token_hash, kind, email, organization_id, user_id,"
            " created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(bytes(token_hash), kind_name(record.kind), record.email, record.organization_id,
              record.user_id, now, record.expires_at)
        .run();
}

// Returns the link whatever its state, leaving used and expires_at to the caller. A stored kind
// other than "invite" reads as a reset.
std::optional<LinkTokenRecord> SecurityRepository::link_token(const Sha256& token_hash) {
    db::Statement query = m_connection->prepare(
        "SELECT kind, email, organization_id, user_id, expires_at, used_at IS NOT NULL AS used"
        " FROM link_tokens WHERE token_hash = ?1");
    query.bind(bytes(token_hash));
    if (!query.step()) {
        return std::nullopt;
    }
    return LinkTokenRecord{query.text("kind") == "invite" ? LinkKind::invite : LinkKind::reset,
                           query.text("email"),
                           query.optional_text("organization_id"),
                           query.optional_text("user_id"),
                           query.text("expires_at"),
                           query.flag("used")};
}

// Returns true for the one call that spends the link, and false when it is unknown or already
// used. An expired link can still be marked, so expiry must be checked beforehand.
bool SecurityRepository::use_link_token(const Sha256& token_hash, std::string_view now) {
    m_connection
        ->prepare("UPDATE link_tokens SET used_at = ?2 WHERE token_hash = ?1 AND used_at IS NULL")
        .bind(bytes(token_hash), now)
        .run();
    return m_connection->changes() == 1;
}

// Has to run before a new reset link is added, or it would retire that one as well. The test on
// kind leaves invitations open.
void SecurityRepository::retire_reset_tokens(std::string_view user_id, std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE link_tokens SET used_at = ?2"
            " WHERE user_id = ?1 AND kind = 'reset' AND used_at IS NULL")
        .bind(user_id, now)
        .run();
}

void SecurityRepository::add_sso_state(const Sha256& state_hash, const SsoStateRecord& record) {
    m_connection
        ->prepare(
            "INSERT INTO sso_states (state_hash, provider, organization_code, page_origin,"
            " expires_at, purpose) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(bytes(state_hash), record.provider, record.organization_code, record.page_origin,
              record.expires_at, purpose_name(record.purpose))
        .run();
}

std::optional<SsoStateRecord> SecurityRepository::take_sso_state(const Sha256& state_hash,
                                                                 std::string_view now) {
    // Marking comes before reading, so when two callbacks bring the same state, only one changes a
    // row and goes on to read it. Expiry is not part of the test: a late state is spent and
    // returned, and the caller must compare its expires_at.
    m_connection
        ->prepare("UPDATE sso_states SET used_at = ?2 WHERE state_hash = ?1 AND used_at IS NULL")
        .bind(bytes(state_hash), now)
        .run();
    if (m_connection->changes() != 1) {
        return std::nullopt;
    }
    db::Statement query = m_connection->prepare(
        "SELECT provider, organization_code, page_origin, expires_at, purpose FROM sso_states"
        " WHERE state_hash = ?1");
    query.bind(bytes(state_hash));
    // The UPDATE above has just changed this row, so it is there to be read and step() is not
    // checked.
    query.step();
    return SsoStateRecord{
        query.text("provider"), query.optional_text("organization_code"), query.text("page_origin"),
        query.text("expires_at"),
        query.text("purpose") == "signature" ? SsoPurpose::signature : SsoPurpose::sign_in};
}

void SecurityRepository::add_sso_reauthentication(const Sha256& token_hash,
                                                  const SsoReauthentication& record) {
    m_connection
        ->prepare(
            "INSERT INTO sso_reauthentications (token_hash, user_id, organization_id, provider,"
            " created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(bytes(token_hash), record.user_id, record.organization_id, record.provider,
              record.created_at, record.expires_at)
        .run();
}

std::optional<SsoReauthentication> SecurityRepository::take_sso_reauthentication(
    const Sha256& token_hash, std::string_view now) {
    // Here, unlike in take_sso_state, expiry is part of the claim, with ?2 serving both as the
    // mark and as the current time. The comparison is strict: a proof that expires at 10:05:00 is
    // refused at 10:05:00. An expired one is left unmarked.
    m_connection
        ->prepare(
            "UPDATE sso_reauthentications SET used_at = ?2"
            " WHERE token_hash = ?1 AND used_at IS NULL AND expires_at > ?2")
        .bind(bytes(token_hash), now)
        .run();
    // Zero changes covers unknown, used and expired alike, and the caller can't tell which it was.
    if (m_connection->changes() != 1) {
        return std::nullopt;
    }
    db::Statement query = m_connection->prepare(
        "SELECT user_id, organization_id, provider, created_at, expires_at"
        " FROM sso_reauthentications WHERE token_hash = ?1");
    query.bind(bytes(token_hash));
    query.step();
    return SsoReauthentication{query.text("user_id"), query.text("organization_id"),
                               query.text("provider"), query.text("created_at"),
                               query.text("expires_at")};
}

}  // namespace identity
