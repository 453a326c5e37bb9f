/*
 * Computes one-time codes from a shared key and checks given ones. Time is cut into steps of
 * k_totp_period seconds, the step number serves as the HOTP counter, and match_totp tries the
 * steps around now. No state is kept: a code is refused a second time only if the caller stores
 * the returned step and passes it as last_used_step. The base32 functions turn bytes into text and
 * back.
 */
#include "auth/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <array>
#include <stdexcept>

namespace auth {
namespace {

constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::optional<unsigned> base32_value(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    const std::size_t at = k_alphabet.find(c);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<unsigned>(at);
}

}  // namespace

std::string base32_encode(std::span<const unsigned char> bytes) {
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        // At most 4 + 8 = 12 low bits are pending; bits already written move up and are masked
        // off.
        buffer = (buffer << 8U) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += k_alphabet[(buffer >> static_cast<unsigned>(bits)) & 0x1FU];
        }
    }
    // The last bits are filled up with zeros on the right: the byte 0x66 gives 01100 and then 110
    // as 11000, so "MY".
    if (bits > 0) {
        text += k_alphabet[(buffer << static_cast<unsigned>(5 - bits)) & 0x1FU];
    }
    return text;
}

std::optional<std::vector<unsigned char>> base32_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    std::vector<unsigned char> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        const std::optional<unsigned> value = base32_value(c);
        if (!value) {
            return std::nullopt;
        }
        // At most 7 bits wait from before, so 12 are in use and keeping 16 loses none of them.
        buffer = ((buffer << 5U) | *value) & 0xFFFFU;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>(buffer >> static_cast<unsigned>(bits)));
        }
    }
    // Fewer than eight bits left over make no byte and are dropped: "MY" gives 0x66 and two spare
    // bits.
    return bytes;
}

std::string hotp(std::span<const unsigned char> key, std::uint64_t counter, int digits) {
    // Nine digits is the limit because 10 to the power of 10 does not fit the 32-bit modulus.
    if (digits < 1 || digits > 9) {
        throw std::invalid_argument("HOTP digits must be 1 to 9");
    }
    std::array<unsigned char, 8> message{};
    // The counter goes in most significant byte first, whatever the byte order of the machine.
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[message.size() - 1 - i] = static_cast<unsigned char>(counter >> (8U * i));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
             mac.data(), &mac_size) == nullptr ||
        mac_size != 20) {
        throw std::runtime_error("HMAC-SHA1 failed");
    }
    // The offset is 0 to 15, so the four bytes read from it end at index 18 at most, within the 20
    // of the MAC.
    const unsigned offset = mac[19] & 0x0FU;
    const std::uint32_t binary = ((mac[offset] & 0x7FU) << 24U) | (mac[offset + 1] << 16U) |
                                 (mac[offset + 2] << 8U) | mac[offset + 3];
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) {
        modulus *= 10;
    }
    std::string code = std::to_string(binary % modulus);
    // With 6 digits, a binary of 12000042 leaves 42, which becomes "000042".
    code.insert(0, static_cast<std::size_t>(digits) - code.size(), '0');
    return code;
}

std::int64_t totp_step(std::int64_t unix_seconds) {
    return unix_seconds / k_totp_period;
}

std::string totp(std::span<const unsigned char> key, std::int64_t unix_seconds, int digits) {
    return hotp(key, static_cast<std::uint64_t>(totp_step(unix_seconds)), digits);
}

std::optional<std::int64_t> match_totp(std::span<const unsigned char> key, std::string_view code,
                                       std::int64_t unix_seconds,
                                       std::optional<std::int64_t> last_used_step) {
    // The comparison below reads six bytes of code, so a shorter one must be turned away first.
    if (code.size() != static_cast<std::size_t>(k_totp_digits)) {
        return std::nullopt;
    }
    const std::int64_t now = totp_step(unix_seconds);
    std::optional<std::int64_t> matched;
    // Every step of the window is computed and compared, matched or not.
    for (std::int64_t step = now - k_totp_window; step <= now + k_totp_window; ++step) {
        const std::string expected = hotp(key, static_cast<std::uint64_t>(step), k_totp_digits);
        const bool equal = sodium_memcmp(expected.data(), code.data(), expected.size()) == 0;
        // At second 95 the step is 3 and the window 2 to 4; with last_used_step 3, just step 4 can
        // match. If two steps share a code, the earlier one still allowed is kept.
        if (equal && !matched && (!last_used_step || step > *last_used_step)) {
            matched = step;
        }
    }
    return matched;
}

}  // namespace auth
