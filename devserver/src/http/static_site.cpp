/*
 * Loads a page folder into memory once and answers requests from it. load fills tables that share
 * one key, the file's path below the folder: the bytes, a smaller Brotli form where there is one,
 * and the inline script hashes of pages; hashes of script files form one list for the whole site.
 * get resolves a target to such a key and sends the stored file, or, for a page, a copy prepared
 * with its own policy. set_policy must run before pages are served, as get reads m_policy.
 */
#include "http/static_site.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "assets/asset_host.h"
#include "assets/brotli.h"
#include "assets/mime.h"
#include "assets/path_resolution.h"
#include "assets/script_hashes.h"

namespace http {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failed open sets failbit without eofbit and throws here; an empty file gives an empty
    // string.
    if (!in && !in.eof()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes;
}

// Keeps the order of first appearance, so two identical scripts add a single hash.
void add_unique(std::vector<std::string>& list, std::string value) {
    if (std::ranges::find(list, value) == list.end()) {
        list.push_back(std::move(value));
    }
}

// Texts and scripts shrink well; fonts and pictures are compressed already.
bool worth_compressing(std::string_view type, std::size_t size) {
    return size >= 1024 && (type.starts_with("text/") || type == "image/svg+xml" ||
                            type == "application/json" || type == "application/manifest+json");
}

// A quick level: the folder is compressed when the server starts, which tests do often.
constexpr int k_brotli_quality = 5;

// The views borrow from texts, which must outlive them; get passes vectors owned by the site.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

}  // namespace

StaticSite StaticSite::load(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw std::runtime_error(folder.string() + " is not a folder");
    }
    StaticSite site;
    fs::recursive_directory_iterator it(folder, ec);
    // A failed step sets ec and ends the loop, so the check after it tells a broken listing from a
    // finished one.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // A link could point outside the folder; refuse it as the asset generator does.
        if (entry.is_symlink(ec)) {
            throw std::runtime_error("refusing symbolic link " + entry.path().string());
        }
        if (entry.is_directory(ec)) {
            continue;
        }
        if (!entry.is_regular_file(ec)) {
            throw std::runtime_error("refusing " + entry.path().string() + ": not a regular file");
        }
        // For the folder "dist", "dist/js/a.js" becomes "/js/a.js"; generic_string gives forward
        // slashes on Windows too, as in request paths.
        const std::string key = "/" + entry.path().lexically_relative(folder).generic_string();
        std::string bytes = read_whole(entry.path());
        const std::string_view type = assets::content_type_for(key);
        if (type == "text/javascript") {
            add_unique(site.m_script_hashes, assets::sha256_source(bytes));
        } else if (type == "text/html") {
            // A page without inline scripts is still entered, with an empty list.
            std::vector<std::string> hashes;
            for (const std::string_view script : assets::inline_scripts(bytes)) {
                add_unique(hashes, assets::sha256_source(script));
            }
            site.m_page_hashes.emplace(key, std::move(hashes));
        }
        // Pages get a fresh policy with every answer, so only the other files are kept compressed.
        if (type != "text/html" && worth_compressing(type, bytes.size())) {
            std::string compressed = assets::brotli_compress(bytes, k_brotli_quality);
            // An empty result or one that saves nothing is dropped: 2,000 bytes that compress to
            // 2,000 stay plain, and get then sends the file itself.
            if (!compressed.empty() && compressed.size() < bytes.size()) {
                site.m_brotli.emplace(key, std::move(compressed));
            }
        }
        // Last, because the move empties bytes, which the hashing and compression above still
        // read.
        site.m_files.emplace(key, std::move(bytes));
    }
    if (ec) {
        throw std::runtime_error("cannot list " + folder.string() + ": " + ec.message());
    }
    // get relies on this page as the answer to unknown paths, so a folder without it is refused at
    // load.
    if (!site.m_files.contains("/index.html")) {
        throw std::runtime_error(folder.string() + " has no index.html");
    }
    return site;
}

Reply StaticSite::get(std::string_view request_target, Encoding accepted) const {
    const std::optional<std::string> key = assets::resolve_asset_path(
        request_target, [this](std::string_view k) { return m_files.contains(k); });
    const auto file = key ? m_files.find(*key) : m_files.end();
    if (file == m_files.end()) {
        throw std::logic_error("the site always has index.html");
    }
    Reply reply;
    reply.content_type = std::string{assets::content_type_for(file->first)};
    // Set on plain answers as well, so that a cache does not hand a Brotli body to a client that
    // did not ask for one.
    reply.headers.emplace_back("Vary", "Accept-Encoding");
    if (reply.content_type != "text/html") {
        const auto compressed = m_brotli.find(file->first);
        if (accepted == Encoding::brotli && compressed != m_brotli.end()) {
            reply.body = compressed->second;
            reply.headers.emplace_back("Content-Encoding", "br");
        } else {
            reply.body = file->second;
        }
        return reply;
    }
    // A copy, so the stored page stays unchanged for the next request.
    reply.body = file->second;
    const auto page = m_page_hashes.find(file->first);
    const std::vector<std::string_view> global = views(m_script_hashes);
    const std::vector<std::string_view> own =
        page == m_page_hashes.end() ? std::vector<std::string_view>{} : views(page->second);
    std::optional<std::string> policy = assets::prepare_page(reply.body, m_policy, global, own);
    // Without a policy the page is not sent; the server catches this and answers with an internal
    // error.
    if (!policy) {
        throw std::runtime_error("no random source for the page nonce");
    }
    reply.headers.emplace_back("Content-Security-Policy", std::move(*policy));
    // The nonces change with every answer.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
}

}  // namespace http
