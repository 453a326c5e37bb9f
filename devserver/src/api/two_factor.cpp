/*
 * Runs the life of a second factor: enrolment, confirmation, proof at sign-in, removal and renewal
 * of recovery codes. Setup stores an unconfirmed, sealed key; confirm needs a matching code to
 * activate it and hands out recovery codes; verify, disable and recovery_codes then demand a
 * confirmed factor. A sign-in in progress is identified by an mfaToken challenge, which is used up
 * in the same transaction that produces the session. The proofs in verify, disable and
 * recovery_codes pass through refuse_if_locked before the code is tried and settle_proof after it.
 */
#include <algorithm>
#include <memory>

#include <sodium.h>

#include "api/api.h"
#include "api/sign_in.h"
#include "auth/identity_repository.h"
#include "auth/totp.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace api {
namespace {

using http::ApiError;
using http::Call;
using nlohmann::json;

// 20 bytes are 160 bits, which base32 writes as exactly 32 characters, so no "=" padding arises in
// the otpauth address.
constexpr std::size_t k_secret_bytes = 20;
constexpr std::size_t k_recovery_count = 10;
// Shared by the generator and normalise_recovery_code; changing it makes codes of the old length,
// already handed out, unreadable.
constexpr std::size_t k_recovery_length = 10;
constexpr std::size_t k_max_token = 256;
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

ApiError twofactor_setup_required() {
    return ApiError(409, "twofactor_setup_required",
                    "Configure o segundo fator antes de informar o código.");
}

// RFC 3986 unreserved characters and "@" stay; everything else is escaped.
std::string uri_component(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Bytes from 0x80 up may be negative as plain char, and shifting them would give an index
        // outside hex. As unsigned, "é" in UTF-8 (C3 A9) becomes "%C3%A9", and a blank (20)
        // becomes "%20".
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

// The secret goes in unescaped, so it must already be fit for a query, as setup's base32 text is.
// The digits and period tell the authenticator app how to compute codes, so they must agree with
// read_code and with the check in match.
std::string otpauth_uri(std::string_view email, std::string_view secret) {
    const std::string issuer = uri_component(k_issuer);
    return "otpauth://totp/" + issuer + ":" + uri_component(email) +
           "?secret=" + std::string{secret} + "&issuer=" + issuer +
           "&algorithm=SHA1&digits=6&period=30";
}

// Six digits, blanks between them allowed.
std::optional<std::string> read_code(http::FieldReader& fields, const std::string& name) {
    const std::string raw = fields.required_text(name, 32, "Informe os 6 dígitos do código.");
    std::string code;
    std::ranges::copy_if(raw, std::back_inserter(code), [](char c) { return c != ' '; });
    // "123 456" passes as "123456", while "12 34" leaves four digits and is refused. An empty raw
    // is not refused here: it comes back as an empty string, and callers must run fields.finish()
    // before they use the code.
    if (!raw.empty() && (code.size() != 6 ||
                         !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))) {
        throw http::invalid_fields(json{{name, "Informe os 6 dígitos do código."}});
    }
    return code;
}

// A missing key and an explicit null both mean "not given". An empty string counts as given, so
// setup and confirm then look for a challenge instead of using the session.
std::optional<std::string> optional_text(const json& body, const std::string& name) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    // The type test must come first, because get_ref throws a JSON exception on a value that is
    // not a string. The limit counts bytes, not characters.
    if (!it->is_string() || it->get_ref<const std::string&>().size() > k_max_token) {
        throw http::invalid_fields(json{{name, "Informe um texto."}});
    }
    return it->get<std::string>();
}

