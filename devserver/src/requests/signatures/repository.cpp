/*
 * Stores signature challenges and evidence, and keeps the rules of a challenge's life inside the
 * SQL itself. Each change of a challenge is an UPDATE whose WHERE clause names the state it must
 * still be in, and claim_attempt(), confirm_challenge() and use_token() read from the number of
 * changed rows whether they won. A challenge is inserted, has attempts claimed, ends confirmed or
 * failed, and once confirmed can have its token used one time. Times are compared as text, so
 * callers must pass texts that sort in time order.
 */
#include "requests/signatures/repository.h"

#include <array>
#include <span>
#include <utility>

#include "db/names.h"

namespace requests::signatures::repository {
namespace {

using nlohmann::json;

// The SQL below also spells 'open', 'confirmed' and 'failed' out as literals, so a changed name
// must be changed there too, or the guarded updates stop matching.
constexpr db::NameTable<ChallengeStatus, 3> k_statuses{{{ChallengeStatus::open, "open"},
                                                        {ChallengeStatus::confirmed, "confirmed"},
                                                        {ChallengeStatus::failed, "failed"}}};

// The token_hash column is left out on purpose of reading: a record shows when a token expires and
// was used, but not its hash.
constexpr const char* k_challenge_columns =
    "SELECT id, organization_id, user_id, task_id, action_id, task_version, method,"
    " content_hash, documents_json, status, attempts, created_at, expires_at, confirmed_at,"
    " token_expires_at, token_used_at FROM signature_challenges";

std::span<const unsigned char> bytes(const auth::Sha256& hash) {
    return std::span<const unsigned char>{hash};
}

// Parses without exceptions: a text such as "[1," comes back as the fallback, so one unreadable
// column does not stop the row from being read.
json stored_json(const std::string& text, json fallback) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? std::move(fallback) : value;
}

// The values fill the struct by position, so their order must follow the fields of
// ChallengeRecord; two swapped texts would still compile. A status text missing from the table
// reads as failed, which neither confirm() nor redeem() accepts.
ChallengeRecord read_challenge(const db::Statement& row) {
    return ChallengeRecord{
        row.text("id"),
        row.text("organization_id"),
        row.text("user_id"),
        row.text("task_id"),
        row.text("action_id"),
        row.integer("task_version"),
        row.text("method"),
        row.text("content_hash"),
        stored_json(row.text("documents_json"), json::array()),
        db::value_in(k_statuses, row.text("status")).value_or(ChallengeStatus::failed),
        row.integer("attempts"),
        row.text("created_at"),
        row.text("expires_at"),
        row.optional_text("confirmed_at"),
        row.optional_text("token_expires_at"),
        row.optional_text("token_used_at")};
}

std::optional<ChallengeRecord> first_challenge(db::Statement& query) {
    if (!query.step()) {
        return std::nullopt;
    }
    return read_challenge(query);
}

}  // namespace

