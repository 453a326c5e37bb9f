#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/database.h"

// The secrets organisations keep on the server (connector credentials, AI provider keys), sealed
// with a key that never enters the database.
namespace integrations::vault {

using Key = std::array<unsigned char, 32>;

// What a sealed secret belongs to. It is the associated data of the seal, so a ciphertext copied
// to another record, kind, organisation or environment does not open there.
struct RecordIdentity {
    std::string organization_id;
    std::string kind;  // e.g. "connector", "aiProvider"
    std::string record_id;
    std::string environment;  // "" when the record has one secret

    bool operator==(const RecordIdentity&) const = default;
};

// Each part as its length (8 bytes, big-endian) and its bytes, so no two identities give the
// same bytes however their parts are split.
std::string associated_data(const RecordIdentity& identity);

// XChaCha20-Poly1305 (IETF) with a random 24-byte nonce for every seal.
class Vault {
  public:
    explicit Vault(const Key& key) : m_key(key) {}
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // nonce ‖ ciphertext ‖ tag
    db::Blob seal(const RecordIdentity& identity, std::string_view plain) const;
    // std::nullopt for anything this key did not seal for this identity, or that was altered.
    std::optional<std::string> open(const RecordIdentity& identity,
                                    std::span<const unsigned char> sealed) const;

  private:
    Key m_key;
};

// Where the key of a database lives: "<file>.vault-key" beside a database file; none for an
// in-memory database ("" or ":memory:"), whose secrets die with it.
std::optional<std::filesystem::path> key_file_for(std::string_view database_file);

// Reads the key file, or creates it (mode 0600, written in full before it appears under its
// name) when there is none. Throws std::runtime_error when the file is not a regular file, is
// not exactly 32 bytes long, or can be read or written by its group or by others.
Key load_or_create_key_file(const std::filesystem::path& file);

// The key of a database: its key file, or a fresh random key in memory for an in-memory one.
Key key_for_database(std::string_view database_file);

}  // namespace integrations::vault
