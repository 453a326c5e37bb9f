#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "db/database.h"

// The SQL of signature challenges, their tokens and the evidence of what was signed. Tokens are
// looked up by the SHA-256 of their text only.
namespace requests::signatures {

enum class ChallengeStatus { open, confirmed, failed };

struct ChallengeRecord {
    std::string id;
    std::string organization_id;
    std::string user_id;
    std::string task_id;
    std::string action_id;
    std::int64_t task_version = 0;
    std::string method;  // "password", "totp", "sso"
    std::string content_hash;
    nlohmann::json documents = nlohmann::json::array();
    ChallengeStatus status = ChallengeStatus::open;
    std::int64_t attempts = 0;
    std::string created_at;
    std::string expires_at;
    std::optional<std::string> confirmed_at;
    std::optional<std::string> token_expires_at;
    std::optional<std::string> token_used_at;
};

struct EvidenceRecord {
    std::string id;
    std::string organization_id;
    std::string request_id;
    std::string task_id;
    std::string action_id;
    std::string user_id;
    std::string challenge_id;
    std::string method;
    std::string content_hash;
    nlohmann::json data;
    nlohmann::json documents;
    std::string signed_at;
};

namespace repository {

void insert_challenge(db::Connection& connection, const ChallengeRecord& challenge);
// In the organisation.
std::optional<ChallengeRecord> find_challenge(db::Connection& connection,
                                              std::string_view organization_id,
                                              std::string_view id);
// Counts one confirmation attempt of a challenge still open at `now` with fewer than
// max_attempts; the attempts counted so far, none when it had no attempt left (or was not open).
// One statement, so that attempts at once never pass the limit.
std::optional<std::int64_t> claim_attempt(db::Connection& connection, std::string_view id,
                                          std::int64_t max_attempts, std::string_view now);
// An open challenge ends without a signature.
void fail_challenge(db::Connection& connection, std::string_view id);
// An open challenge becomes confirmed with its token; false when it was no longer open.
bool confirm_challenge(db::Connection& connection, std::string_view id,
                       const auth::Sha256& token_hash, std::string_view now,
                       std::string_view token_expires_at);
std::optional<ChallengeRecord> find_by_token(db::Connection& connection,
                                             const auth::Sha256& token_hash);
// Marks an unused token used; false when it was used already.
bool use_token(db::Connection& connection, const auth::Sha256& token_hash, std::string_view now);

void insert_evidence(db::Connection& connection, const EvidenceRecord& evidence);
std::optional<EvidenceRecord> find_evidence(db::Connection& connection, std::string_view id);

}  // namespace repository
}  // namespace requests::signatures
