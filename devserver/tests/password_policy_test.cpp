/*
 * Checks the password rules as pure functions, with no database or server. A policy and a password
 * give either no problem or one Portuguese sentence naming every broken rule; several policies
 * merge into the strictest, and a policy turns into JSON. The cases compare whole sentences, so
 * wording, order and punctuation are part of what is checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "auth/password_policy.h"

namespace {

using auth::PasswordPolicy;

// The name becomes the suffix of the test's name, so it must be unique and use only letters,
// digits and underscores.
struct PolicyCase {
    std::string name;
    PasswordPolicy policy;
    std::string password;
    std::string problem;  // empty: accepted
};

// The four flags are upper, lower, digit and symbol, in that order. The last two numbers are the
// attempts and the lock, which the password check cases do not vary.
PasswordPolicy all_rules(int min_length) {
    return PasswordPolicy{min_length, true, true, true, true, 5, 15};
}

class PasswordRules : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PasswordRules, NameEveryRuleThePasswordBreaks) {
    const PolicyCase& c = GetParam();
    const std::optional<std::string> problem = auth::password_problem(c.policy, c.password);
    EXPECT_EQ(problem.value_or(""), c.problem);
}

// Broken rules are joined with commas and a final "e", length first, as the empty password shows
// by breaking all five. A character that is not an ASCII letter or digit counts as a symbol, so
// "Ab1é" meets all rules at length 4.
INSTANTIATE_TEST_SUITE_P(
    Policy, PasswordRules,
    ::testing::Values(
        PolicyCase{"default_length_met", PasswordPolicy{}, "abcdefgh", ""},
        PolicyCase{"default_length_short", PasswordPolicy{}, "abcdefg",
                   "A senha precisa ter pelo menos 8 caracteres."},
        // Length counts characters: four accented letters are eight bytes.
        PolicyCase{"length_in_characters", PasswordPolicy{5}, "éééé",
                   "A senha precisa ter pelo menos 5 caracteres."},
        PolicyCase{"all_rules_met", all_rules(8), "Abcdef1!", ""},
        PolicyCase{"missing_upper", all_rules(8), "abcdef1!",
                   "A senha precisa ter uma letra maiúscula."},
        PolicyCase{"missing_lower_and_digit", all_rules(8), "ABCDEFG!",
                   "A senha precisa ter uma letra minúscula e um número."},
        PolicyCase{"missing_everything", all_rules(10), "",
                   "A senha precisa ter pelo menos 10 caracteres, uma letra maiúscula, uma letra "
                   "minúscula, um número e um símbolo."},
        PolicyCase{"non_ascii_letter_is_a_symbol", all_rules(4), "Ab1é", ""},
        PolicyCase{"blank_is_a_symbol", all_rules(4), "Ab1 ", ""}),
    [](const auto& param_info) { return param_info.param.name; });

// Each value is merged by itself, so the result can equal neither input: length 12 and 3 attempts
// come from the second policy, lock 30 from the first, and a flag is set if either sets it. No
// policies at all give the default one.
TEST(Policy, StrictestTakesEveryRequirementTheFewestAttemptsAndTheLongestLock) {
    const std::array policies{PasswordPolicy{8, true, false, false, false, 5, 30},
                              PasswordPolicy{12, false, false, true, false, 3, 15}};
    EXPECT_EQ(auth::strictest(policies), (PasswordPolicy{12, true, false, true, false, 3, 30}));
    EXPECT_EQ(auth::strictest({}), PasswordPolicy{});
}

// The objects are compared whole, so the attempts (3) and the lock (20) must not appear under any
// key.
TEST(Policy, JsonCarriesThePasswordRulesOnly) {
    const nlohmann::json j = auth::policy_json(PasswordPolicy{10, true, false, true, false, 3, 20});
    EXPECT_EQ(j, (nlohmann::json{{"minLength", 10},
                                 {"requireUpper", true},
                                 {"requireLower", false},
                                 {"requireDigit", true},
                                 {"requireSymbol", false}}));
}

}  // namespace
