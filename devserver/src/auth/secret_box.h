#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "db/database.h"

namespace auth {

using SecretBoxKey = std::array<unsigned char, 32>;

// Authenticated encryption (XSalsa20-Poly1305) of small secrets kept in the database, such as the
// second-factor keys; the key lives in the settings table, apart from the rows it protects.
class SecretBox {
  public:
    explicit SecretBox(const SecretBoxKey& key) : m_key(key) {}

    // nonce ‖ ciphertext
    db::Blob seal(std::span<const unsigned char> plain) const;
    // std::nullopt for anything this key did not seal.
    std::optional<std::vector<unsigned char>> open(std::span<const unsigned char> sealed) const;

  private:
    SecretBoxKey m_key;
};

SecretBoxKey load_or_create_secret_box_key(db::Connection& connection);

}  // namespace auth
