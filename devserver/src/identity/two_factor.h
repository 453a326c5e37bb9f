#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "auth/identity.h"
#include "identity/security_repository.h"
#include "identity/sign_in.h"

// The second factor: an authenticator app's codes (TOTP) and single-use recovery codes.
namespace identity {

// Lower case, blanks and "-" removed; std::nullopt unless ten of [a-z0-9] remain.
std::optional<std::string> normalise_recovery_code(std::string_view raw);

// Who enrols: the person of a sign-in challenge, by its token, or else the signed-in caller.
struct Enrolling {
    std::optional<std::string> mfa_token;
    std::optional<auth::UserRecord> signed_in;
};

// A new key, shown once.
struct NewKey {
    std::string secret;  // Base32
    std::string otpauth_uri;
};

struct Enrolment {
    std::vector<std::string> recovery_codes;
    std::optional<OpenedSession> session;  // when the enrolment was a step of signing in
};

// A proof of the second factor: six digits of the authenticator, or a normalised recovery code.
struct Proof {
    enum class Kind { authenticator_code, recovery_code };
    Kind kind = Kind::authenticator_code;
    std::string code;
};

class TwoFactorService {
  public:
    explicit TwoFactorService(const app::Context& context) : m_context(context) {}

    // Starts (or restarts) an enrolment.
    NewKey setup(const Enrolling& enrolling) const;
    // Ends the enrolment with a first code; during sign-in it also opens the session.
    Enrolment confirm(const Enrolling& enrolling, std::string_view code,
                      const Client& client) const;
    // The second step of signing in.
    OpenedSession verify(std::string_view mfa_token, const Proof& proof,
                         const Client& client) const;
    void disable(const auth::UserRecord& user, std::string_view code) const;
    // A signed-in person proves the factor again (to sign, say): twofactor_not_enabled without
    // one, account_locked while locked or when this failure locks, invalid_code for a wrong code.
    void prove(const auth::UserRecord& user, std::string_view code) const;
    // New recovery codes in place of the old ones.
    std::vector<std::string> renew_recovery_codes(const auth::UserRecord& user,
                                                  std::string_view code) const;

  private:
    auth::UserRecord enrolling_user(db::Connection& connection, const Enrolling& enrolling) const;
    std::optional<std::int64_t> match(const TwoFactorRecord& factor, std::string_view code) const;
    void refuse_if_locked(SecurityRepository& security, std::string_view user_id) const;
    void settle_proof(db::Connection& connection, db::Transaction& transaction,
                      std::string_view user_id, bool proven) const;
    bool prove_code(SecurityRepository& security, std::string_view user_id,
                    const TwoFactorRecord& factor, std::string_view code) const;

    const app::Context& m_context;
};

}  // namespace identity
