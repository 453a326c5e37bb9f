/*
 * Enrols people in a TOTP second factor, checks their codes, and hands out single-use recovery
 * codes. A key starts sealed and unconfirmed; a first matching code confirms it and brings the
 * recovery codes. From then on each proof checks the account lock, opens a transaction, tests the
 * code and settles the result before anything else is written. That order matters because settling
 * a wrong proof commits the transaction and then throws. Only the sealed key, the time step last
 * accepted and salted hashes go to the repository; readable keys and recovery codes exist just in
 * the return values.
 */
#include "identity/two_factor.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <sodium.h>

#include "auth/totp.h"
#include "http/errors.h"
#include "identity/identity_repository.h"

namespace identity {
namespace {

using http::ApiError;

constexpr std::size_t k_secret_bytes = 20;
constexpr std::size_t k_recovery_count = 10;
// normalise_recovery_code demands this same length, so changing it makes the codes people already
// hold unusable.
constexpr std::size_t k_recovery_length = 10;
constexpr std::string_view k_issuer = "Varnel BPMS";

ApiError twofactor_required() {
    return ApiError(403, "twofactor_required",
                    "Uma organização da qual você participa exige o segundo fator; ele não pode "
                    "ser desativado.");
}

ApiError twofactor_already_enabled() {
    return ApiError(409, "twofactor_already_enabled", "O segundo fator já está ativo nesta conta.");
}

ApiError twofactor_not_enabled() {
    return ApiError(409, "twofactor_not_enabled", "O segundo fator não está ativo nesta conta.");
}

// Thrown by confirm when there is no enrolment at all, and by verify when the factor is missing or
// still unconfirmed.
ApiError twofactor_setup_required() {
    return ApiError(409, "twofactor_setup_required",
                    "Configure o segundo fator antes de informar o código.");
}

// RFC 3986 unreserved characters and "@" stay; everything else is escaped.
std::string uri_component(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be negative for bytes above 0x7F, which would give a wrong index into
        // hex. As unsigned, the two UTF-8 bytes of "ã" (C3 A3) become "%C3%A3", and the space in
        // the issuer becomes "%20".
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4U];
            out += hex[u & 0x0FU];
        }
    }
    return out;
}

// The secret is inserted unescaped, so it has to be URI-safe already; setup passes Base32. The
// authenticator app computes its codes from the parameters written here, so they must agree with
// what auth::match_totp checks and with the six digits the routes accept.
std::string otpauth_uri(std::string_view email, std::string_view secret) {
    const std::string issuer = uri_component(k_issuer);
    return "otpauth://totp/" + issuer + ":" + uri_component(email) +
           "?secret=" + std::string{secret} + "&issuer=" + issuer +
           "&algorithm=SHA1&digits=6&period=30";
}

// All codes of one enrolment share its salt, so a submitted code is hashed once and compared with
// every stored row. A hash made with another salt can never match.
auth::Sha256 recovery_hash(const db::Blob& salt, std::string_view code) {
    std::string input(salt.begin(), salt.end());
    input += code;
    return auth::sha256(input);
}

// Draws the codes, hands their hashes to the repository in place of the earlier set, and returns
// the readable text, which cannot be recovered later. It opens no transaction itself: the callers
// run it inside theirs and return the codes only after committing.
std::vector<std::string> new_recovery_codes(SecurityRepository& security, std::string_view user_id,
                                            const db::Blob& salt) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> codes;
    std::vector<auth::Sha256> hashes;
    while (codes.size() < k_recovery_count) {
        std::array<unsigned char, k_recovery_length> bytes{};
        std::string code;
        // Rejection sampling keeps every character equally likely.
        while (code.size() < k_recovery_length) {
            auth::random_bytes(bytes);
            for (const unsigned char b : bytes) {
                // 252 is 7 × 36, the largest multiple of the alphabet's size that fits in a byte.
                // Byte 251 gives 251 % 36 = 35, which is '9'; bytes 252 to 255 would land on 'a'
                // to 'd' once more than the other letters get, so they are dropped. If that leaves
                // the code short, the outer loop draws ten more bytes.
                if (b < 252 && code.size() < k_recovery_length) {
                    code += alphabet[b % alphabet.size()];
                }
            }
        }
        // A repeated code is skipped before either vector grows, so codes and hashes stay the same
        // length and the person gets ten distinct codes.
        if (std::ranges::find(codes, code) != codes.end()) {
            continue;
        }
        hashes.push_back(recovery_hash(salt, code));
        codes.push_back(std::move(code));
    }
    security.replace_recovery_codes(user_id, hashes);
    return codes;
}