// Lower case, blanks and "-" removed; std::nullopt unless ten of [a-z0-9] remain.
std::optional<std::string> normalise_recovery_code(std::string_view raw) {
    std::string code;
    for (const char c : raw) {
        if (c == ' ' || c == '-' || c == '\t') {
            continue;
        }
        // Generated codes are all lower case, so folding makes "ABCDE-12345" and "abcde12345" give
        // the same hash.
        code += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (code.size() != k_recovery_length || !std::ranges::all_of(code, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
        return std::nullopt;
    }
    return code;
}

// Hashes the salt bytes followed by the normalised code. Issuing and checking both come through
// here; a change to the order or the salt would leave stored codes without a match.
auth::Sha256 recovery_hash(const db::Blob& salt, std::string_view code) {
    std::string input(salt.begin(), salt.end());
    input += code;
    return auth::sha256(input);
}

// Replaces the person's recovery codes and returns the new ones in plain text, while the
// repository receives only their hashes. It opens no transaction itself; callers hold one, so that
// the old set is not lost if a later step fails.
std::vector<std::string> new_recovery_codes(auth::SecurityRepository& security,
                                            std::string_view user_id, const db::Blob& salt) {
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
                // 252 is 7 times 36, so bytes 0 to 251 hit each of the 36 characters seven times:
                // 36 gives "a" again and 251 gives "9". Bytes 252 to 255 would favour the first
                // four letters and are dropped; the outer loop draws more bytes when that leaves
                // the code short.
                if (b < 252 && code.size() < k_recovery_length) {
                    code += alphabet[b % alphabet.size()];
                }
            }
        }
        // A repeated code is drawn again, so the person gets ten different ones and no two stored
        // hashes are equal.
        if (std::ranges::find(codes, code) != codes.end()) {
            continue;
        }
        hashes.push_back(recovery_hash(salt, code));
        codes.push_back(std::move(code));
    }
    security.replace_recovery_codes(user_id, hashes);
    return codes;
}

// Holds nothing but a reference to the context, so one instance serves every route. Each public
// method checks the body before it asks for the write connection, so a malformed request is turned
// away without touching the database.
class TwoFactorService {
  public:
    explicit TwoFactorService(const app::Context& context) : m_context(context) {}

