/*
 * Checks that http::parse_object limits how deeply a body may nest. Each row pairs a body with the
 * expected verdict, and a refusal has to be an http::ApiError with status 400 and code
 * invalid_body. The bodies are built from http::k_max_body_depth, so the rows on either side of
 * the limit move with it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "http/errors.h"
#include "http/json_body.h"

namespace {

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"a":{"a":…1…}} with `depth` objects.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    return text + "1" + std::string(depth, '}');
}

struct BodyCase {
    std::string name;
    std::string body;
    bool accepted;
};

// gtest prints parameters through this, so a failure shows the row's name and not a body of up to
// 200,000 brackets.
void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class BodyDepth : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyDepth, NestingPastTheLimitIsRefusedAndBracketsInTextDoNotCount) {
    const BodyCase& c = GetParam();
    if (c.accepted) {
        EXPECT_TRUE(http::parse_object(c.body).is_object());
        return;
    }
    try {
        http::parse_object(c.body);
        // Reached only when nothing was thrown. It records the failure without throwing, so the
        // handler below is not entered.
        ADD_FAILURE() << "accepted";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.code(), "invalid_body");
    }
}

const std::string k_brackets(1000, '[');
// Opens 2000 lists but closes each at once. The row using it adds a last [] after the trailing
// comma, and its depth stays at three.
const std::string k_siblings = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "[],";
    }
    return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Http, BodyDepth,
    testing::Values(
        // The object is one level.
        BodyCase{"at_the_limit", "{\"a\":" + nested(http::k_max_body_depth - 1) + "}", true},
        BodyCase{"one_past_the_limit", "{\"a\":" + nested(http::k_max_body_depth) + "}", false},
        BodyCase{"objects_count_too", nested_objects(http::k_max_body_depth + 1), false},
        BodyCase{"objects_at_the_limit", nested_objects(http::k_max_body_depth), true},
        BodyCase{"a_hundred_thousand_levels", "{\"data\":" + nested(100'000) + "}", false},
        BodyCase{"brackets_in_a_string", "{\"a\":\"" + k_brackets + "\"}", true},
        BodyCase{"an_escaped_quote_keeps_the_string_open", "{\"a\":\"\\\"" + k_brackets + "\"}",
                 true},
        BodyCase{"an_escaped_backslash_does_not",
                 "{\"a\":\"\\\\\",\"b\":" + nested(http::k_max_body_depth) + "}", false},
        BodyCase{"siblings_are_not_depth", "{\"a\":[" + k_siblings + "[]]}", true}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
