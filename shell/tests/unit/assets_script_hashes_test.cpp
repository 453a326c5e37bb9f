/*
 * Checks the scan that finds inline scripts in a page and the hashing that turns text into policy
 * sources. inline_scripts must yield the exact text between the tags, because a browser hashes
 * those same bytes and blocks the script when one differs. count_placeholders is tested beside it,
 * as a plain count of a marker in the page text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "assets/script_hashes.h"

namespace {

using assets::count_placeholders;
using assets::inline_scripts;
using assets::sha256_source;

// The digest comes back in base64 inside single quotes, ready to be placed in a policy as a
// source.
TEST(Sha256Source, MatchesKnownDigests) {
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// The explicit length 3 keeps the bytes after the NUL. Hashing that stopped at the NUL would see
// only "a" and make the second pair equal.
TEST(Sha256Source, CoversEveryByteIncludingWhitespace) {
    EXPECT_NE(sha256_source("a()"), sha256_source("a() "));
    EXPECT_NE(sha256_source(std::string("a\0b", 3)), sha256_source("a"));
}

struct ScriptCase {
    std::string name;
    std::string html;
    std::vector<std::string> expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class InlineScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(InlineScripts, AreFoundWithTheirExactText) {
    // The views are copied into strings so that both sides of the comparison have the same type.
    const std::vector<std::string_view> found = inline_scripts(GetParam().html);
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), GetParam().expected);
}

// An empty script still gives one empty entry, while a script with src gives none. A comment
// outside a script hides the tags in it, but inside a script it is part of the text. A closing
// bracket within a quoted attribute does not end the start tag, and a script or start tag that is
// never closed is dropped.
INSTANTIATE_TEST_SUITE_P(
    ScriptHashes, InlineScripts,
    testing::Values(
        ScriptCase{"plain", "<head><script>a()</script></head>", {"a()"}},
        ScriptCase{"whitespace_kept", "<script>\n  b();\n</script>", {"\n  b();\n"}},
        ScriptCase{
            "attributes", "<script type=\"text/javascript\" nonce='n' defer>c</script>", {"c"}},
        ScriptCase{"quoted_angle_bracket", "<script data-x=\"a>b\">d</script>", {"d"}},
        ScriptCase{"uppercase_tags", "<SCRIPT TYPE=module>e</SCRIPT>", {"e"}},
        ScriptCase{"end_tag_with_space", "<script>f</script >", {"f"}},
        ScriptCase{
            "module_with_src_skipped",
            "<script type=\"module\" src=\"/assets/index-abc.js\"></script><script>g</script>",
            {"g"}},
        ScriptCase{"uppercase_unquoted_src_skipped", "<script SRC=/a.js>ignored</script>", {}},
        ScriptCase{"data_src_is_not_src", "<script data-src=\"x\">h</script>", {"h"}},
        ScriptCase{"comment_skipped", "<!-- <script>no</script> --><script>i</script>", {"i"}},
        ScriptCase{"comment_text_inside_script", "<script><!-- j --></script>", {"<!-- j -->"}},
        ScriptCase{"other_end_tags_inside", "<script>if (a</b) k()</script>", {"if (a</b) k()"}},
        ScriptCase{"similar_tag_names",
                   "<scripts>x</scripts><noscript>y</noscript><script>l</script>",
                   {"l"}},
        ScriptCase{"several", "<script>m</script><p>text</p><script>n</script>", {"m", "n"}},
        ScriptCase{"empty_script", "<script></script>", {""}},
        ScriptCase{"unclosed", "<script>o()", {}},
        ScriptCase{"unclosed_start_tag", "<script type=\"module", {}}));

struct PlaceholderCase {
    std::string name;
    std::string html;
    std::size_t expected;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) {
    *os << c.name;
}

class Placeholders : public testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholders, AreCounted) {
    EXPECT_EQ(count_placeholders(GetParam().html, assets::k_script_nonce_placeholder),
              GetParam().expected);
}

// Two markers back to back count as 2, so the scan goes on right after each match. The last case
// lacks the two closing underscores and must not count.
INSTANTIATE_TEST_SUITE_P(
    ScriptHashes, Placeholders,
    testing::Values(
        PlaceholderCase{"none", "<script>a()</script>", 0},
        PlaceholderCase{"in_attribute", "<script nonce=\"__VARNEL_SCRIPT_NONCE__\">a()</script>",
                        1},
        PlaceholderCase{"adjacent", "__VARNEL_SCRIPT_NONCE____VARNEL_SCRIPT_NONCE__", 2},
        PlaceholderCase{"other_or_partial", "__VARNEL_STYLE_NONCE__ __VARNEL_SCRIPT_NONCE", 0}));

// An empty search text matches at every position and has no length to advance by, so it needs its
// own answer of zero.
TEST(Placeholders, EmptyPlaceholderMatchesNothing) {
    EXPECT_EQ(count_placeholders("abc", ""), 0U);
}

}  // namespace
