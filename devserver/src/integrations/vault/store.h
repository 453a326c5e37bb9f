#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/clock.h"
#include "db/database.h"
#include "integrations/vault/vault.h"

namespace integrations::vault {

// The sealed secrets of the records of every area, one per record identity (table
// vault_secrets). Plain values go in and come out here only; what is stored is the seal.
class SecretStore {
  public:
    explicit SecretStore(const Vault& vault) : m_vault(vault) {}

    // Sets or replaces the secret of the record.
    void put(db::Connection& connection, const RecordIdentity& identity, std::string_view plain,
             db::Clock::time_point now) const;
    // Whether the record has a secret; for write-only answers.
    bool has(db::Connection& connection, const RecordIdentity& identity) const;
    // The plain secret, for the call that uses it; none when there is none, or when its seal does
    // not open (another key, an altered or moved value).
    std::optional<std::string> open(db::Connection& connection,
                                    const RecordIdentity& identity) const;
    // Whether there was a secret to remove.
    bool remove(db::Connection& connection, const RecordIdentity& identity) const;
    // Every secret of a record, in all its environments; how many went.
    std::int64_t remove_record(db::Connection& connection, std::string_view organization_id,
                               std::string_view kind, std::string_view record_id) const;

  private:
    const Vault& m_vault;
};

}  // namespace integrations::vault
