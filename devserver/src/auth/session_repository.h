#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "auth/tokens.h"
#include "db/database.h"

namespace auth {

struct NewSession {
    std::string user_id;
    std::optional<std::string> organization_id;
    std::string user_agent;
    std::string ip;
    std::string signed_in_at;
    std::string expires_at;
};

struct StoredSession {
    SessionRecord record;
    db::Blob secret_hash;
};

class SessionRepository {
  public:
    explicit SessionRepository(db::Connection& connection) : m_connection(&connection) {}

    void insert(const TokenClaims& claims, const NewSession& session, std::string_view now);
    // Open sessions are neither revoked nor expired at `now`.
    std::optional<StoredSession> find_open(std::string_view id, std::string_view now);
    void revoke(std::string_view id, std::string_view now);
    // Only a session of that user; false when there is none open with the id.
    bool revoke_own(std::string_view id, std::string_view user_id, std::string_view now);
    void revoke_all(std::string_view user_id, std::string_view now);
    // Open sessions of the user, newest first.
    std::vector<SessionRecord> list_open(std::string_view user_id, std::string_view now,
                                         std::int64_t limit, std::int64_t offset);
    std::int64_t count_open(std::string_view user_id, std::string_view now);
    // Writes last_seen_at only when the stored one is older than stale_before, so that a busy
    // session does not cost a write per request.
    void touch(std::string_view id, std::string_view now, std::string_view stale_before);

  private:
    db::Connection* m_connection;
};

}  // namespace auth
