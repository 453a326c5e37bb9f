/*
 * Wraps libsodium's C functions for random bytes, hashing and text encodings in spans and strings
 * that own their memory. Most of the care goes into buffer sizes, terminating NULs and empty
 * input.
 */
#include "auth/crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace auth {

void ensure_sodium() {
    // The static is initialised once, even with several threads. sodium_init gives 0 or 1 on
    // success and -1 on failure; after a failure every later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

void random_bytes(std::span<unsigned char> out) {
    ensure_sodium();
    if (out.empty()) {
        return;  // an empty span may have no storage, and libsodium takes no null buffer
    }
    randombytes_buf(out.data(), out.size());
}

std::string hex(std::span<const unsigned char> bytes) {
    // Two digits per byte plus the NUL that libsodium writes: the bytes 0a ff need 5 characters,
    // and pop_back leaves "0aff".
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

std::string base64url(std::span<const unsigned char> bytes) {
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length includes the terminating NUL: 32 bytes give 43 characters, so 44 are reserved.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::optional<std::vector<unsigned char>> from_base64url(std::string_view text) {
    if (text.empty()) {
        return std::vector<unsigned char>{};  // libsodium takes no null buffer
    }
    // Four characters carry three bytes, so a buffer as long as the text is large enough; the real
    // size is set after decoding.
    std::vector<unsigned char> bytes(text.size());
    std::size_t size = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character without failing, so the
    // comparison with the end of the text is what refuses trailing input.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                          &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

Sha256 sha256(std::span<const unsigned char> bytes) {
    Sha256 digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return digest;
}

Sha256 sha256(std::string_view bytes) {
    return sha256(std::span{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

std::string new_id(std::string_view prefix) {
    // 128 random bits make a repeat so unlikely that no lookup for an existing id is made.
    std::array<unsigned char, 16> bytes{};
    random_bytes(bytes);
    std::string id{prefix};
    id += '-';
    id += hex(bytes);
    return id;
}

}  // namespace auth
