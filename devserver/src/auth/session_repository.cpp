/*
 * Keeps the sessions table, one row per session, found by the hex form of its id. The row holds a
 * hash of the token's secret rather than the secret, and find_open hands that hash back for the
 * caller to compare. A session ends by getting a revoked_at or by passing its expires_at; no row
 * is deleted here. SQLite compares the times as text, so those passed in must share one
 * fixed-width UTC form.
 */
#include "auth/session_repository.h"

#include "auth/crypto.h"

namespace auth {
namespace {

constexpr std::string_view k_columns =
    "id, user_id, organization_id, created_at, last_seen_at, user_agent, ip, signed_in_at";

// Reads by column name, so a query may put other columns before k_columns, as find_open does.
SessionRecord read_session(const db::Statement& row) {
    return SessionRecord{
        row.text("id"),         row.text("user_id"),      row.optional_text("organization_id"),
        row.text("created_at"), row.text("last_seen_at"), row.text("user_agent"),
        row.text("ip"),         row.text("signed_in_at")};
}

}  // namespace

void SessionRepository::insert(const TokenClaims& claims, const NewSession& session,
                               std::string_view now) {
    const Sha256 secret_hash = sha256(std::span<const unsigned char>{claims.secret});
    // ?5 is bound once and used twice, so last_seen_at starts out equal to created_at.
    m_connection
        ->prepare(
            "INSERT INTO sessions (id, secret_hash, user_id, organization_id, created_at,"
            " last_seen_at, user_agent, ip, signed_in_at, expires_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9)")
        .bind(hex(claims.session_id), std::span<const unsigned char>{secret_hash}, session.user_id,
              session.organization_id, now, session.user_agent, session.ip, session.signed_in_at,
              session.expires_at)
        .run();
}

// A result means that the id is known and the session open; the secret itself is not checked here.
std::optional<StoredSession> SessionRepository::find_open(std::string_view id,
                                                          std::string_view now) {
    db::Statement query = m_connection->prepare(
        // The secret hash comes first: blobs have no reader by name.
        "SELECT secret_hash, " + std::string{k_columns} +
        " FROM sessions WHERE id = ?1 AND revoked_at IS NULL AND expires_at > ?2");
    query.bind(id, now);
    if (!query.step()) {
        return std::nullopt;
    }
    return StoredSession{read_session(query), query.blob(0)};
}

// A session already revoked keeps its first revoked_at, and an unknown id changes nothing.
void SessionRepository::revoke(std::string_view id, std::string_view now) {
    m_connection
        ->prepare("UPDATE sessions SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL")
        .bind(id, now)
        .run();
}

bool SessionRepository::revoke_own(std::string_view id, std::string_view user_id,
                                   std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE sessions SET revoked_at = ?3"
            " WHERE id = ?1 AND user_id = ?2 AND revoked_at IS NULL")
        .bind(id, user_id, now)
        .run();
    // The count is that of the latest write on the connection, so no other write may come between
    // the update and this line. An id of another user, or a session already revoked, gives 0.
    return m_connection->changes() == 1;
}

void SessionRepository::revoke_all(std::string_view user_id, std::string_view now) {
    m_connection
        ->prepare("UPDATE sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL")
        .bind(user_id, now)
        .run();
}

std::vector<SessionRecord> SessionRepository::list_open(std::string_view user_id,
                                                        std::string_view now, std::int64_t limit,
                                                        std::int64_t offset) {
    // Rows with the same created_at are ordered by rowid, so pages cut by LIMIT and OFFSET do not
    // shuffle them.
    db::Statement query = m_connection->prepare(
        "SELECT " + std::string{k_columns} +
        " FROM sessions WHERE user_id = ?1 AND revoked_at IS NULL AND expires_at > ?2"
        " ORDER BY created_at DESC, rowid DESC LIMIT ?3 OFFSET ?4");
    query.bind(user_id, now, limit, offset);
    std::vector<SessionRecord> list;
    while (query.step()) {
        list.push_back(read_session(query));
    }
    return list;
}

std::int64_t SessionRepository::count_open(std::string_view user_id, std::string_view now) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS open_sessions FROM sessions WHERE user_id = ?1 AND revoked_at IS NULL"
        " AND expires_at > ?2");
    query.bind(user_id, now);
    // COUNT without GROUP BY yields one row even when nothing matches, so the result of step needs
    // no check.
    query.step();
    return query.integer("open_sessions");
}

// With a stale_before of 12:00:00, a stored 11:59:59 on the same day is replaced and a stored
// 12:00:00 is left alone.
void SessionRepository::touch(std::string_view id, std::string_view now,
                              std::string_view stale_before) {
    m_connection
        ->prepare("UPDATE sessions SET last_seen_at = ?2 WHERE id = ?1 AND last_seen_at < ?3")
        .bind(id, now, stale_before)
        .run();
}

}  // namespace auth
