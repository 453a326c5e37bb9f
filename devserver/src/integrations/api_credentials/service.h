#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "integrations/api_credentials/keys.h"
#include "integrations/api_credentials/repository.h"

// API credentials: created and revoked by the organisation's administrators, presented by
// outside systems on the public API.
namespace integrations::api_credentials {

inline constexpr std::size_t k_max_name = 120;

// A new credential and its secret, which exists nowhere else once this is answered.
struct CreatedCredential {
    CredentialRow credential;
    std::string secret;
};

// Who calls the public API: the organisation of a valid key, limited to the key's scopes.
struct ApiCaller {
    std::string credential_id;
    std::string organization_id;
    std::vector<Scope> scopes;

    bool holds(Scope scope) const;
};

// The administrators' list, for add_paged: 403 without "admin" in the session's organisation.
std::vector<CredentialRow> list_page(db::Connection& connection, const auth::Principal& caller,
                                     const ListFilters& filters, const http::PageWindow& window);
std::int64_t list_count(db::Connection& connection, const auth::Principal& caller,
                        const ListFilters& filters);

class CredentialService {
  public:
    CredentialService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    db::Clock::time_point now() const { return (*m_clock)(); }

    // { name, scopes, expiresAt? }: the name trimmed, 1 to 120 characters; scopes a non-empty
    // list of the four; expiresAt an ISO instant later than now. 400 with every bad field at once;
    // 403 without "admin".
    CreatedCredential create(const auth::Principal& admin, const nlohmann::json& body) const;
    // 404 for no such credential in the organisation; revoking a revoked one changes nothing.
    CredentialRow revoke(const auth::Principal& admin, const std::string& id) const;

    // The caller of a bearer token that is a key; none for anything else, a key that does not
    // match a stored one, or a revoked or expired credential. Marks the key used (at most once a
    // minute).
    std::optional<ApiCaller> authenticate(std::string_view authorization) const;

  private:
    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace integrations::api_credentials
