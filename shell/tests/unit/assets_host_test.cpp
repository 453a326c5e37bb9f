/*
 * Checks how the asset host turns a request path into a status, a body, a content type and a
 * content security policy. Expected keys, bytes and script hashes are worked out from the fixture
 * files on disk and compared with what the host serves from the table built into the program. For
 * content the fixtures do not hold, tests build a table of their own and give it to the host in
 * the same way. Policy tests parse the header back into directives, so the script sources and the
 * rest can be compared separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "assets/asset_host.h"
#include "assets/brotli.h"
#include "assets/script_hashes.h"

namespace {

namespace fs = std::filesystem;
using assets::AssetHost;
using assets::AssetResponse;
using assets::parse_policy;
using assets::Policy;

const fs::path k_dist = fs::path{VARNEL_FIXTURE_DIR} / "dist";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Key and bytes of every fixture file, sorted by key, read from disk independently of the table.
std::vector<std::pair<std::string, std::string>> fixture_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(k_dist)) {
        if (entry.is_regular_file()) {
            // Keys use forward slashes and start with one: "docs/index.html" below the folder
            // becomes "/docs/index.html".
            files.emplace_back("/" + entry.path().lexically_relative(k_dist).generic_string(),
                               read_file(entry.path()));
        }
    }
    // Directory iteration has no fixed order, while the tests compare against lists in key order.
    // Keys are unique, so the bytes never decide the order.
    std::ranges::sort(files);
    return files;
}

// Hosts and expectations both start from this one policy, so a difference between them comes from
// what the host added.
Policy production() {
    return assets::production_policy("http://127.0.0.1:8080", "ipc://localhost");
}

// The result points into the policy passed in and is valid only as long as that policy is; it is
// null when no directive has the name.
const assets::Directive* find_directive(const Policy& policy, std::string_view name) {
    const auto it = std::ranges::find(policy, name, &assets::Directive::name);
    return it == policy.end() ? nullptr : &*it;
}

// Works on its own copy, so the caller's policy keeps the directive.
Policy without(Policy policy, std::string_view name) {
    std::erase_if(policy, [name](const assets::Directive& d) { return d.name == name; });
    return policy;
}

// A table built in the test, for content the fixture folder must not hold.
class OwnedTable {
  public:
    // The size is the length expected after decompression, not that of the compressed bytes. A
    // test can set it wrong to imitate a damaged entry.
    struct File {
        std::string key;
        std::string compressed;
        std::size_t size;
    };
    static File compressed(std::string key, std::string_view content) {
        return {std::move(key), assets::brotli_compress(content, 5), content.size()};
    }

    // Members are initialised in the order they are declared, not in the order of this list.
    // m_index_hashes must therefore stay declared before m_pages, which is built from it.
    explicit OwnedTable(std::vector<File> files, std::vector<std::string_view> script_hashes = {},
                        std::vector<std::string_view> index_hashes = {})
        : m_files(std::move(files)),
          m_script_hashes(std::move(script_hashes)),
          m_index_hashes(std::move(index_hashes)),
          m_pages{{"/index.html", m_index_hashes}} {
        // Sorting must come before the entries are made. They point at the bytes inside these
        // strings, and a short string keeps its bytes within the object, so moving it later would
        // leave an entry pointing at the wrong place.
        std::ranges::sort(m_files, {}, &File::key);
        for (const File& file : m_files) {
            m_entries.push_back({file.key,
                                 {reinterpret_cast<const std::uint8_t*>(file.compressed.data()),
                                  file.compressed.size()},
                                 file.size});
        }
        // Set last, once m_entries has reached its final size and no longer reallocates.
        m_table = {m_entries, m_script_hashes, m_pages};
    }
    // A copy would carry entries that still point into the strings of the original, so copying is
    // ruled out.
    OwnedTable(const OwnedTable&) = delete;
    OwnedTable& operator=(const OwnedTable&) = delete;

    const assets::AssetTable& table() const { return m_table; }

  private:
    std::vector<File> m_files;
    std::vector<assets::AssetEntry> m_entries;
    std::vector<std::string_view> m_script_hashes;
    std::vector<std::string_view> m_index_hashes;
    std::vector<assets::PageHashes> m_pages;
    assets::AssetTable m_table{};
};

TEST(EmbeddedTable, HoldsExactlyTheFixtureFilesSortedByKey) {
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : fixture_files()) {
        expected.push_back(key);
    }
    std::vector<std::string> keys;
    for (const assets::AssetEntry& entry : assets::embedded_table().entries) {
        keys.emplace_back(entry.key);
    }
    // Comparing the whole lists finds a missing file, an extra one and a wrong order at once.
    EXPECT_EQ(keys, expected);
}

TEST(AssetHost, ServesEveryFixtureFileWithItsExactBytes) {
    const AssetHost host(assets::embedded_table(), production());
    for (const auto& [key, bytes] : fixture_files()) {
        const AssetResponse response = host.get(key);
        EXPECT_EQ(response.status, 200) << key;
        EXPECT_EQ(response.body, bytes) << key;
    }
}

TEST(AssetHost, EmptyFileHasAnEmptyBody) {
    // The host is a temporary that is gone after this statement, so the checks read a response
    // that has outlived it.
    const AssetResponse response =
        AssetHost(assets::embedded_table(), production()).get("/.gitkeep");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    // A name with no known extension gets the generic binary type, and since that is not HTML it
    // gets no policy.
    EXPECT_EQ(response.content_type, "application/octet-stream");
    EXPECT_EQ(response.content_security_policy, std::nullopt);
}

struct TypedCase {
    std::string request;
    std::string content_type;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.request;
}

class TypesResponse : public testing::TestWithParam<TypedCase> {};

TEST_P(TypesResponse, ByExtensionAndGivesPolicyToHtmlOnly) {
    const AssetResponse response =
        AssetHost(assets::embedded_table(), production()).get(GetParam().request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, GetParam().content_type);
    // Compares two yes-or-no answers, so a page without a policy fails just as a script or image
    // with one does.
    EXPECT_EQ(response.content_security_policy.has_value(), GetParam().content_type == "text/html");
}

INSTANTIATE_TEST_SUITE_P(AssetHost, TypesResponse,
                         testing::Values(TypedCase{"/", "text/html"},
                                         TypedCase{"/tarefas/123", "text/html"},
                                         TypedCase{"/docs/", "text/html"},
                                         TypedCase{"/assets/index-abc.js", "text/javascript"},
                                         TypedCase{"/assets/a%20b.js", "text/javascript"},
                                         TypedCase{"/assets/index-abc.css", "text/css"},
                                         TypedCase{"/brand/logo.svg", "image/svg+xml"}));

// The hashes the policy must carry, computed from the files on disk.
std::vector<std::string> expected_script_src(std::string_view page) {
    // The order counts, because the caller compares whole lists: 'self' first, then the script
    // files in key order, then the page's own inline scripts in the order they are found.
    std::vector<std::string> sources{"'self'"};
    for (const auto& [key, bytes] : fixture_files()) {
        // Each page is expected to carry the hashes of all script files, whether it loads them or
        // not; only inline hashes differ from page to page.
        if (key.ends_with(".js")) {
            sources.push_back(assets::sha256_source(bytes));
        }
    }
    // The page name must have no leading slash, because joining an absolute path would drop the
    // fixture folder.
    const std::string html = read_file(k_dist / page);
    for (const std::string_view script : assets::inline_scripts(html)) {
        sources.push_back(assets::sha256_source(script));
    }
    return sources;
}

struct PageCase {
    std::string request;
    std::string page;  // file under the fixture folder
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.request;
}

class PagePolicy : public testing::TestWithParam<PageCase> {};

TEST_P(PagePolicy, AddsModuleAndOwnInlineHashesAndKeepsTheRest) {
    const AssetResponse response =
        AssetHost(assets::embedded_table(), production()).get(GetParam().request);
    // Stops the test when there is no policy, since the next line dereferences it.
    ASSERT_TRUE(response.content_security_policy);
    const Policy policy = parse_policy(*response.content_security_policy);

    const assets::Directive* script_src = find_directive(policy, "script-src");
    ASSERT_NE(script_src, nullptr);
    EXPECT_EQ(script_src->sources, expected_script_src(GetParam().page));
    // This holds only if the configured policy has no script-src of its own, so the whole
    // directive comes from the host and nothing else may change.
    EXPECT_EQ(without(policy, "script-src"), production());
}

// The request /tarefas/123 is expected to carry the policy of the root index page, while /docs and
// /about lead to pages of their own with their own inline hashes.
INSTANTIATE_TEST_SUITE_P(AssetHost, PagePolicy,
                         testing::Values(PageCase{"/index.html", "index.html"},
                                         PageCase{"/tarefas/123", "index.html"},
                                         PageCase{"/docs", "docs/index.html"},
                                         PageCase{"/about", "about.html"}));

TEST(AssetHost, PageWithoutScriptsKeepsTheConfiguredPolicy) {
    // No hashes are given and the page has no placeholders, so the host has nothing to add and the
    // header must be the configured policy, word for word.
    const OwnedTable owned({OwnedTable::compressed("/index.html", "<p>sem scripts</p>")});
    const AssetResponse response = AssetHost(owned.table(), production()).get("/");
    EXPECT_EQ(response.content_security_policy, policy_text(production()));
}

TEST(AssetHost, MissingPageIsNotFound) {
    // The table holds a script but no index page, so there is nothing to fall back on for a path
    // without a file.
    const OwnedTable owned({OwnedTable::compressed("/app.js", "x")});
    const AssetResponse response = AssetHost(owned.table(), production()).get("/tarefas");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(response.body, "not found");
    EXPECT_EQ(response.content_security_policy, std::nullopt);
}

TEST(AssetHost, DamagedEntryIsAServerErrorAndOthersStillServe) {
    OwnedTable::File wrong_size = OwnedTable::compressed("/wrong-size.js", "export {};");
    // The content has 10 bytes and the entry now claims 11. The data itself is intact, so only the
    // size check can reject it.
    wrong_size.size += 1;
    // The garbage string is given its length of 11 because it contains a zero byte, at which a
    // plain literal would be cut off.
    const OwnedTable owned({OwnedTable::compressed("/index.html", "<p>ok</p>"),
                            {"/garbage.js", std::string("\x1b\xff\x00\x13garbage", 11), 40},
                            std::move(wrong_size)});
    const AssetHost host(owned.table(), production());

    for (const char* request : {"/garbage.js", "/wrong-size.js"}) {
        const AssetResponse response = host.get(request);
        EXPECT_EQ(response.status, 500) << request;
        EXPECT_EQ(response.content_type, "text/plain") << request;
        EXPECT_EQ(response.content_security_policy, std::nullopt) << request;
    }
    EXPECT_EQ(host.get("/").body, "<p>ok</p>");
    // Only the intact page counts, with its 9 bytes; the two damaged entries add nothing to the
    // total.
    EXPECT_EQ(assets::decompress_all(owned.table()), std::string_view("<p>ok</p>").size());
}

// Collects nonces in document order, from tags where the nonce is the first attribute. The tag
// goes into the pattern unescaped, so it must be a plain name.
std::vector<std::string> nonces_in(const std::string& html, const std::string& tag) {
    const std::regex pattern("<" + tag + " nonce=\"([^\"]+)\"");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

TEST(AssetHost, NoncePlaceholdersGetFreshNoncesThatThePolicyAllows) {
    // Two hashes are passed, one for the whole table and one for the index page, to see where each
    // ends up in the policy.
    const OwnedTable owned(
        {OwnedTable::compressed("/index.html",
                                "<script nonce=\"__VARNEL_SCRIPT_NONCE__\">a()</script>"
                                "<script nonce=\"__VARNEL_SCRIPT_NONCE__\" src=\"/m.js\"></script>"
                                "<style nonce=\"__VARNEL_STYLE_NONCE__\">p{}</style>")},
        {"'sha256-module'"}, {"'sha256-inline'"});
    const AssetHost host(owned.table(), production());

    const AssetResponse first = host.get("/");
    const AssetResponse second = host.get("/");
    ASSERT_TRUE(first.content_security_policy && second.content_security_policy);
    // Looks for the common start of both placeholders, so one left over of either kind is found.
    EXPECT_EQ(first.body.find("__VARNEL_"), std::string::npos);

    const std::vector<std::string> scripts = nonces_in(first.body, "script");
    const std::vector<std::string> styles = nonces_in(first.body, "style");
    ASSERT_EQ(scripts.size(), 2U);
    ASSERT_EQ(styles.size(), 1U);
    // Two script tags in the same response must not share a nonce.
    EXPECT_NE(scripts[0], scripts[1]);

    const Policy policy = parse_policy(*first.content_security_policy);
    // Expected order: the basic source, the nonces in page order, the hash for the whole table,
    // then the hash of this page.
    const std::vector<std::string> expected_script_src{"'self'", "'nonce-" + scripts[0] + "'",
                                                       "'nonce-" + scripts[1] + "'",
                                                       "'sha256-module'", "'sha256-inline'"};
    EXPECT_EQ(find_directive(policy, "script-src")->sources, expected_script_src);
    // Here the nonce is added after the other style sources and replaces none of them.
    const std::vector<std::string> expected_style_src{"'self'", "'unsafe-inline'",
                                                      "'nonce-" + styles[0] + "'"};
    EXPECT_EQ(find_directive(policy, "style-src")->sources, expected_style_src);

    EXPECT_NE(second.body, first.body);
    EXPECT_NE(second.content_security_policy, first.content_security_policy);
    // Both tags must have been filled in again, which shows that the first request did not use up
    // the placeholders in the stored page.
    EXPECT_EQ(nonces_in(second.body, "script").size(), 2U);
}

// The expected sum is of the sizes on disk, so the count has to be of decompressed bytes and an
// entry that fails to decompress would make it fall short.
TEST(AssetHost, DecompressAllCountsEveryFixtureByte) {
    std::size_t expected = 0;
    for (const auto& [key, bytes] : fixture_files()) {
        expected += bytes.size();
    }
    EXPECT_EQ(assets::decompress_all(assets::embedded_table()), expected);
}

}  // namespace
