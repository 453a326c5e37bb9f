#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace auth {

using Sha256 = std::array<unsigned char, 32>;

// Initialises libsodium once; throws when the system has no randomness to give.
void ensure_sodium();

void random_bytes(std::span<unsigned char> out);
std::string hex(std::span<const unsigned char> bytes);
std::string base64url(std::span<const unsigned char> bytes);
// Strict: no padding, no white space, nothing else trailing.
std::optional<std::vector<unsigned char>> from_base64url(std::string_view text);
Sha256 sha256(std::string_view bytes);
Sha256 sha256(std::span<const unsigned char> bytes);

// A random identifier: prefix, "-", 32 hex digits.
std::string new_id(std::string_view prefix);

}  // namespace auth
