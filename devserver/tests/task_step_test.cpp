/*
 * Checks the functions that turn a step's JSON config into typed actions and checklist items,
 * apply an action's validation rules to form data and judge a due date. They are called directly,
 * without server or database, and the current time is passed in, so results depend on the
 * arguments alone. Reading is lenient: odd entries are given defaults or dropped, and no error is
 * raised. The rule and status checks are tables of named cases, run as parameterised tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "requests/tasks/deadline.h"
#include "requests/tasks/step.h"

namespace requests::tasks {
namespace {

using nlohmann::json;

// Feeds the reader a mix of complete, partial and malformed entries. The string in second place
// still yields an action, so positions are kept: ids are numbered from one by place in the list,
// giving action_1 and action_2.
TEST(TaskStep, ActionsReadAsTheFlowEditorWritesThem) {
    const json config = json::parse(R"({"actions": [
        {"type": "aprovar"},
        "not an object",
        {"id": "volta", "type": "return", "returnTargetElementId": " inicio ",
         "requireJustification": "true", "requireSignature": true, "result": {"nota": 10},
         "validations": [{"field": " parecer ", "required": true, "minLength": 2.9,
                          "maxLength": 0, "regex": "  ", "enum": [" a ", "", 3]},
                         {"id": "", "required": true}, {"fieldId": "x"}, "nada"]}]})");
    const std::vector<StepAction> actions = step_actions(config);
    ASSERT_EQ(actions.size(), 3U);
    EXPECT_EQ(actions[0].id, "action_1");
    // The type "aprovar" is not kept; the action becomes a "complete" one with that type's default
    // label.
    EXPECT_EQ(actions[0].type, "complete");
    EXPECT_EQ(actions[0].label, "Concluir");
    EXPECT_TRUE(actions[0].result.is_null());
    EXPECT_EQ(actions[1].id, "action_2");

    const StepAction& back = actions[2];
    EXPECT_EQ(back.label, "Devolver");
    EXPECT_EQ(back.return_to_element_id, "inicio");
    // The text "true" does not count as true; the flag must be a JSON boolean, as requireSignature
    // is.
    EXPECT_FALSE(back.require_justification);
    EXPECT_TRUE(back.require_signature);
    EXPECT_EQ(back.result, json({{"nota", 10}}));
    // The list comes out as an object keyed by field name, which may be given as "field" or
    // "fieldId". For "parecer", 2.9 is cut to 2, the maximum of 0 and the blank pattern are
    // dropped, and of the accepted values just the trimmed "a" is left. Entries without a usable
    // name disappear, and "x" gets an explicit required of false.
    EXPECT_EQ(action_json(back)["validations"],
              json::parse(R"({"parecer": {"required": true, "minLength": 2, "enum": ["a"]},
                              "x": {"required": false}})"));
}

// Orders are made whole before sorting: 0.5 becomes 0, and the invalid -1 is replaced by 2, the
// item's place in the list. The result is 0, 2, 3, so the last entry comes first. An item without
// "text" takes its wording from "instruction".
TEST(TaskStep, TheChecklistIsSortedByOrder) {
    const json config = json::parse(R"({"checklist": [
        {"id": "c", "text": " Terceiro ", "order": 3},
        {"instruction": "Sem ordem", "order": -1, "required": "true"},
        {"id": "a", "text": "Primeiro", "order": 0.5, "required": true}]})");
    const std::vector<StepChecklistItem> items = step_checklist(config);
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].id, "a");
    EXPECT_EQ(items[0].order, 0);
    EXPECT_TRUE(items[0].required);
    EXPECT_EQ(items[1].id, "chk_2");
    EXPECT_EQ(items[1].text, "Sem ordem");
    EXPECT_EQ(items[1].order, 2);
    EXPECT_FALSE(items[1].required);
    EXPECT_EQ(items[2].text, "Terceiro");
}

// One rule applied to one set of data. No error means the value passes. The name becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores.
struct RuleCase {
    std::string name;
    json rule;
    json data;
    std::optional<std::string> error;
};

// Lets GoogleTest print a failing case by name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
    return out << c.name;
}

class ActionRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ActionRules, CheckTheValueAsText) {
    // Here the validations are an object keyed by field, where the first test gives a list; the
    // reader takes both forms.
    const json config{{"actions", {{{"id", "a"}, {"validations", {{"campo", GetParam().rule}}}}}}};
    // The vector is a temporary, but it lives until the end of the full expression, so the
    // reference from at(0) holds for the call.
    const json errors = action_rule_errors(step_actions(config).at(0), GetParam().data);
    if (GetParam().error) {
        EXPECT_EQ(errors, json({{"campo", *GetParam().error}}));
    } else {
        EXPECT_EQ(errors, json::object());
    }
}

// A blank value is judged by "required" alone and passes the other rules. Values are compared as
// text: 12 counts as two characters and misses a minimum of 3. A pattern may match anywhere, so
// [0-9]{3} accepts ab123, and a pattern that does not compile gives an error on the field. One
// message is reported per field, length before pattern: "y" breaks both rules of its case and gets
// the length message.
INSTANTIATE_TEST_SUITE_P(
    TaskStep, ActionRules,
    ::testing::Values(
        RuleCase{"required_absent", {{"required", true}}, json::object(), "Campo obrigatório."},
        RuleCase{"required_blank", {{"required", true}}, {{"campo", "  "}}, "Campo obrigatório."},
        RuleCase{"required_object_reads_as_blank",
                 {{"required", true}},
                 {{"campo", {{"a", 1}}}},
                 "Campo obrigatório."},
        RuleCase{"blank_passes_the_rest", {{"minLength", 5}}, {{"campo", ""}}, std::nullopt},
        RuleCase{"code_points_not_bytes",
                 {{"maxLength", 3}},
                 {{"campo", "ação"}},
                 "Informe no máximo 3 caracteres."},
        RuleCase{"number_as_text",
                 {{"minLength", 3}},
                 {{"campo", 12}},
                 "Informe ao menos 3 caracteres."},
        RuleCase{"boolean_as_text", {{"enum", {"true"}}}, {{"campo", true}}, std::nullopt},
        RuleCase{
            "pattern_found_anywhere", {{"regex", "[0-9]{3}"}}, {{"campo", "ab123"}}, std::nullopt},
        RuleCase{"pattern_missed",
                 {{"regex", "^[0-9]+$"}},
                 {{"campo", "12a"}},
                 "Valor fora do formato esperado."},
        RuleCase{
            "pattern_invalid", {{"regex", "(a"}}, {{"campo", "a"}}, "Regra de validação inválida."},
        RuleCase{"length_before_pattern",
                 {{"minLength", 4}, {"regex", "^x$"}},
                 {{"campo", "y"}},
                 "Informe ao menos 4 caracteres."},
        RuleCase{"not_among_values",
                 {{"enum", {"sim", "não"}}},
                 {{"campo", "talvez"}},
                 "Valor não aceito."}),
    [](const auto& param_info) { return param_info.param.name; });

// The expected status is json because it can be null as well as text. The clock comes last with a
// default, so that cases with a running clock can leave it out.
struct DeadlineCase {
    std::string name;
    std::optional<std::string> due_at;
    std::string status;
    json expected;
    DeadlineClock clock = DeadlineClock::running;
};

std::ostream& operator<<(std::ostream& out, const DeadlineCase& c) {
    return out << c.name;
}

class DeadlineStatus : public ::testing::TestWithParam<DeadlineCase> {};

// 2025-06-01T12:00:00Z.
constexpr auto k_now = db::Clock::time_point{std::chrono::seconds{1748779200}};

// The time is a constant handed to the function, so cases a second apart give the same result on
// each run.
TEST_P(DeadlineStatus, FollowsTheDueDateUntilTheTaskCloses) {
    EXPECT_EQ(deadline_status(GetParam().due_at, GetParam().status, k_now, GetParam().clock),
              GetParam().expected);
}

// Closed wins over everything and ignores letter case; a missing or unreadable date gives null.
// The limits are inclusive on the near side: due at 12:00:00 exactly is near and one second
// earlier is overdue, while 24 hours ahead is near and one second more is on_time.
INSTANTIATE_TEST_SUITE_P(
    TaskStep, DeadlineStatus,
    ::testing::Values(DeadlineCase{"closed_whatever_the_date", "2025-05-01T00:00:00Z", "Completed",
                                   "closed"},
                      DeadlineCase{"closed_without_a_date", std::nullopt, "cancelled", "closed"},
                      DeadlineCase{"open_without_a_date", std::nullopt, "pending", nullptr},
                      DeadlineCase{"unreadable_date", "amanhã", "pending", nullptr},
                      DeadlineCase{"past", "2025-06-01T11:59:59Z", "pending", "overdue"},
                      DeadlineCase{"waiting_return_is_still_timed", "2025-06-01T11:00:00Z",
                                   "waiting_return", "overdue"},
                      DeadlineCase{"due_now", "2025-06-01T12:00:00Z", "pending", "near"},
                      DeadlineCase{"within_a_day", "2025-06-02T12:00:00Z", "pending", "near"},
                      DeadlineCase{"beyond_a_day", "2025-06-02T12:00:01Z", "pending", "on_time"},
                      // A clock stopped for an opinion is neither near nor past.
                      DeadlineCase{"paused_past", "2025-06-01T11:00:00Z", "pending", "on_time",
                                   DeadlineClock::paused},
                      DeadlineCase{"paused_near", "2025-06-01T13:00:00Z", "pending", "on_time",
                                   DeadlineClock::paused},
                      DeadlineCase{"paused_closed", "2025-06-01T11:00:00Z", "completed", "closed",
                                   DeadlineClock::paused},
                      DeadlineCase{"paused_without_a_date", std::nullopt, "pending", nullptr,
                                   DeadlineClock::paused}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace requests::tasks
