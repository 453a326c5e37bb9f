#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "auth/identity.h"
#include "requests/signatures/content.h"
#include "requests/signatures/repository.h"
#include "requests/tasks/signature_check.h"

// Signing a task action: a challenge binds what is signed, the person confirms their identity
// against it, and the single-use token that gives is redeemed by the action itself.
namespace requests::signatures {

inline constexpr auto k_challenge_lifetime = std::chrono::minutes(5);
inline constexpr auto k_token_lifetime = std::chrono::minutes(5);
// Failed confirmations that end a challenge.
inline constexpr std::int64_t k_max_attempts = 5;

enum class Method { password, totp, sso };

std::string_view method_name(Method method);
std::optional<Method> method_from(std::string_view name);

struct ChallengeAsk {
    std::string task_id;
    std::string action_id;
    nlohmann::json data = nlohmann::json::object();
    std::optional<Method> method;  // none: the person's strongest
};

struct OpenedChallenge {
    ChallengeRecord record;
    std::vector<SignedDocument> documents;
};

// One of these, as the challenge's method asks.
struct IdentityProof {
    std::string password;
    std::string code;
    std::string sso_token;
};

struct SignatureProof {
    std::string token;
    std::string expires_at;
};

class SignatureService {
  public:
    explicit SignatureService(const app::Context& context) : m_context(context) {}

    OpenedChallenge open(const auth::Principal& principal, const ChallengeAsk& ask) const;
    SignatureProof confirm(const auth::Principal& principal, std::string_view challenge_id,
                           const IdentityProof& proof) const;

  private:
    // Whether the proof is right for the challenge; throws what settles the attempt otherwise
    // (a lock, say).
    bool proven(const auth::Principal& principal, const ChallengeRecord& challenge,
                const IdentityProof& proof) const;

    const app::Context& m_context;
};

// The signature check of task actions: the token a confirmed challenge gave, for this person,
// task and action, over content that has not changed since.
class ChallengeSignatures final : public requests::tasks::SignatureCheck {
  public:
    std::string redeem(db::Connection& connection, const requests::tasks::SignedAction& action,
                       db::Clock::time_point now) const override;
};

}  // namespace requests::signatures
