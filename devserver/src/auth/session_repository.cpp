#include "auth/session_repository.h"

#include "auth/crypto.h"

namespace auth {

void SessionRepository::insert(const TokenClaims& claims, const NewSession& session,
                               std::string_view now) {
    const Sha256 secret_hash = sha256(std::span<const unsigned char>{claims.secret});
    m_connection
        ->prepare(
            "INSERT INTO sessions (id, secret_hash, user_id, organization_id, created_at,"
            " last_seen_at, user_agent, ip) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)")
        .bind(hex(claims.session_id), std::span<const unsigned char>{secret_hash}, session.user_id,
              session.organization_id, now, session.user_agent, session.ip)
        .run();
}

std::optional<StoredSession> SessionRepository::find_open(std::string_view id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, user_id, organization_id, created_at, last_seen_at, user_agent, ip,"
        " secret_hash FROM sessions WHERE id = ?1 AND revoked_at IS NULL");
    query.bind(id);
    if (!query.step()) {
        return std::nullopt;
    }
    return StoredSession{SessionRecord{query.text(0), query.text(1), query.optional_text(2),
                                       query.text(3), query.text(4), query.text(5), query.text(6)},
                         query.blob(7)};
}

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
    return m_connection->changes() == 1;
}

void SessionRepository::revoke_all(std::string_view user_id, std::string_view now) {
    m_connection
        ->prepare("UPDATE sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL")
        .bind(user_id, now)
        .run();
}

std::vector<SessionRecord> SessionRepository::list_open(std::string_view user_id,
                                                        std::int64_t limit, std::int64_t offset) {
    db::Statement query = m_connection->prepare(
        "SELECT id, user_id, organization_id, created_at, last_seen_at, user_agent, ip"
        " FROM sessions WHERE user_id = ?1 AND revoked_at IS NULL"
        " ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3");
    query.bind(user_id, limit, offset);
    std::vector<SessionRecord> list;
    while (query.step()) {
        list.push_back(SessionRecord{query.text(0), query.text(1), query.optional_text(2),
                                     query.text(3), query.text(4), query.text(5), query.text(6)});
    }
    return list;
}

std::int64_t SessionRepository::count_open(std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) FROM sessions WHERE user_id = ?1 AND revoked_at IS NULL");
    query.bind(user_id);
    query.step();
    return query.integer(0);
}

void SessionRepository::touch(std::string_view id, std::string_view now,
                              std::string_view stale_before) {
    m_connection
        ->prepare("UPDATE sessions SET last_seen_at = ?2 WHERE id = ?1 AND last_seen_at < ?3")
        .bind(id, now, stale_before)
        .run();
}

}  // namespace auth