    json setup(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        const std::optional<std::string> mfa_token = optional_text(body, "mfaToken");
        return m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const auth::UserRecord user = caller(connection, call, mfa_token);
            // Only a confirmed factor blocks setup. An enrolment that was started and left
            // unconfirmed can be started again, with a fresh key and salt.
            if (std::optional<auth::TwoFactorRecord> existing = security.two_factor(user.id);
                existing && existing->confirmed) {
                throw twofactor_already_enabled();
            }
            std::array<unsigned char, k_secret_bytes> secret{};
            auth::random_bytes(secret);
            db::Blob salt(16);
            auth::random_bytes(salt);
            db::Transaction transaction(connection);
            // The key is stored sealed, and the salt is kept beside it for the recovery codes that
            // confirm will issue.
            security.begin_enrolment(user.id, m_context.secret_box.seal(secret), salt,
                                     now_text(m_context));
            transaction.commit();
            const std::string text = auth::base32_encode(secret);
            return json{{"secret", text}, {"otpauthUri", otpauth_uri(user.email, text)}};
        });
    }

    // Activates the key stored by setup once the person shows a code made from it. Activation,
    // recovery codes and, during sign-in, the session share one transaction, so a failure in
    // between leaves the factor unconfirmed.
    json confirm(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::optional<std::string> code = read_code(fields, "code");
        fields.finish();
        const std::optional<std::string> mfa_token = optional_text(body, "mfaToken");
        return m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const auth::UserRecord user = caller(connection, call, mfa_token);
            const std::optional<auth::TwoFactorRecord> factor = security.two_factor(user.id);
            if (!factor) {
                throw twofactor_setup_required();
            }
            if (factor->confirmed) {
                throw twofactor_already_enabled();
            }
            const std::optional<std::int64_t> step = match(*factor, *code);
            if (!step) {
                throw invalid_code();
            }
            db::Transaction transaction(connection);
            const std::string now = now_text(m_context);
            security.confirm_two_factor(user.id, *step, now);
            json answer{
                {"recoveryCodes", new_recovery_codes(security, user.id, factor->recovery_salt)}};
            // With a token this is a sign-in that had to enrol first, so the answer also carries
            // the session. Without one the caller already has a session and gets only the recovery
            // codes.
            if (mfa_token) {
                if (!security.use_challenge(*auth_hash(*mfa_token), now)) {
                    throw mfa_token_invalid();
                }
                // The user record was read before confirmation and still carries the old flag; the
                // copy tells after_second_factor that the factor is now on.
                auth::UserRecord enrolled = user;
                enrolled.two_factor_enabled = true;
                answer["session"] =
                    after_second_factor(connection, m_context, call.request, enrolled);
            }
            transaction.commit();
            return answer;
        });
    }

    // Finishes a sign-in whose password step issued the challenge. The order matters: the
    // challenge names the person, the lock is checked, the proof is settled, and only then is the
    // challenge used up. A wrong code therefore leaves the challenge unused, and the person can
    // try again with the same token until the account locks.
    json verify(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string mfa_token =
            fields.required_text("mfaToken", k_max_token, "A etapa do segundo fator expirou.");
        std::optional<std::string> code;
        std::optional<std::string> recovery;
        // The recovery code is read only when "code" is absent. If both keys are sent, "code"
        // decides; if neither is, read_code handles the missing field.
        if (body.contains("recoveryCode") && !body.contains("code")) {
            const std::string raw = fields.required_text(
                "recoveryCode", 64, "Informe o código de recuperação completo (10 caracteres).");
            recovery = normalise_recovery_code(raw);
            if (!raw.empty() && !recovery) {
                throw http::invalid_fields(json{
                    {"recoveryCode", "Informe o código de recuperação completo (10 caracteres)."}});
            }
        } else {
            code = read_code(fields, "code");
        }
        fields.finish();
        return m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const std::string now = now_text(m_context);
            const std::string user_id = challenge_user(security, mfa_token, now);
            const std::optional<auth::UserRecord> user =
                auth::IdentityRepository(connection).find_user(user_id);
            // An account deactivated or removed after the password step gets the same answer as an
            // unusable token.
            if (!user || !user->active) {
                throw mfa_token_invalid();
            }
            refuse_if_locked(security, user->id);
            const std::optional<auth::TwoFactorRecord> factor = security.two_factor(user->id);
            if (!factor || !factor->confirmed) {
                throw twofactor_setup_required();
            }
            db::Transaction transaction(connection);
            // Exactly one of the two optionals holds a value here, so testing code is enough to
            // make dereferencing recovery valid.
            const bool proven = code ? prove_code(security, user->id, *factor, *code)
                                     : prove_recovery(security, user->id, *factor, *recovery, now);
            settle_proof(connection, transaction, user->id, proven);
            // A refusal here throws before the commit, so the remembered time step, the spent
            // recovery code and the cleared failures are not committed either.
            if (!security.use_challenge(*auth_hash(mfa_token), now)) {
                throw mfa_token_invalid();
            }
            json answer = after_second_factor(connection, m_context, call.request, *user);
            transaction.commit();
            return answer;
        });
    }

    void disable(const Call& call) const {
        const std::string code = signed_in_code(call);
        m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const auth::UserRecord& user = call.who().user;
            const auth::TwoFactorRecord factor = enabled_factor(security, user.id);
            // Checked before the lock and the code, so a member of an organisation that demands
            // the factor gets the 403 without the attempt being counted.
            if (security.any_membership_requires_two_factor(user.id)) {
                throw twofactor_required();
            }
            refuse_if_locked(security, user.id);
            db::Transaction transaction(connection);
            settle_proof(connection, transaction, user.id,
                         prove_code(security, user.id, factor, code));
            security.remove_two_factor(user.id);
            transaction.commit();
        });
    }

    // Issues a fresh set of recovery codes against a current authenticator code; a recovery code
    // is not accepted here. The salt from enrolment is used again, because prove_recovery hashes
    // with the one stored in the factor.
    json recovery_codes(const Call& call) const {
        const std::string code = signed_in_code(call);
        return m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const auth::UserRecord& user = call.who().user;
            const auth::TwoFactorRecord factor = enabled_factor(security, user.id);
            refuse_if_locked(security, user.id);
            db::Transaction transaction(connection);
            settle_proof(connection, transaction, user.id,
                         prove_code(security, user.id, factor, code));
            json answer{
                {"recoveryCodes", new_recovery_codes(security, user.id, factor.recovery_salt)}};
            transaction.commit();
            return answer;
        });
    }

  private:
    static std::optional<auth::Sha256> auth_hash(std::string_view token) {
        return token_hash(token);
    }

    // The person a call acts for: the challenge's during sign-in, else the session's.
    auth::UserRecord caller(db::Connection& connection, const Call& call,
                            const std::optional<std::string>& mfa_token) const {
        if (mfa_token) {
            auth::SecurityRepository security(connection);
            const std::string user_id = challenge_user(security, *mfa_token, now_text(m_context));
            std::optional<auth::UserRecord> user =
                auth::IdentityRepository(connection).find_user(user_id);
            if (!user || !user->active) {
                throw mfa_token_invalid();
            }
            // The move spares a copy; the session branch below copies, since the principal belongs
            // to the call.
            return std::move(*user);
        }
        return call.who().user;
    }

    std::string signed_in_code(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::optional<std::string> code = read_code(fields, "code");
        fields.finish();
        // Valid because read_code returns a value whenever it does not throw, and finish() has run
        // by now.
        return *code;
    }

    static auth::TwoFactorRecord enabled_factor(auth::SecurityRepository& security,
                                                std::string_view user_id) {
        std::optional<auth::TwoFactorRecord> factor = security.two_factor(user_id);
        if (!factor || !factor->confirmed) {
            throw twofactor_not_enabled();
        }
        return std::move(*factor);
    }

    // Returns the time step the code belongs to, or nothing when it does not match. Passing
    // last_step lets the check take account of the step already used, which prove_code records.
    std::optional<std::int64_t> match(const auth::TwoFactorRecord& factor,
                                      std::string_view code) const {
        const std::optional<std::vector<unsigned char>> secret =
            m_context.secret_box.open(factor.sealed_secret);
        // A key that cannot be opened is a fault of the server, not a wrong code. Throwing keeps
        // it from reaching settle_proof, where it would count against the person.
        if (!secret) {
            throw std::runtime_error("a second-factor key cannot be opened");
        }
        return auth::match_totp(*secret, code, db::unix_seconds(m_context.clock()),
                                factor.last_step);
    }

    // Every proof of the second factor, at sign-in or from a signed-in session, shares the
    // password's failed-attempt count and lock, so that neither a known password nor a stolen
    // session is enough to try codes until one works.
    void refuse_if_locked(auth::SecurityRepository& security, std::string_view user_id) const {
        if (is_locked(security, user_id, now_text(m_context))) {
            throw account_locked();
        }
    }

    // A wrong proof counts (and the count stays although the call fails); a right one starts
    // the count again.
    void settle_proof(db::Connection& connection, db::Transaction& transaction,
                      std::string_view user_id, bool proven) const {
        if (!proven) {
            // The commit has to come before the throw, or the failed attempt would be lost with
            // the transaction. When this attempt brings the lock, the answer says so instead of
            // reporting an invalid code. On success the transaction stays open for the caller to
            // commit.
            const bool locked = count_failure(connection, m_context, user_id);
            transaction.commit();
            throw locked ? account_locked() : invalid_code();
        }
        auth::SecurityRepository(connection).clear_failures(user_id);
    }

    // Accepts the code once: its time step is remembered.
    bool prove_code(auth::SecurityRepository& security, std::string_view user_id,
                    const auth::TwoFactorRecord& factor, std::string_view code) const {
        const std::optional<std::int64_t> step = match(factor, code);
        if (!step) {
            return false;
        }
        security.set_last_step(user_id, *step);
        return true;
    }

    // Hashes the entered code with the factor's salt and compares it with the person's open codes.
    // Success also needs use_recovery_code to accept the row, so a match alone is not a proof.
    static bool prove_recovery(auth::SecurityRepository& security, std::string_view user_id,
                               const auth::TwoFactorRecord& factor, std::string_view code,
                               std::string_view now) {
        const auth::Sha256 wanted = recovery_hash(factor.recovery_salt, code);
        std::optional<std::int64_t> found;
        // The loop runs on after a match and sodium_memcmp takes constant time, so the duration
        // does not tell which row matched. The size test guards the comparison, which reads
        // wanted.size() bytes from both sides.
        for (const auth::RecoveryCodeRow& row : security.open_recovery_codes(user_id)) {
            if (row.code_hash.size() == wanted.size() &&
                sodium_memcmp(row.code_hash.data(), wanted.data(), wanted.size()) == 0) {
                found = row.id;
            }
        }
        return found && security.use_recovery_code(*found, now);
    }

    const app::Context& m_context;
};

}  // namespace

void add_two_factor_routes(http::Router& router, const app::Context& context) {
    // Each handler holds a share of the service, which lives as long as the routes do. The context
    // is held only by reference and must outlive them.
    const auto service = std::make_shared<const TwoFactorService>(context);
    using http::Access;
    using http::Method;
    // Setup and confirm serve both sign-in (with mfaToken) and the signed-in account screen.
    router.add(Method::post, "/api/auth/2fa/setup", Access::optional,
               [service](const Call& call) { return http::data_reply(service->setup(call)); });
    router.add(Method::post, "/api/auth/2fa/confirm", Access::optional,
               [service](const Call& call) { return http::data_reply(service->confirm(call)); });
    router.add(Method::post, "/api/auth/2fa/verify", Access::open,
               [service](const Call& call) { return http::data_reply(service->verify(call)); });
    router.add(Method::post, "/api/auth/2fa/disable", Access::signed_in,
               [service](const Call& call) {
                   service->disable(call);
                   return http::data_reply(nullptr);
               });
    router.add(
        Method::post, "/api/auth/2fa/recovery-codes", Access::signed_in,
        [service](const Call& call) { return http::data_reply(service->recovery_codes(call)); });
}

}  // namespace api
