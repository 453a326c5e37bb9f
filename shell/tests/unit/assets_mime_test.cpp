/*
 * Checks that a path's content type follows the text after the last dot of its final segment,
 * ignoring case, and falls back to application/octet-stream when that text is missing or not
 * known.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "assets/mime.h"

namespace {

struct Case {
    std::string path;
    std::string expected;
};

// Must stay in the namespace of Case, because gtest finds it through the argument's type. An empty
// path prints as a word so that its failure message still names the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.path.empty() ? "empty" : c.path);
}

class ContentType : public testing::TestWithParam<Case> {};

TEST_P(ContentType, FollowsTheExtension) {
    EXPECT_EQ(assets::content_type_for(GetParam().path), GetParam().expected);
}

// In /scripts.js/readme the dot belongs to a folder, so it does not count, and /index.html.br is
// judged by br alone.
INSTANTIATE_TEST_SUITE_P(
    Mime, ContentType,
    testing::Values(
        Case{"/index.html", "text/html"}, Case{"/DOCS/INDEX.HTML", "text/html"},
        Case{"/assets/index-abc.js", "text/javascript"}, Case{"/a.Js", "text/javascript"},
        Case{"/assets/index-abc.css", "text/css"}, Case{"/brand/logo.svg", "image/svg+xml"},
        Case{"/brand/icon-192.png", "image/png"}, Case{"/fonts/a.ttf", "font/ttf"},
        Case{"/fonts/dm-sans-latin-400.woff2", "font/woff2"}, Case{"/fonts/OFL.txt", "text/plain"},
        Case{"/fonts/a.woff", "application/octet-stream"},
        Case{"/.gitkeep", "application/octet-stream"}, Case{"/LICENSE", "application/octet-stream"},
        Case{"/scripts.js/readme", "application/octet-stream"},
        Case{"/index.html.br", "application/octet-stream"},
        Case{"/trailing.", "application/octet-stream"}, Case{"", "application/octet-stream"}));

}  // namespace
