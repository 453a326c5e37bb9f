/*
 * Finds assets and per-page script hashes by binary search, so both sequences must be sorted by
 * key; a missing key gives a null pointer or an empty span.
 */
#include "assets/asset_table.h"

#include <algorithm>

namespace assets {

const AssetEntry* AssetTable::find(std::string_view key) const {
    const auto it = std::ranges::lower_bound(entries, key, {}, &AssetEntry::key);
    if (it == entries.end() || it->key != key) {
        return nullptr;
    }
    return &*it;
}

std::span<const std::string_view> AssetTable::page_hashes_for(std::string_view key) const {
    const auto it = std::ranges::lower_bound(page_hashes, key, {}, &PageHashes::key);
    if (it == page_hashes.end() || it->key != key) {
        return {};
    }
    return it->hashes;
}

}  // namespace assets