// An enrolment that was begun but not confirmed counts as not enabled, so its key cannot be used
// to disable, prove or renew.
TwoFactorRecord enabled_factor(SecurityRepository& security, std::string_view user_id) {
    std::optional<TwoFactorRecord> factor = security.two_factor(user_id);
    if (!factor || !factor->confirmed) {
        throw twofactor_not_enabled();
    }
    return std::move(*factor);
}

bool prove_recovery(SecurityRepository& security, std::string_view user_id,
                    const TwoFactorRecord& factor, std::string_view code, std::string_view now) {
    const auth::Sha256 wanted = recovery_hash(factor.recovery_salt, code);
    std::optional<std::int64_t> found;
    for (const RecoveryCodeRow& row : security.open_recovery_codes(user_id)) {
        // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be equal
        // first. The loop goes on after a match, so the number of comparisons does not tell which
        // row matched.
        if (row.code_hash.size() == wanted.size() &&
            sodium_memcmp(row.code_hash.data(), wanted.data(), wanted.size()) == 0) {
            found = row.id;
        }
    }
    // Finding the row is not enough: the repository must also report the code as used. A false
    // from either is treated by settle_proof as a wrong proof.
    return found && security.use_recovery_code(*found, now);
}

}  // namespace

std::optional<std::string> normalise_recovery_code(std::string_view raw) {
    std::string code;
    for (const char c : raw) {
        if (c == ' ' || c == '-' || c == '\t') {
            continue;
        }
        // Only ASCII letters are folded, whatever the locale: "ABCDE-12 345" becomes "abcde12345".
        // Characters other than the three skipped above are kept, so that the check below rejects
        // the input instead of quietly repairing it.
        code += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (code.size() != k_recovery_length || !std::ranges::all_of(code, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
        return std::nullopt;
    }
    return code;
}

NewKey TwoFactorService::setup(const Enrolling& enrolling) const {
    return m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const auth::UserRecord user = enrolling_user(connection, enrolling);
        // Only a confirmed factor blocks setup. A pending one may be started again, with a new key
        // and a new salt.
        if (std::optional<TwoFactorRecord> existing = security.two_factor(user.id);
            existing && existing->confirmed) {
            throw twofactor_already_enabled();
        }
        // 20 bytes are 160 bits, which Base32 writes as exactly 32 characters with no padding.
        std::array<unsigned char, k_secret_bytes> secret{};
        auth::random_bytes(secret);
        // This salt stays with the enrolment: confirm and renew_recovery_codes both hash their
        // codes with it, and prove_recovery reads it back.
        db::Blob salt(16);
        auth::random_bytes(salt);
        db::Transaction transaction(connection);
        security.begin_enrolment(user.id, m_context.secret_box.seal(secret), salt,
                                 now_text(m_context));
        transaction.commit();
        // The readable key is encoded from the local bytes after the commit, so a key is returned
        // only once its sealed form is stored.
        std::string text = auth::base32_encode(secret);
        std::string uri = otpauth_uri(user.email, text);
        return NewKey{std::move(text), std::move(uri)};
    });
}

