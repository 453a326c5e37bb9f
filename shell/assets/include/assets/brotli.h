#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace assets {

// Fails on corrupt data and on output that is not exactly expected_size bytes long.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                             std::size_t expected_size);

// Returns an empty string on failure: a valid stream is never empty, not even for empty input.
std::string brotli_compress(std::string_view data, int quality);

}  // namespace assets
