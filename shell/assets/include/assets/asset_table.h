#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
    std::size_t size;  // uncompressed bytes
};

// Inline-script hashes of one HTML file.
struct PageHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::span<const AssetEntry> entries;              // sorted by key, keys begin with "/"
    std::span<const std::string_view> script_hashes;  // one "'sha256-…'" per script module
    std::span<const PageHashes> page_hashes;          // sorted by key

    const AssetEntry* find(std::string_view key) const;
    std::span<const std::string_view> page_hashes_for(std::string_view key) const;
};

// Defined by the source that embed-assets generates; one table is linked per executable.
const AssetTable& embedded_table();

}  // namespace assets
