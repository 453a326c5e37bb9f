/*
 * Checks the content security policies of the shell as exact text. A policy is built for
 * production or development, or parsed from text, and policy_text writes it back out.
 * compose_policy then adds the nonces and hashes collected from a page and returns the final
 * header text. Since whole strings are compared, the order of directives and sources is part of
 * what these tests fix.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "assets/policy.h"

namespace {

using assets::compose_policy;
using assets::parse_policy;
using assets::Policy;
using assets::policy_text;

// Both arguments land in connect-src, the IPC origin before the server origin.
TEST(Policy, ProductionPolicyText) {
    EXPECT_EQ(policy_text(assets::production_policy("http://127.0.0.1:8080", "ipc://localhost")),
              "default-src 'self'; connect-src 'self' ipc: ipc://localhost http://127.0.0.1:8080; "
              "img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; object-src 'none'; base-uri 'self'; "
              "frame-ancestors 'none'; form-action 'self'");
}

TEST(Policy, DevelopmentPolicyTextAllowsTheDevServerAndItsWebSocket) {
    EXPECT_EQ(policy_text(assets::development_policy("http://127.0.0.1:5176",
                                                     "http://127.0.0.1:8080", "ipc://localhost")),
              "default-src 'self' http://127.0.0.1:5176; "
              "connect-src 'self' ipc: ipc://localhost http://127.0.0.1:8080 ws://127.0.0.1:5176; "
              "img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
}

// Spaces, tabs and newlines all separate sources, and the empty directive between two semicolons
// leaves no entry. A directive without sources is kept with an empty list.
TEST(Policy, ParseTrimsAndSkipsEmptyDirectives) {
    const Policy expected{{"default-src", {"'self'"}},
                          {"img-src", {"data:", "blob:"}},
                          {"upgrade-insecure-requests", {}}};
    EXPECT_EQ(parse_policy(
                  "  default-src   'self' ;;\timg-src data:\n blob: ; upgrade-insecure-requests;"),
              expected);
    EXPECT_EQ(parse_policy(""), Policy{});
}

// Parsing must undo policy_text, otherwise a policy that passes through its text form would
// change.
TEST(Policy, TextParsesBackToTheSamePolicy) {
    const Policy production = assets::production_policy("https://bpms.example", "ipc://localhost");
    EXPECT_EQ(parse_policy(policy_text(production)), production);
}

// Hashes are given already quoted, while nonces are bare and get their 'nonce-...' wrapping from
// compose_policy. The hash views point at string literals, which outlive the parameter objects.
struct ComposeCase {
    std::string name;
    std::string configured;
    std::vector<std::string_view> script_hashes;
    std::vector<std::string> script_nonces;
    std::vector<std::string_view> style_hashes;
    std::vector<std::string> style_nonces;
    std::string expected;
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.name;
}

class Compose : public testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, AddsCollectedSourcesOnly) {
    const ComposeCase& c = GetParam();
    EXPECT_EQ(compose_policy(parse_policy(c.configured), c.script_hashes, c.script_nonces,
                             c.style_hashes, c.style_nonces),
              c.expected);
}

// New sources go after the existing ones: 'self' if absent, then nonces, then hashes. A source
// already present or given twice appears once, so A, B, B added to a list holding A yields A, B. A
// directive is created only when something was collected for it, which is why style_only gains no
// script-src. Names match without regard to case but keep their configured spelling.
INSTANTIATE_TEST_SUITE_P(
    Policy, Compose,
    testing::Values(
        ComposeCase{"nothing_collected",
                    "default-src 'self'; object-src 'none'",
                    {},
                    {},
                    {},
                    {},
                    "default-src 'self'; object-src 'none'"},
        ComposeCase{
            "script_src_created_at_the_end",
            "default-src 'self'; object-src 'none'",
            {"'sha256-A'", "'sha256-B'"},
            {},
            {},
            {},
            "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-A' 'sha256-B'"},
        ComposeCase{"existing_script_src_gets_self_then_nonces_then_hashes",
                    "script-src https://cdn.example; img-src data:",
                    {"'sha256-A'"},
                    {"n1", "n2"},
                    {},
                    {},
                    "script-src https://cdn.example 'self' 'nonce-n1' 'nonce-n2' 'sha256-A'; "
                    "img-src data:"},
        ComposeCase{"sources_not_repeated",
                    "script-src 'self' 'sha256-A'",
                    {"'sha256-A'", "'sha256-B'", "'sha256-B'"},
                    {},
                    {},
                    {},
                    "script-src 'self' 'sha256-A' 'sha256-B'"},
        ComposeCase{"style_only",
                    "default-src 'self'; style-src 'self' 'unsafe-inline'",
                    {},
                    {},
                    {"'sha256-S'"},
                    {"s1"},
                    "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-s1' 'sha256-S'"},
        ComposeCase{"directive_names_ignore_case",
                    "Script-Src 'self'",
                    {"'sha256-A'"},
                    {},
                    {},
                    {},
                    "Script-Src 'self' 'sha256-A'"}));

// Sixteen bytes make five full base64 groups and one group with a single byte, so 6 * 4 = 24
// characters ending in two padding signs.
TEST(Policy, NoncesAreFreshBase64OfSixteenBytes) {
    const std::optional<std::string> first = assets::generate_nonce();
    const std::optional<std::string> second = assets::generate_nonce();
    // Stops here if either nonce could not be generated, because the lines below dereference both.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->size(), 24U);
    EXPECT_TRUE(first->ends_with("=="));
    EXPECT_EQ(first->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

}  // namespace
