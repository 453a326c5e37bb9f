#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace auth {

inline constexpr std::int64_t k_totp_period = 30;
inline constexpr int k_totp_digits = 6;
// Steps either side of the current one that still count: clocks of phones drift.
inline constexpr std::int64_t k_totp_window = 1;

// Base32 of RFC 4648, upper case, without padding.
std::string base32_encode(std::span<const unsigned char> bytes);
// Accepts either case, blanks between groups and trailing "="; nothing else.
std::optional<std::vector<unsigned char>> base32_decode(std::string_view text);

// HOTP (HMAC-SHA1, dynamic truncation) as `digits` decimal digits, zero-padded.
std::string hotp(std::span<const unsigned char> key, std::uint64_t counter, int digits);

std::int64_t totp_step(std::int64_t unix_seconds);
std::string totp(std::span<const unsigned char> key, std::int64_t unix_seconds,
                 int digits = k_totp_digits);

// The time step whose code equals `code`, looking k_totp_window steps either side of now, and
// only at steps after last_used_step, so that a code works once. Compared in constant time.
std::optional<std::int64_t> match_totp(std::span<const unsigned char> key, std::string_view code,
                                       std::int64_t unix_seconds,
                                       std::optional<std::int64_t> last_used_step);

}  // namespace auth
