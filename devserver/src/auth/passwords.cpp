/*
 * Hashes and verifies passwords with libsodium, at a cost chosen once per hasher. The constructor
 * also prepares a hash of random text, against which logins without a user are checked.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "auth/crypto.h"

namespace auth {

PasswordHasher::PasswordHasher(HashCost cost)
    : m_opslimit(cost == HashCost::interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                               : crypto_pwhash_OPSLIMIT_MIN),
      m_memlimit(cost == HashCost::interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                               : crypto_pwhash_MEMLIMIT_MIN) {
    // libsodium must be ready before the first hash. The limits are already set by the
    // initialisers, so the filler hash costs the same as a real one from this hasher.
    ensure_sodium();
    std::array<unsigned char, 16> filler{};
    random_bytes(filler);
    m_nobody_hash = hash(hex(filler));
}

std::string PasswordHasher::hash(std::string_view password) const {
    std::string encoded(crypto_pwhash_STRBYTES, '\0');
    const std::string input{password};  // never a null pointer, even when empty
    if (crypto_pwhash_str(encoded.data(), input.c_str(), input.size(), m_opslimit, m_memlimit) !=
        0) {
        throw std::runtime_error("not enough memory to hash a password");
    }
    // The buffer has libsodium's maximum size; cutting at the first NUL leaves just the encoded
    // text to store.
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool PasswordHasher::verify(std::string_view encoded, std::string_view password) const {
    // crypto_pwhash_str_verify reads a NUL-terminated string.
    const std::string terminated{encoded};
    const std::string input{password};
    // The limits and salt are read from the encoded text, so hashes made at another cost still
    // verify. Malformed text gives false, like a wrong password.
    return crypto_pwhash_str_verify(terminated.c_str(), input.c_str(), input.size()) == 0;
}

void PasswordHasher::verify_nobody(std::string_view password) const {
    // The work is the purpose here, so the result is dropped.
    static_cast<void>(verify(m_nobody_hash, password));
}

}  // namespace auth