Enrolment TwoFactorService::confirm(const Enrolling& enrolling, std::string_view code,
                                    const Client& client) const {
    return m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const auth::UserRecord user = enrolling_user(connection, enrolling);
        const std::optional<TwoFactorRecord> factor = security.two_factor(user.id);
        if (!factor) {
            throw twofactor_setup_required();
        }
        if (factor->confirmed) {
            throw twofactor_already_enabled();
        }
        // Uses match rather than prove_code because the step is recorded together with the
        // confirmation, by confirm_two_factor below.
        const std::optional<std::int64_t> step = match(*factor, code);
        if (!step) {
            throw invalid_code();
        }
        db::Transaction transaction(connection);
        const std::string now = now_text(m_context);
        security.confirm_two_factor(user.id, *step, now);
        Enrolment enrolment{new_recovery_codes(security, user.id, factor->recovery_salt), {}};
        if (enrolling.mfa_token) {
            // The token identified the person earlier; here it is spent. If it can no longer be
            // used, the throw leaves the transaction uncommitted, so neither the confirmation nor
            // the new recovery codes are kept.
            if (!security.use_challenge(*token_hash(*enrolling.mfa_token), now)) {
                throw mfa_token_invalid();
            }
            // The user was read before the factor was confirmed, so its flag is out of date. The
            // session is opened from a copy that already shows the factor as enabled.
            auth::UserRecord enrolled = user;
            enrolled.two_factor_enabled = true;
            enrolment.session = after_second_factor(connection, m_context, client, enrolled);
        }
        transaction.commit();
        return enrolment;
    });
}

OpenedSession TwoFactorService::verify(std::string_view mfa_token, const Proof& proof,
                                       const Client& client) const {
    return m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const std::string now = now_text(m_context);
        const std::string user_id = challenge_user(security, mfa_token, now);
        const std::optional<auth::UserRecord> user =
            IdentityRepository(connection).find_user(user_id);
        if (!user || !user->active) {
            throw mfa_token_invalid();
        }
        // Checked before the code is looked at, so while the lock lasts even a right code is
        // refused.
        refuse_if_locked(security, user->id);
        const std::optional<TwoFactorRecord> factor = security.two_factor(user->id);
        if (!factor || !factor->confirmed) {
            throw twofactor_setup_required();
        }
        db::Transaction transaction(connection);
        const bool proven = proof.kind == Proof::Kind::authenticator_code
                                ? prove_code(security, user->id, *factor, proof.code)
                                : prove_recovery(security, user->id, *factor, proof.code, now);
        // Returns only for a right proof. A wrong one throws from here, before use_challenge, so
        // this method does not spend the challenge on a failed try.
        settle_proof(connection, transaction, user->id, proven);
        // Failure here abandons the transaction, and with it the used code and the cleared failure
        // count. Spending the challenge in the same transaction as the session ties one to the
        // other.
        if (!security.use_challenge(*token_hash(mfa_token), now)) {
            throw mfa_token_invalid();
        }
        OpenedSession session = after_second_factor(connection, m_context, client, *user);
        transaction.commit();
        return session;
    });
}

void TwoFactorService::disable(const auth::UserRecord& user, std::string_view code) const {
    m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const TwoFactorRecord factor = enabled_factor(security, user.id);
        // Comes before the code is tested, so a refusal because of an organization's rule neither
        // uses up the code nor counts as a failed attempt.
        if (security.any_membership_requires_two_factor(user.id)) {
            throw twofactor_required();
        }
        refuse_if_locked(security, user.id);
        db::Transaction transaction(connection);
        // The argument is evaluated first: prove_code tests the code and records its step, then
        // settle_proof acts on the result. The removal below is therefore reached only with a
        // right code.
        settle_proof(connection, transaction, user.id, prove_code(security, user.id, factor, code));
        security.remove_two_factor(user.id);
        transaction.commit();
    });
}

