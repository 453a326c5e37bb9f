#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "auth/identity.h"
#include "http/errors.h"
#include "http/paging.h"
#include "integrations/connectors/repository.h"
#include "integrations/vault/store.h"

// Connectors and their operations: the rules of saving them, their write-only credentials and
// their execution history. Every call checks the caller's "integrations" operation in the
// session's organisation; a record of another organisation is not found.
namespace integrations::connectors {

inline constexpr std::size_t k_max_name = 120;
inline constexpr std::size_t k_max_description = 500;
inline constexpr std::size_t k_max_url = 2048;
inline constexpr std::size_t k_max_credential_value = 4096;
inline constexpr std::size_t k_max_body_template = 64 * 1024;
inline constexpr std::int64_t k_min_timeout_ms = 100;
inline constexpr std::int64_t k_max_timeout_ms = 120000;

// 422 validation_failed with one message per field.
http::ApiError validation_failed(nlohmann::json fields);

// Whether the environment has a stored credential, and its mask.
struct SecretView {
    bool has_secret = false;
    std::string mask;
};

struct ConnectorView {
    ConnectorRow row;
    SecretView homolog;
    SecretView production;
};

// The vault identity of an environment's credential.
vault::RecordIdentity secret_identity(const ConnectorRow& connector, std::string_view environment);

// The mask of a stored credential object of the type: bearer and apiKey "••••" and the last four
// characters of a secret of 12 or more ("" below); basic "{username} · ••••"; oauth2
// "{clientId} · ••••".
std::string credential_mask(std::string_view auth_type, const nlohmann::json& credential);

// The values of a credential that are secret (password, token, key, clientSecret).
std::vector<std::string> secret_values(const nlohmann::json& credential);

// Whether the operation may verify an uncertain write: GET, not a write, with a boolean output
// named verified, exists or found in any letter case.
bool is_verification_operation(const OperationRow& operation);
// The name of that boolean output ("" when none).
std::string verification_output(const OperationRow& operation);

class ConnectorService {
  public:
    explicit ConnectorService(const app::Context& context)
        : m_context(&context), m_secrets(context.vault) {}

    std::vector<ConnectorView> list(db::Connection& connection, const auth::Principal& caller,
                                    const ConnectorFilters& filters,
                                    const http::PageWindow& window) const;
    std::int64_t count(db::Connection& connection, const auth::Principal& caller,
                       const ConnectorFilters& filters) const;
    // Active connectors, for the flow editor's picker; the first 50 by name.
    std::vector<ConnectorRow> options(const auth::Principal& caller,
                                      const std::optional<std::string>& q) const;

    ConnectorView create(const auth::Principal& caller, const nlohmann::json& body) const;
    // Changing an environment's authentication type removes its stored credential.
    ConnectorView update(const auth::Principal& caller, const std::string& id,
                         const nlohmann::json& body) const;
    ConnectorView deactivate(const auth::Principal& caller, const std::string& id) const;

    // { secret: { the type's keys } }: the credential of one environment.
    SecretView put_secret(const auth::Principal& caller, const std::string& id,
                          const std::string& environment, const nlohmann::json& body) const;
    SecretView delete_secret(const auth::Principal& caller, const std::string& id,
                             const std::string& environment) const;

    std::vector<OperationRow> operations(db::Connection& connection, const auth::Principal& caller,
                                         const std::string& connector_id,
                                         const std::optional<std::string>& q,
                                         const http::PageWindow& window) const;
    std::int64_t operation_count(db::Connection& connection, const auth::Principal& caller,
                                 const std::string& connector_id,
                                 const std::optional<std::string>& q) const;
    OperationRow operation(const auth::Principal& caller, const std::string& connector_id,
                           const std::string& operation_id) const;
    OperationRow create_operation(const auth::Principal& caller, const std::string& connector_id,
                                  const nlohmann::json& body) const;
    OperationRow update_operation(const auth::Principal& caller, const std::string& connector_id,
                                  const std::string& operation_id,
                                  const nlohmann::json& body) const;
    void delete_operation(const auth::Principal& caller, const std::string& connector_id,
                          const std::string& operation_id) const;

    std::vector<ExecutionRow> executions(db::Connection& connection, const auth::Principal& caller,
                                         const ExecutionFilters& filters,
                                         const http::PageWindow& window) const;
    std::int64_t execution_count(db::Connection& connection, const auth::Principal& caller,
                                 const ExecutionFilters& filters) const;

  private:
    ConnectorView view(db::Connection& connection, const ConnectorRow& row) const;
    ConnectorRow existing(db::Connection& connection, const std::string& organization_id,
                          const std::string& id) const;
    OperationRow saved_operation(db::Connection& connection, const ConnectorRow& connector,
                                 const std::optional<OperationRow>& previous,
                                 const nlohmann::json& body) const;

    const app::Context* m_context;
    vault::SecretStore m_secrets;
};

}  // namespace integrations::connectors
