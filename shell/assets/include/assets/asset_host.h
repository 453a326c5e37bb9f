#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "assets/policy.h"

namespace assets {

struct AssetResponse {
    int status;
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;
};

// Replaces each nonce placeholder in html with a fresh nonce and returns the page's policy:
// the configured one plus the nonces, the global script hashes and then the page's own.
// std::nullopt when no nonce could be made (html is then left as it was).
std::optional<std::string> prepare_page(std::string& html, const Policy& policy,
                                        std::span<const std::string_view> global_hashes,
                                        std::span<const std::string_view> page_hashes);

class AssetHost {
  public:
    AssetHost(const AssetTable& table, Policy policy);

    // request_path is the path of the URL (query and fragment may still be attached).
    AssetResponse get(std::string_view request_path) const;

  private:
    const AssetTable* m_table;
    Policy m_policy;
};

// Decompresses every entry once; returns the total of the bytes that decompressed.
std::size_t decompress_all(const AssetTable& table);

}  // namespace assets
