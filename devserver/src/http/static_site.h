#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "assets/policy.h"
#include "http/router.h"

namespace http {

// A page build folder read into memory at start and served with the desktop shell's rules: the
// same path resolution (unknown paths get index.html), content types and policy. Requests are
// answered only from that table, by exact key, so nothing outside the folder can be reached.
class StaticSite {
  public:
    // Throws std::runtime_error when the folder cannot be read, holds a symbolic link or
    // something that is not a regular file, or has no index.html.
    static StaticSite load(const std::filesystem::path& folder);

    // Pages get this policy plus the script hashes and their nonces.
    void set_policy(assets::Policy policy) { m_policy = std::move(policy); }

    // request_target: the raw target of the request (path, maybe with a query). With
    // Encoding::brotli the body is the file's Brotli form when it has one (Content-Encoding set).
    enum class Encoding { identity, brotli };
    Reply get(std::string_view request_target, Encoding accepted = Encoding::identity) const;

    std::size_t file_count() const { return m_files.size(); }

  private:
    std::map<std::string, std::string, std::less<>> m_files;   // key "/a/b.js" → bytes
    std::map<std::string, std::string, std::less<>> m_brotli;  // the text files, compressed once
    std::vector<std::string> m_script_hashes;                  // every .js file
    std::map<std::string, std::vector<std::string>, std::less<>> m_page_hashes;  // inline scripts
    assets::Policy m_policy;
};

}  // namespace http
