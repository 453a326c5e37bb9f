// The evaluator's own guarantees beyond the shared tables: depth limits, never failing on
// odd input, JavaScript's printing of numbers, and UTF-16 positions.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "logic/numeric.h"
#include "logic/rules.h"
#include "logic/text.h"
#include "logic/validation.h"

namespace {

using nlohmann::json;

// Built by moving, so deep values take linear time.
json nested(const std::string& op, int depth, json leaf) {
    // Depth 0 returns the leaf itself, and nested("!", 2, 0) gives {"!":[{"!":[0]}]}. The loop
    // keeps the builder free of recursion, so it can make values deeper than the stack would
    // allow.
    json rule = std::move(leaf);
    for (int i = 0; i < depth; ++i) {
        json args = json::array();
        args.push_back(std::move(rule));
        json wrapper = json::object();
        wrapper[op] = std::move(args);
        rule = std::move(wrapper);
    }
    return rule;
}

// The depth equals the number of lists around the leaf: 2 and “x” give [["x"]].
json nested_list(int depth, json leaf) {
    json value = std::move(leaf);
    for (int i = 0; i < depth; ++i) {
        json list = json::array();
        list.push_back(std::move(value));
        value = std::move(list);
    }
    return value;
}

// The expected value follows the parity of the limit: one “!” turns 0 into true, a second turns it
// back into false. Either result differs from the null that a refused rule gives, so the test
// holds if the limit is changed.
TEST(RuleDepth, RulesJustInsideTheLimitStillEvaluate) {
    // Each "!" is one level; the literal inside the innermost one adds none.
    EXPECT_EQ(logic::evaluate(nested("!", logic::max_rule_depth, 0), json::object()),
              json(logic::max_rule_depth % 2 == 1));
}

TEST(RuleDepth, OneLevelOverTheLimitGivesNull) {
    EXPECT_TRUE(
        logic::evaluate(nested("!", logic::max_rule_depth + 1, 0), json::object()).is_null());
}

TEST(RuleDepth, RulesOverTheLimitGiveNullWithoutOverflowingTheStack) {
    // Far beyond any stack a recursive walk could survive without the limit.
    const json deep = nested("!", 200000, 0);
    // The same refusal shows in three ways: evaluate gives null, evaluate_condition gives false
    // and evaluate_or_throw throws. Callers that must tell a refused rule from a null result need
    // the last one.
    EXPECT_TRUE(logic::evaluate(deep, json::object()).is_null());
    EXPECT_FALSE(logic::evaluate_condition(deep, json::object()));
    EXPECT_THROW(logic::evaluate_or_throw(deep, json::object()), logic::RuleTooDeep);
}

TEST(RuleDepth, DeepDataTurnedIntoTextIsRefusedButComparesNormally) {
    // A list with one element compares like that element, as in JavaScript, so 5000 lists around
    // “x” still equal “x”. The “in” rule relies on this too, since the only element of “deep” is
    // itself a list. Only “cat”, which has to produce the text, gives up.
    const json data{{"deep", nested_list(5000, "x")}};
    EXPECT_TRUE(logic::evaluate(json{{"cat", {{{"var", "deep"}}}}}, data).is_null());
    EXPECT_EQ(logic::evaluate(json{{"==", {{{"var", "deep"}}, "x"}}}, data), json(true));
    EXPECT_EQ(logic::evaluate(json{{"in", {"x", {{"var", "deep"}}}}}, data), json(true));
}

// How many lists are nested, counted without recursion.
int list_depth(const json& value) {
    // Follows the first element of each list and stops at a value that is no list or at an empty
    // list, which is not counted: [["x"]] gives 2 and [] gives 0.
    int depth = 0;
    for (const json* current = &value; current->is_array() && !current->empty();
         current = &current->front()) {
        ++depth;
    }
    return depth;
}

// Far deeper than a recursive copy, comparison or walk survives on a thread's stack.
constexpr int k_deep = 100000;

json deep_data() {
    json data = json::object();
    // The temporary is moved into place. A copy would recurse once per level and could exhaust the
    // stack before the test begins.
    data["deep"] = nested_list(k_deep, "x");
    return data;
}

TEST(DeepData, IsReadPassedOnAndComparedWithoutRecursion) {
    const json data = deep_data();
    // Each rule takes the deep value through a different operator and must end in true. In the
    // last one the value is the start of “reduce” and passes through two rounds as “accumulator”;
    // “===” then holds only if it is still the same value and not an equal copy.
    for (const char* rule : {
             R"({"!!": [{"var": "deep"}]})",
             R"({"==": [{"var": "deep"}, "x"]})",
             R"({"===": [{"var": "deep"}, {"var": "deep"}]})",
             R"({"in": [{"var": "deep"}, [{"var": "deep"}]]})",
             R"({"==": [{"merge": [{"var": "deep"}]}, "x"]})",
             R"({"==": [{"map": [{"var": "deep"}, {"var": ""}]}, "x"]})",
             R"({"==": [{"filter": [{"var": "deep"}, true]}, "x"]})",
             R"({"some": [{"var": "deep"}, {"==": [{"var": ""}, "x"]}]})",
             R"({"===": [{"reduce": [[1, 2], {"var": "accumulator"}, {"var": "deep"}]},
                         {"var": "deep"}]})",
         }) {
        SCOPED_TRACE(rule);
        EXPECT_EQ(logic::evaluate(json::parse(rule), data), json(true));
    }
}

