/*
 * Encrypts small secrets for storage and checks them on the way back. Each sealed value carries
 * its own random nonce in front, so open needs just that value and the same key. The key comes
 * from the settings table and is made there when none is stored yet.
 */
#include "auth/secret_box.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

#include "auth/crypto.h"
#include "auth/stored_key.h"

namespace auth {
namespace {

constexpr std::string_view k_key_setting = "secret_box_key";

}  // namespace

db::Blob SecretBox::seal(std::span<const unsigned char> plain) const {
    // Nonce first, then the tag and the ciphertext: 20 bytes of plain text give 24 + 16 + 20 = 60.
    db::Blob sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    random_bytes(std::span{sealed.data(), crypto_secretbox_NONCEBYTES});
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                          sealed.data(), m_key.data());
    return sealed;
}

std::optional<std::vector<unsigned char>> SecretBox::open(
    std::span<const unsigned char> sealed) const {
    constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // A shorter value would make the unsigned subtraction below wrap round to a huge size.
    if (sealed.size() < overhead) {
        return std::nullopt;
    }
    std::vector<unsigned char> plain(sealed.size() - overhead);
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   m_key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

SecretBoxKey load_or_create_secret_box_key(db::Connection& connection) {
    return load_or_create_stored_key<std::tuple_size_v<SecretBoxKey>>(connection, k_key_setting,
                                                                      "secret box key");
}

}  // namespace auth
