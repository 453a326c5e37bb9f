#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/crypto.h"
#include "db/database.h"
#include "http/paging.h"
#include "integrations/api_credentials/keys.h"

// SQL for API credentials and their scopes.
namespace integrations::api_credentials {

enum class Status { active, revoked, expired };

std::string_view status_name(Status status);
std::optional<Status> parse_status(std::string_view name);

struct CredentialRow {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string key_prefix;
    std::vector<Scope> scopes;
    std::optional<std::string> created_by;
    std::optional<std::string> created_by_name;
    std::string created_at;
    std::optional<std::string> expires_at;
    std::optional<std::string> last_used_at;
    std::optional<std::string> revoked_at;
    std::optional<std::string> revoked_by;
    std::optional<std::string> revoked_by_name;
    Status status = Status::active;  // at the time it was read
};

// The list's filters; `now` decides which credentials have expired.
struct ListFilters {
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<Status> status;
    std::optional<Scope> scope;
    std::string now;
};

struct NewCredential {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string key_prefix;
    auth::Sha256 secret_hash;
    std::vector<Scope> scopes;
    std::string created_by;
    std::string created_at;
    std::optional<std::string> expires_at;
};

// What checking a key needs: the stored hash and what the key may do.
struct KeyRecord {
    std::string id;
    std::string organization_id;
    db::Blob secret_hash;
    std::vector<Scope> scopes;
    std::optional<std::string> expires_at;
    std::optional<std::string> last_used_at;
    bool revoked = false;
};

class CredentialRepository {
  public:
    explicit CredentialRepository(db::Connection& connection) : m_connection(&connection) {}

    std::vector<CredentialRow> list(const ListFilters& filters, const http::PageWindow& window);
    std::int64_t count(const ListFilters& filters);
    std::optional<CredentialRow> find(std::string_view organization_id, std::string_view id,
                                      std::string_view now);
    bool prefix_taken(std::string_view prefix);
    void insert(const NewCredential& credential);
    // False when it was already revoked.
    bool revoke(std::string_view id, std::string_view user_id, std::string_view now);

    std::optional<KeyRecord> find_key(std::string_view prefix);
    // Only when the last use is older than stale_before, so that a busy key reads alone.
    void touch(std::string_view id, std::string_view now, std::string_view stale_before);

  private:
    std::vector<Scope> scopes_of(std::string_view credential_id);

    db::Connection* m_connection;
};

}  // namespace integrations::api_credentials