// The depth is compared and not the value, because comparing such json values with == would
// recurse. “merge” opens the outermost list and builds a new one, so the depth is unchanged, while
// “deep.0” steps into it and gives 99999.
TEST(DeepData, ComesBackWholeWhenTheRuleReturnsIt) {
    const json data = deep_data();
    EXPECT_EQ(list_depth(logic::evaluate(json::parse(R"({"var": "deep"})"), data)), k_deep);
    EXPECT_EQ(list_depth(logic::evaluate(json::parse(R"({"merge": [{"var": "deep"}]})"), data)),
              k_deep);
    EXPECT_EQ(list_depth(logic::lookup_path(data, "deep.0", nullptr)), k_deep - 1);
}

TEST(DeepData, IsValidatedWithoutCopyingTheForm) {
    json data = deep_data();
    // The row has a deep value of its own, so both the form and the row are too deep to be copied
    // recursively.
    data["itens"] = json::array({{{"rowId", "l1"}, {"deep", nested_list(k_deep, "x")}}});
    const json condition = json::parse(R"({"==": [{"var": "deep"}, "x"]})");
    json field{{"id", "nome"}, {"type", "text"}};
    field["validations"]["conditional"] = json::array({{{"condition", condition}}});
    json column{{"id", "c"}, {"type", "text"}};
    column["validations"]["conditional"] = json::array({{{"condition", condition}}});
    json table{{"id", "itens"}, {"type", "table"}};
    table["props"]["columns"] = json::array({column});
    const json result =
        logic::validate_form(json{{"fields", json::array({field, table})}}, data, nullptr);
    // A condition that holds produces an error. It holds once for the field “nome” and once for
    // the column in row “l1”, and the form field is expected first.
    ASSERT_EQ(result["errors"].size(), 2U) << result["errors"].dump();
    EXPECT_EQ(result["errors"][0]["code"], "conditional");
    EXPECT_EQ(result["errors"][1]["rowId"], "l1");
}

// evaluate_condition gives false for such a rule, which would look like a condition that does not
// apply, so validation has to report the refusal itself. The 500 must stay above the limit: if the
// rule were evaluated, an even number of “!” on true would give true and the code would be
// “conditional”.
TEST(RuleDepth, TooDeepConditionIsReportedByTheValidation) {
    json field{{"id", "nome"}, {"type", "text"}};
    field["validations"]["conditional"] = json::array({{{"condition", nested("!", 500, true)}}});
    const json result =
        logic::validate_form(json{{"fields", json::array({field})}}, json{{"nome", "x"}}, nullptr);
    ASSERT_EQ(result["errors"].size(), 1U);
    EXPECT_EQ(result["errors"][0]["code"], "condition_error");
    EXPECT_EQ(result["errors"][0]["message"], "Falha ao avaliar condição.");
}

