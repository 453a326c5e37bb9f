/*
 * Answers requests for embedded assets: the request path is resolved to a table key, the entry is
 * decompressed, and its content type decides the rest. An HTML page gets fresh nonces written over
 * its placeholders and a policy text naming those same nonces, while other types go out without a
 * policy. Failures become plain-text 404 or 500 answers. The host keeps only a pointer to the
 * table, so the table must outlive it.
 */
#include "assets/asset_host.h"

#include <utility>
#include <vector>

#include "assets/brotli.h"
#include "assets/mime.h"
#include "assets/path_resolution.h"
#include "assets/script_hashes.h"

namespace assets {
namespace {

// All or nothing: one failed draw discards the rest. A count of zero gives an empty vector, which
// is success.
std::optional<std::vector<std::string>> make_nonces(std::size_t count) {
    std::vector<std::string> nonces;
    nonces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::string> nonce = generate_nonce();
        if (!nonce) {
            return std::nullopt;
        }
        nonces.push_back(std::move(*nonce));
    }
    return nonces;
}

// Needs as many placeholders in the text as there are nonces, because the result of find is not
// checked and replace throws on npos. prepare_page ensures this by counting in the same text
// first.
void fill_placeholders(std::string& html, std::string_view placeholder,
                       const std::vector<std::string>& nonces) {
    std::size_t pos = 0;
    for (const std::string& nonce : nonces) {
        pos = html.find(placeholder, pos);
        html.replace(pos, placeholder.size(), nonce);
        pos += nonce.size();
    }
}

AssetResponse plain(int status, std::string message) {
    return AssetResponse{status, "text/plain", std::move(message), std::nullopt};
}

}  // namespace

std::optional<std::string> prepare_page(std::string& html, const Policy& policy,
                                        std::span<const std::string_view> global_hashes,
                                        std::span<const std::string_view> page_hashes) {
    const auto script_nonces = make_nonces(count_placeholders(html, k_script_nonce_placeholder));
    const auto style_nonces = make_nonces(count_placeholders(html, k_style_nonce_placeholder));
    // Checked before the page is touched, so a failure leaves html unchanged.
    if (!script_nonces || !style_nonces) {
        return std::nullopt;
    }
    fill_placeholders(html, k_script_nonce_placeholder, *script_nonces);
    fill_placeholders(html, k_style_nonce_placeholder, *style_nonces);

    std::vector<std::string_view> script_hashes(global_hashes.begin(), global_hashes.end());
    script_hashes.insert(script_hashes.end(), page_hashes.begin(), page_hashes.end());
    // No style hashes are passed, so style-src changes only for a page with a style placeholder.
    return compose_policy(policy, script_hashes, *script_nonces, {}, *style_nonces);
}

AssetHost::AssetHost(const AssetTable& table, Policy policy)
    : m_table(&table), m_policy(std::move(policy)) {}

AssetResponse AssetHost::get(std::string_view request_path) const {
    const std::optional<std::string> key = resolve_asset_path(
        request_path, [this](std::string_view k) { return m_table->find(k) != nullptr; });
    if (!key) {
        return plain(404, "not found");
    }
    // Never null here: resolve_asset_path returns only keys that the lambda has just found.
    const AssetEntry& entry = *m_table->find(*key);
    std::optional<std::string> body = brotli_decompress(entry.compressed, entry.size);
    if (!body) {
        return plain(500, "embedded asset is damaged: " + *key);
    }
    const std::string_view type = content_type_for(*key);
    if (type != "text/html") {
        return AssetResponse{200, std::string{type}, std::move(*body), std::nullopt};
    }
    std::optional<std::string> policy =
        prepare_page(*body, m_policy, m_table->script_hashes, m_table->page_hashes_for(*key));
    if (!policy) {
        return plain(500, "no random source for the page nonce");
    }
    return AssetResponse{200, std::string{type}, std::move(*body), std::move(policy)};
}

std::size_t decompress_all(const AssetTable& table) {
    std::size_t total = 0;
    for (const AssetEntry& entry : table.entries) {
        // Damaged entries add nothing to the total.
        if (const auto body = brotli_decompress(entry.compressed, entry.size)) {
            total += body->size();
        }
    }
    return total;
}

}  // namespace assets
