/*
 * Keeps each sealed secret as one row of vault_secrets, addressed by organization, kind, record
 * and environment. Writing seals the plain text before it is bound to the statement; reading opens
 * the stored blob under the same identity, so the values that find the row must also match the
 * seal. The class holds only a reference to the Vault, which must outlive it, and runs its
 * statements on the connection the caller passes.
 */
#include "integrations/vault/store.h"

namespace integrations::vault {

// A second put for the same identity overwrites the seal and time of the existing row; `excluded`
// names the row the INSERT would have added.
void SecretStore::put(db::Connection& connection, const RecordIdentity& identity,
                      std::string_view plain, db::Clock::time_point now) const {
    connection
        .prepare(
            "INSERT INTO vault_secrets"
            " (organization_id, kind, record_id, environment, sealed, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
            " ON CONFLICT (organization_id, kind, record_id, environment)"
            " DO UPDATE SET sealed = excluded.sealed, updated_at = excluded.updated_at")
        .bind(identity.organization_id, identity.kind, identity.record_id, identity.environment,
              m_vault.seal(identity, plain), db::time_text(now))
        .run();
}

// Looks for the row without opening the seal, so it can be true where open() returns none.
bool SecretStore::has(db::Connection& connection, const RecordIdentity& identity) const {
    return connection
        .prepare(
            "SELECT 1 AS found FROM vault_secrets WHERE organization_id = ?1 AND kind = ?2"
            " AND record_id = ?3 AND environment = ?4")
        .bind(identity.organization_id, identity.kind, identity.record_id, identity.environment)
        .step();
}

std::optional<std::string> SecretStore::open(db::Connection& connection,
                                             const RecordIdentity& identity) const {
    db::Statement query = connection.prepare(
        "SELECT sealed FROM vault_secrets WHERE organization_id = ?1 AND kind = ?2"
        " AND record_id = ?3 AND environment = ?4");
    query.bind(identity.organization_id, identity.kind, identity.record_id, identity.environment);
    if (!query.step()) {
        return std::nullopt;
    }
    return m_vault.open(identity, query.blob("sealed"));
}

bool SecretStore::remove(db::Connection& connection, const RecordIdentity& identity) const {
    connection
        .prepare(
            "DELETE FROM vault_secrets WHERE organization_id = ?1 AND kind = ?2"
            " AND record_id = ?3 AND environment = ?4")
        .bind(identity.organization_id, identity.kind, identity.record_id, identity.environment)
        .run();
    // Asked directly after the DELETE, so that the count belongs to that statement.
    return connection.changes() > 0;
}

// The environment is left out of the condition, so rows for "" and for two named environments go
// together and give 3.
std::int64_t SecretStore::remove_record(db::Connection& connection,
                                        std::string_view organization_id, std::string_view kind,
                                        std::string_view record_id) const {
    connection
        .prepare(
            "DELETE FROM vault_secrets WHERE organization_id = ?1 AND kind = ?2"
            " AND record_id = ?3")
        .bind(organization_id, kind, record_id)
        .run();
    return connection.changes();
}

}  // namespace integrations::vault