// Leaves out the confirmation and token columns, even if the record has them set;
// confirm_challenge() and use_token() fill them later.
void insert_challenge(db::Connection& connection, const ChallengeRecord& challenge) {
    connection
        .prepare(
            "INSERT INTO signature_challenges (id, organization_id, user_id, task_id, action_id,"
            " task_version, method, content_hash, documents_json, status, attempts, created_at,"
            " expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
        .bind(challenge.id, challenge.organization_id, challenge.user_id, challenge.task_id,
              challenge.action_id, challenge.task_version, challenge.method, challenge.content_hash,
              challenge.documents.dump(), db::name_in(k_statuses, challenge.status),
              challenge.attempts, challenge.created_at, challenge.expires_at)
        .run();
}

std::optional<ChallengeRecord> find_challenge(db::Connection& connection,
                                              std::string_view organization_id,
                                              std::string_view id) {
    db::Statement query = connection.prepare(std::string{k_challenge_columns} +
                                             " WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    return first_challenge(query);
}

// With max_attempts 3 and 2 attempts stored, 2 < 3 matches, the row goes to 3 and 3 is returned;
// the next call finds 3 < 3 false, changes nothing and returns none.
std::optional<std::int64_t> claim_attempt(db::Connection& connection, std::string_view id,
                                          std::int64_t max_attempts, std::string_view now) {
    connection
        .prepare(
            "UPDATE signature_challenges SET attempts = attempts + 1"
            " WHERE id = ?1 AND status = 'open' AND attempts < ?2 AND expires_at > ?3")
        .bind(id, max_attempts, now)
        .run();
    // Must directly follow the update, since another write on this connection would replace the
    // count.
    if (connection.changes() != 1) {
        return std::nullopt;
    }
    // The update has just changed this row, so it exists and the result of step() needs no check.
    db::Statement query =
        connection.prepare("SELECT attempts FROM signature_challenges WHERE id = ?1");
    query.bind(id);
    query.step();
    return query.integer("attempts");
}

// The status condition keeps a challenge that was confirmed in the meantime from turning into a
// failed one; in that case nothing changes.
void fail_challenge(db::Connection& connection, std::string_view id) {
    connection
        .prepare(
            "UPDATE signature_challenges SET status = 'failed' WHERE id = ?1 AND status = 'open'")
        .bind(id)
        .run();
}

// Status, token hash and expiry go into one update, so a confirmed row has its token from the
// start. Of two confirmations at once, the second finds the status no longer open and gets false.
bool confirm_challenge(db::Connection& connection, std::string_view id,
                       const auth::Sha256& token_hash, std::string_view now,
                       std::string_view token_expires_at) {
    connection
        .prepare(
            "UPDATE signature_challenges SET status = 'confirmed', confirmed_at = ?2,"
            " token_hash = ?3, token_expires_at = ?4 WHERE id = ?1 AND status = 'open'")
        .bind(id, now, bytes(token_hash), token_expires_at)
        .run();
    return connection.changes() == 1;
}

// Filters by nothing but the hash; redeem() compares the organisation, user, task and action
// itself.
std::optional<ChallengeRecord> find_by_token(db::Connection& connection,
                                             const auth::Sha256& token_hash) {
    db::Statement query =
        connection.prepare(std::string{k_challenge_columns} + " WHERE token_hash = ?1");
    query.bind(bytes(token_hash));
    return first_challenge(query);
}

// The IS NULL condition makes the token single-use: a second call changes no row and gets false.
// Status and expiry are not looked at here, so the caller must have checked them.
bool use_token(db::Connection& connection, const auth::Sha256& token_hash, std::string_view now) {
    connection
        .prepare(
            "UPDATE signature_challenges SET token_used_at = ?2"
            " WHERE token_hash = ?1 AND token_used_at IS NULL")
        .bind(bytes(token_hash), now)
        .run();
    return connection.changes() == 1;
}

void insert_evidence(db::Connection& connection, const EvidenceRecord& evidence) {
    connection
        .prepare(
            "INSERT INTO signature_evidence (id, organization_id, request_id, task_id, action_id,"
            " user_id, challenge_id, method, content_hash, data_json, documents_json, signed_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        .bind(evidence.id, evidence.organization_id, evidence.request_id, evidence.task_id,
              evidence.action_id, evidence.user_id, evidence.challenge_id, evidence.method,
              evidence.content_hash, evidence.data.dump(), evidence.documents.dump(),
              evidence.signed_at)
        .run();
}

// Looks the evidence up by id alone; the organisation is in the record for the caller to compare.
std::optional<EvidenceRecord> find_evidence(db::Connection& connection, std::string_view id) {
    db::Statement query = connection.prepare(
        "SELECT id, organization_id, request_id, task_id, action_id, user_id, challenge_id,"
        " method, content_hash, data_json, documents_json, signed_at FROM signature_evidence"
        " WHERE id = ?1");
    query.bind(id);
    if (!query.step()) {
        return std::nullopt;
    }
    return EvidenceRecord{query.text("id"),
                          query.text("organization_id"),
                          query.text("request_id"),
                          query.text("task_id"),
                          query.text("action_id"),
                          query.text("user_id"),
                          query.text("challenge_id"),
                          query.text("method"),
                          query.text("content_hash"),
                          stored_json(query.text("data_json"), json::object()),
                          stored_json(query.text("documents_json"), json::array()),
                          query.text("signed_at")};
}

}  // namespace requests::signatures::repository
