/*
 * Checks how a request path becomes a key of the asset table, and which keys are tried on the way.
 * Probe wraps the resolver with a lookup over a fixed key set and records each key it is asked
 * for, so the tests can judge the search as well as its result. Ordinary requests go through
 * several candidates and end at /index.html. Refused requests must go straight to that page
 * without their own text reaching the lookup.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "assets/path_resolution.h"

namespace {

using assets::resolve_asset_path;

// The transparent comparator std::less<> lets contains() take the string_view of a probe without
// building a string first.
const std::set<std::string, std::less<>> k_keys{
    "/index.html",    "/about.html",           "/docs/index.html", "/assets/index-abc.js",
    "/assets/a b.js", "/assets/index-abc.css", "/.gitkeep",
};

struct Case {
    std::string name;
    std::string request;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Records every key probed, so a test can see that no key was built from hostile text.
struct Probe {
    std::vector<std::string> probed;
    // Stores a copy of each key, so the record does not depend on how long the viewed text lives.
    // The result is empty when no candidate is found, and an empty optional never equals an
    // expected string.
    std::optional<std::string> resolve(std::string_view request) {
        return resolve_asset_path(request, [this](std::string_view key) {
            probed.emplace_back(key);
            return k_keys.contains(key);
        });
    }
};

class ResolvesRequest : public testing::TestWithParam<Case> {};

TEST_P(ResolvesRequest, ToTheExpectedKey) {
    Probe probe;
    EXPECT_EQ(probe.resolve(GetParam().request), GetParam().expected);
}

// Percent escapes are decoded before the lookup, so %2F acts as a slash. The query is cut off
// before the dot check: /about?next=../x still gives /about.html. Keys keep their case, so
// /ABOUT.html misses and ends at the page.
INSTANTIATE_TEST_SUITE_P(
    PathResolution, ResolvesRequest,
    testing::Values(Case{"root", "/", "/index.html"}, Case{"empty", "", "/index.html"},
                    Case{"index", "/index.html", "/index.html"},
                    Case{"client_route", "/tarefas/123", "/index.html"},
                    Case{"html_extension_added", "/about", "/about.html"},
                    Case{"trailing_slash", "/about/", "/about.html"},
                    Case{"exact_html", "/about.html", "/about.html"},
                    Case{"folder_index", "/docs", "/docs/index.html"},
                    Case{"folder_index_trailing_slash", "/docs/", "/docs/index.html"},
                    Case{"module", "/assets/index-abc.js", "/assets/index-abc.js"},
                    Case{"module_trailing_slash", "/assets/index-abc.js/", "/assets/index-abc.js"},
                    Case{"percent_encoded_space", "/assets/a%20b.js", "/assets/a b.js"},
                    Case{"encoded_slash", "/assets%2Findex-abc.css", "/assets/index-abc.css"},
                    Case{"query_dropped", "/assets/index-abc.js?v=2", "/assets/index-abc.js"},
                    Case{"fragment_dropped", "/about#equipe", "/about.html"},
                    Case{"dots_in_query_are_not_path", "/about?next=../x", "/about.html"},
                    Case{"keys_are_case_sensitive", "/ABOUT.html", "/index.html"},
                    Case{"dotfile", "/.gitkeep", "/.gitkeep"}));

class RefusesHostilePath : public testing::TestWithParam<Case> {};

TEST_P(RefusesHostilePath, WithThePageAndProbesNothingElse) {
    Probe probe;
    EXPECT_EQ(probe.resolve(GetParam().request), GetParam().expected);
    EXPECT_FALSE(probe.probed.empty());
    for (const std::string& key : probe.probed) {
        EXPECT_EQ(key, "/index.html");
    }
}

// The explicit length 12 keeps the NUL inside the string: 6 characters, the NUL, then 5 more. The
// last case shows that the length limit covers the whole request, query included, since
// /about.html alone would be found.
INSTANTIATE_TEST_SUITE_P(
    PathResolution, RefusesHostilePath,
    testing::Values(Case{"dot_dot", "/..", "/index.html"},
                    Case{"dot_dot_slash", "/../etc/passwd", "/index.html"},
                    Case{"dot_dot_inside", "/docs/../about.html", "/index.html"},
                    Case{"encoded_dot_dot", "/%2e%2e/x", "/index.html"},
                    Case{"encoded_dot_dot_upper", "/%2E%2E%2Fx", "/index.html"},
                    Case{"half_encoded_dot_dot", "/.%2e/about.html", "/index.html"},
                    Case{"raw_nul", std::string("/about\0.html", 12), "/index.html"},
                    Case{"encoded_nul", "/about%00.html", "/index.html"},
                    Case{"bad_escape", "/about%zz", "/index.html"},
                    Case{"short_escape", "/about%4", "/index.html"},
                    Case{"lone_percent", "/about%", "/index.html"},
                    Case{"backslash", "/docs\\index.html", "/index.html"},
                    Case{"encoded_backslash", "/docs%5Cindex.html", "/index.html"},
                    Case{"overlong", "/" + std::string(5000, 'a'), "/index.html"},
                    Case{"overlong_existing_key",
                         "/about.html?" + std::string(assets::k_max_request_path, 'x'),
                         "/index.html"}));

TEST(PathResolution, FindsNothingWhenTheTableHasNoPage) {
    const auto only_module = [](std::string_view key) { return key == "/app.js"; };
    EXPECT_EQ(resolve_asset_path("/app.js", only_module), "/app.js");
    EXPECT_EQ(resolve_asset_path("/tarefas", only_module), std::nullopt);
    EXPECT_EQ(resolve_asset_path("/../app.js", only_module), std::nullopt);
}

// The trailing slash is removed first, then the exact key, the .html form, the folder index and
// the page are tried. An exact key therefore wins over the forms derived from it.
TEST(PathResolution, ProbesCandidatesInOrder) {
    Probe probe;
    probe.resolve("/tarefas/123/");
    const std::vector<std::string> expected{"/tarefas/123", "/tarefas/123.html",
                                            "/tarefas/123/index.html", "/index.html"};
    EXPECT_EQ(probe.probed, expected);
}

}  // namespace