void TwoFactorService::prove(const auth::UserRecord& user, std::string_view code) const {
    m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const TwoFactorRecord factor = enabled_factor(security, user.id);
        refuse_if_locked(security, user.id);
        db::Transaction transaction(connection);
        settle_proof(connection, transaction, user.id, prove_code(security, user.id, factor, code));
        // Nothing else is changed here, yet the commit is needed: it keeps the accepted step, so
        // the code cannot be used again, and the cleared failure count.
        transaction.commit();
    });
}

std::vector<std::string> TwoFactorService::renew_recovery_codes(const auth::UserRecord& user,
                                                                std::string_view code) const {
    return m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const TwoFactorRecord factor = enabled_factor(security, user.id);
        refuse_if_locked(security, user.id);
        db::Transaction transaction(connection);
        settle_proof(connection, transaction, user.id, prove_code(security, user.id, factor, code));
        // Hashed with the enrolment's existing salt, since that is the one prove_recovery will
        // read from the record.
        std::vector<std::string> codes =
            new_recovery_codes(security, user.id, factor.recovery_salt);
        transaction.commit();
        return codes;
    });
}

auth::UserRecord TwoFactorService::enrolling_user(db::Connection& connection,
                                                  const Enrolling& enrolling) const {
    // A token takes precedence over a signed-in user. Without a token, signed_in must hold a
    // value, because it is dereferenced unchecked.
    if (!enrolling.mfa_token) {
        return *enrolling.signed_in;
    }
    SecurityRepository security(connection);
    const std::string user_id = challenge_user(security, *enrolling.mfa_token, now_text(m_context));
    std::optional<auth::UserRecord> user = IdentityRepository(connection).find_user(user_id);
    if (!user || !user->active) {
        throw mfa_token_invalid();
    }
    return std::move(*user);
}

std::optional<std::int64_t> TwoFactorService::match(const TwoFactorRecord& factor,
                                                    std::string_view code) const {
    const std::optional<std::vector<unsigned char>> secret =
        m_context.secret_box.open(factor.sealed_secret);
    // A key that cannot be opened is a server fault, not a wrong code, so it leaves as a different
    // exception and never reaches the failure count.
    if (!secret) {
        throw std::runtime_error("a second-factor key cannot be opened");
    }
    // The result is the number of the matching time step, which callers store as the new
    // last_step. With a 30-second period, second 59 lies in step 1 and second 60 in step 2.
    return auth::match_totp(*secret, code, db::unix_seconds(m_context.clock()), factor.last_step);
}

// Every proof of the second factor, at sign-in or from a signed-in session, shares the
// password's failed-attempt count and lock, so that neither a known password nor a stolen
// session is enough to try codes until one works.
void TwoFactorService::refuse_if_locked(SecurityRepository& security,
                                        std::string_view user_id) const {
    if (is_locked(security, user_id, now_text(m_context))) {
        throw account_locked();
    }
}

// A wrong proof counts (and the count stays although the call fails); a right one starts the
// count again.
void TwoFactorService::settle_proof(db::Connection& connection, db::Transaction& transaction,
                                    std::string_view user_id, bool proven) const {
    if (!proven) {
        const bool locked = count_failure(connection, m_context, user_id);
        // The commit must come before the throw, or the count would be lost with the transaction.
        // It also keeps whatever the caller wrote earlier in that transaction, so callers write
        // nothing before settling except through the proof itself.
        transaction.commit();
        // The failure that triggers the lock already reports the lock, not just a wrong code.
        throw locked ? account_locked() : invalid_code();
    }
    // This belongs to the caller's transaction and lasts only if the caller commits.
    SecurityRepository(connection).clear_failures(user_id);
}

// Accepts the code once: its time step is remembered.
bool TwoFactorService::prove_code(SecurityRepository& security, std::string_view user_id,
                                  const TwoFactorRecord& factor, std::string_view code) const {
    const std::optional<std::int64_t> step = match(factor, code);
    if (!step) {
        return false;
    }
    security.set_last_step(user_id, *step);
    return true;
}

}  // namespace identity