// Random rules over the whole operator set, from a fixed seed so a failure repeats.
class RuleFuzzer {
  public:
    // The numbers of mt19937 are fixed by the standard, but the way uniform_int_distribution maps
    // them is not. A seed therefore repeats its rules only with the same standard library.
    explicit RuleFuzzer(unsigned seed) : m_random(seed) {}

    // Every nested call gets a smaller depth, and one in four stops early, so the recursion ends.
    // Adding an operator or changing the order of the draws alters the rules that a seed yields.
    json rule(int depth) {
        if (depth <= 0 || pick(4) == 0) {
            return literal(depth);
        }
        static const std::vector<std::string> operators{"var",     "missing", "missing_some",
                                                        "if",      "?:",      "==",
                                                        "!=",      "===",     "!==",
                                                        "!",       "!!",      "and",
                                                        "or",      ">",       ">=",
                                                        "<",       "<=",      "+",
                                                        "-",       "*",       "/",
                                                        "%",       "min",     "max",
                                                        "cat",     "substr",  "in",
                                                        "matches", "map",     "filter",
                                                        "reduce",  "all",     "some",
                                                        "none",    "merge",   "unknown_op"};
        const auto& op = operators[pick(operators.size())];
        json args = json::array();
        // Draws 0 to 3 arguments without regard to the operator, so rules with too few or too many
        // arguments are common.
        const auto count = pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            args.push_back(rule(depth - 1));
        }
        // Sometimes a bare argument instead of a list.
        if (count == 1 && pick(2) == 0) {
            return json{{op, args[0]}};
        }
        return json{{op, args}};
    }

    json literal(int depth) {
        switch (pick(9)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 0;
            case 2:
                // The cast comes before the subtraction: 0 - 3 in the unsigned type would wrap to
                // a huge number. The range is -3 to 3.
                return static_cast<int>(pick(7)) - 3;
            case 3:
                return 0.5 * static_cast<double>(pick(9));
            case 4: {
                // Includes the empty text, a number with spaces around it, exponent notation,
                // paths, characters of several bytes and two broken patterns.
                static const std::vector<std::string> texts{"",        "a",   " 2 ", "1e3", "x.y",
                                                            "itens.0", "ção", "😀b",  "[",   "(a"};
                return texts[pick(texts.size())];
            }
            case 5:
                return json{{"var", pick(2) == 0 ? "itens" : "a.b"}};
            case 6: {
                json list = json::array();
                // The length is drawn even when depth is 0, but the loop then adds nothing, so the
                // nesting of lists stays bounded.
                for (std::size_t i = 0, n = pick(3); i < n && depth > 0; ++i) {
                    list.push_back(literal(depth - 1));
                }
                return list;
            }
            case 7:
                return json{{"k", 1}, {"j", 2}};
            default:
                return json::object();
        }
    }

  private:
    // Both ends of the distribution are included, hence n - 1. n must be at least 1, because 0
    // would wrap to the largest value.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

    std::mt19937 m_random;
};

TEST(RuleFuzz, RandomNestedRulesNeverThrow) {
    RuleFuzzer fuzzer(20240611);
    const json data = json::parse(
        R"({"a": {"b": [1, "2", null]}, "itens": [{"valor": 1}, {"valor": "x"}, 3], "s": "texto"})");
    for (int i = 0; i < 3000; ++i) {
        const json rule = fuzzer.rule(6);
        SCOPED_TRACE(rule.dump());
        // Rules made from depth 6 stay well below the limit, so even RuleTooDeep counts as a
        // failure here.
        EXPECT_NO_THROW(logic::evaluate_or_throw(rule, data));
        // Here the data is random as well and may be a number, a text or null in place of an
        // object.
        EXPECT_NO_THROW(logic::evaluate(rule, fuzzer.literal(3)));
    }
}

