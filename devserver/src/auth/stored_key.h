#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "auth/crypto.h"
#include "db/database.h"

namespace auth {

// A random key made on first start and kept in the settings table, so it survives restarts and
// never lives in the source. A stored value of the wrong size is damage, not a key to replace.
template <std::size_t Size>
std::array<unsigned char, Size> load_or_create_stored_key(db::Connection& connection,
                                                          std::string_view setting,
                                                          std::string_view what) {
    db::Transaction transaction(connection);
    std::array<unsigned char, Size> key{};
    db::Statement query = connection.prepare("SELECT value FROM settings WHERE key = ?1");
    query.bind(setting);
    if (query.step()) {
        const db::Blob stored = query.blob(0);
        if (stored.size() != key.size()) {
            throw db::Error("the stored " + std::string(what) + " is damaged");
        }
        std::ranges::copy(stored, key.begin());
        return key;
    }
    random_bytes(key);
    connection.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)")
        .bind(setting, std::span<const unsigned char>{key})
        .run();
    transaction.commit();
    return key;
}

}  // namespace auth