TEST(RuleFuzz, RandomRulesBeyondTheDepthLimitNeverThrowEither) {
    RuleFuzzer fuzzer(7);
    for (int i = 0; i < 50; ++i) {
        // 120 to 169 wrappers put each rule over the limit whatever the random core is. evaluate
        // must turn that into a result and not let the exception out.
        const json rule = nested(i % 2 == 0 ? "if" : "or", 120 + i, fuzzer.rule(4));
        EXPECT_NO_THROW(logic::evaluate(rule, json::object()));
    }
}

struct NumberText {
    double value;
    std::string expected;
};

class NumberToText : public ::testing::TestWithParam<NumberText> {};

TEST_P(NumberToText, PrintsAsJavaScriptWould) {
    EXPECT_EQ(logic::text::number_to_string(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberToText,
    ::testing::Values(NumberText{5, "5"}, NumberText{-2, "-2"}, NumberText{1.5, "1.5"},
                      NumberText{-0.0, "0"}, NumberText{0.1 + 0.2, "0.30000000000000004"},
                      NumberText{1e21, "1e+21"},
                      NumberText{123456789012345680000.0, "123456789012345680000"},
                      NumberText{1e-7, "1e-7"}, NumberText{0.000001, "0.000001"},
                      NumberText{1.5e-10, "1.5e-10"}, NumberText{2.5e25, "2.5e+25"},
                      NumberText{std::nan(""), "NaN"}, NumberText{-INFINITY, "-Infinity"}));

TEST(RuleText, FloatResultsThatAreIntegralPrintWithoutFraction) {
    EXPECT_EQ(
        logic::evaluate(json::parse(R"({"cat": [{"*": [2.5, 2]}, "|", {"/": [1, 4]}]})"), nullptr),
        "5|0.25");
    // nlohmann prints a floating 1 as “1.0”, so this passes only if the sum is returned as an
    // integer.
    EXPECT_EQ(logic::evaluate(json::parse(R"({"+": [0.5, 0.5]})"), nullptr).dump(), "1");
}

struct SubstrCase {
    json rule;
    std::string expected;
};

class SubstrUnits : public ::testing::TestWithParam<SubstrCase> {};

// Positions count UTF-16 units, so an emoji is two positions and an accented letter one.
TEST_P(SubstrUnits, CountsPositionsAsThePageDoes) {
    EXPECT_EQ(logic::evaluate(GetParam().rule, nullptr), json(GetParam().expected));
}

// In “a😀b” the emoji takes units 1 and 2, so start 1 and length 2 return it whole. Negative
// numbers count from the end: for “abcdef”, -4 starts at “c” and -1 stops before “f”, giving
// “cde”. A start beyond the end gives an empty text.
INSTANTIATE_TEST_SUITE_P(Texts, SubstrUnits,
                         ::testing::Values(SubstrCase{{{"substr", {"ação", 1, 2}}}, "çã"},
                                           SubstrCase{{{"substr", {"ação", -1}}}, "o"},
                                           SubstrCase{{{"substr", {"😀ab", 2}}}, "ab"},
                                           SubstrCase{{{"substr", {"a😀b", 1, 2}}}, "😀"},
                                           SubstrCase{{{"substr", {"abcdef", -4, -1}}}, "cde"},
                                           SubstrCase{{{"substr", {"abc", 5}}}, ""}));

TEST(RuleIdentity, ValuesReadTwiceFromTheDataAreIdenticalButEqualCopiesAreNot) {
    // The two lists are equal in content but are separate values, which is what “===” has to tell
    // apart. This works only while the evaluator refers to the data and does not copy what it
    // reads.
    const json data = json::parse(R"({"o": [1], "p": [1]})");
    EXPECT_EQ(logic::evaluate(json::parse(R"({"===": [{"var": "o"}, {"var": "o"}]})"), data),
              json(true));
    EXPECT_EQ(logic::evaluate(json::parse(R"({"===": [{"var": "o"}, {"var": "p"}]})"), data),
              json(false));
    // Through `if`, the value keeps its identity.
    EXPECT_EQ(logic::evaluate(
                  json::parse(R"({"===": [{"if": [true, {"var": "o"}]}, {"var": "o"}]})"), data),
              json(true));
}

struct AbsentCase {
    const char* rule;
    json data;
    json expected;
};

std::ostream& operator<<(std::ostream& out, const AbsentCase& c) {
    return out << c.rule;
}

class AbsentValues : public ::testing::TestWithParam<AbsentCase> {};

// Absent is not null: fallbacks still apply to it wherever it travels.
TEST_P(AbsentValues, StayAbsentInsideResults) {
    const json actual = logic::evaluate(json::parse(GetParam().rule), GetParam().data);
    // A discarded json value stands for absent. It never compares equal, not even to another
    // discarded value, so it needs its own check.
    if (GetParam().expected.is_discarded()) {
        EXPECT_TRUE(actual.is_discarded()) << actual.dump();
    } else {
        EXPECT_EQ(actual, GetParam().expected);
    }
}

// In the first case there is no initial value, so “accumulator” is absent and the fallback 5
// applies. The next two return an absent initial value, once through the body and once because the
// list is empty. “0” is no key of {"l":1}, so 7 applies, but “l.0” exists and holds null, so its
// fallback does not.
INSTANTIATE_TEST_SUITE_P(
    Results, AbsentValues,
    ::testing::Values(AbsentCase{R"({"reduce": [[1, 2], {"var": ["accumulator", 5]}]})",
                                 json::object(), 5},
                      AbsentCase{R"({"reduce": [[1], {"var": "accumulator"}, {"var": "x"}]})",
                                 json::object(), logic::absent()},
                      AbsentCase{R"({"reduce": [[], {"var": "current"}, {"var": "x"}]})",
                                 json::object(), logic::absent()},
                      AbsentCase{R"({"var": ["0", 7]})", json{{"l", 1}}, 7},
                      AbsentCase{R"({"var": [{"cat": ["l.", 0]}, 7]})",
                                 json{{"l", json::array({nullptr})}}, nullptr}));

TEST(AbsentValuesInLists, MergeKeepsAnAbsentElement) {
    const json merged =
        logic::evaluate(json::parse(R"({"merge": [1, {"var": "x"}]})"), json::object());
    // The absent element must keep its place, neither dropped nor turned into null. The size check
    // also protects the index below.
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_TRUE(merged[1].is_discarded());
}

TEST(RuleMatches, CompiledPatternsAreSharedSafelyBetweenThreads) {
    // More patterns than the cache keeps, from several threads at once, so entries are found,
    // added and dropped concurrently.
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the single check comes after the joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while threads run. wrong is shared by reference,
        // which is valid because every thread is joined before it goes out of scope.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // 7 and 400 have no common factor, so each thread goes through all 400 patterns
                // five times in its 2000 rounds, and t shifts its starting point.
                const int n = (i * 7 + t) % 400;
                const std::string pattern = "^a{" + std::to_string(n) + "}$";
                if (!logic::pattern_matches(std::string(static_cast<std::size_t>(n), 'a'),
                                            pattern) ||
                    logic::pattern_matches("b", pattern)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(logic::pattern_error("(b").has_value());
    EXPECT_FALSE(logic::pattern_error("(?i)b").has_value());
}

// A broken pattern gives false, not null or an exception. Matching looks anywhere in the text, so
// “b” is found in “abc” unless “^” ties it to the start.
TEST(RuleMatches, InvalidPatternsGiveFalseAndValidOnesSearch) {
    EXPECT_EQ(logic::evaluate(json::parse(R"({"matches": ["abc", "(b"]})"), nullptr), json(false));
    EXPECT_EQ(logic::evaluate(json::parse(R"({"matches": ["abc", "b"]})"), nullptr), json(true));
    EXPECT_EQ(logic::evaluate(json::parse(R"({"matches": ["abc", "^b"]})"), nullptr), json(false));
    // A pattern that backtracking engines take exponential time on still answers.
    EXPECT_EQ(logic::evaluate(json{{"matches", {std::string(40, 'a') + "!", "^(a+)+$"}}}, nullptr),
              json(false));
}

}  // namespace
