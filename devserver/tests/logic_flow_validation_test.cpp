/*
 * Checks what logic::validate_flow and logic::check_expression report by running them on small
 * JSON documents. Most flow cases start from the sound base_flow, and base_with swaps, adds or
 * drops parts by id, so a finding traces back to the change. The documents go to parameterized
 * suites: FlowFinding expects a code once, on a given element, and SoundFlow expects no issue.
 * Expression cases pair a rule, checked with or without the field ids of k_form, with the expected
 * position, message part and fields read. Shared constants are const and helpers return new
 * values, so tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/expressions.h"
#include "logic/flow_validation.h"
#include "logic/rules.h"

namespace {

using logic::Severity;
using nlohmann::json;

// The name repeats the id, so an expected message that quotes “t” matches the element made by
// node("t", ...). With no config given, the element still carries an empty object.
json node(const std::string& id, const std::string& type, json config = json::object()) {
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

// The keys of extra are merged over the three fixed ones and win on a clash. It must be an object,
// because json::update throws on other types.
json edge(const std::string& id, const std::string& source, const std::string& target,
          json extra = json::object()) {
    json connection{{"id", id}, {"sourceId", source}, {"targetId", target}};
    connection.update(extra);
    return connection;
}

// The table “itens” declares no columns, so the cases that read “itens.0.col_valor” pass on the
// first path segment alone. These constants are built at run time in order of definition, so one
// that used another would have to come after it.
const json k_form = json::parse(R"({"fields":[
  {"id":"titulo","type":"text"},{"id":"quantidade","type":"number"},
  {"id":"valor_total","type":"money"},{"id":"itens","type":"table"}]})");

const json k_assigned{{"assigneeType", "user"}, {"assignee", "usr-carla"}};
const json k_connector{{"connectorId", "con-erp"}, {"operationId", "criar"}};
// A braced list whose items are all pairs starting with a string becomes a JSON object, otherwise
// an array. This one gives {"condition":{">":[{"var":"valor_total"},10]}}: the argument list stays
// an array because 10 is not a pair.
const json k_big{{"condition", {{">", {{{"var", "valor_total"}}, 10}}}}};
const json k_default{{"isDefault", true}};

// start → task → gateway → (valor_total > 10) service → end, gateway → (default) end.
json base_flow() {
    // The cases built with base_with inherit this flow, so an issue introduced here shows up in
    // tests that look unrelated. The gateway has one conditional and one default way out, which
    // keeps both gateway warnings away until a case replaces or removes c3 or c4.
    return json{
        {"elements", json::array({node("s", "startEvent"), node("t", "humanTask", k_assigned),
                                  node("g", "exclusiveGateway"),
                                  node("a", "serviceTask", k_connector), node("e", "endEvent")})},
        {"connections",
         json::array({edge("c1", "s", "t"), edge("c2", "t", "g"), edge("c3", "g", "a", k_big),
                      edge("c4", "g", "e", k_default), edge("c5", "a", "e")})}};
}

// base_flow with changes: elements and connections replaced by id, added, or removed (null).
json base_with(const std::vector<json>& elements, const std::vector<json>& connections = {},
               const std::vector<std::string>& removed = {}) {
    // Changes go in before removals, so an id that is both changed and removed ends up absent.
    // Removing an element leaves its connections in place: a case that drops “s” must also name
    // “c1”, or that connection would point from an element that no longer exists.
    json flow = base_flow();
    // Both lists are filtered by the same removed ids, which is why one list such as {"s", "c1"}
    // can name an element and a connection together.
    const auto apply = [&](json& list, const std::vector<json>& changes) {
        for (const json& change : changes) {
            // Each change needs an “id”, since reading an absent key of a const json is undefined.
            // Only the first match is replaced, and it keeps its place in the list: a new “c3” is
            // still the third connection.
            const auto same = std::find_if(list.begin(), list.end(), [&](const json& item) {
                return item["id"] == change["id"];
            });
            if (same != list.end()) {
                *same = change;
            } else {
                list.push_back(change);
            }
        }
        // Collecting the survivors in a new array avoids erasing while iterating. It starts as an
        // array and not as null, so a list that loses all its items is still a list.
        json kept = json::array();
        for (const json& item : list) {
            if (std::find(removed.begin(), removed.end(), item["id"].get<std::string>()) ==
                removed.end()) {
                kept.push_back(item);
            }
        }
        list = kept;
    };
    apply(flow["elements"], elements);
    apply(flow["connections"], connections);
    return flow;
}

// Blocking issues come first, then warnings, and this is the order in which describe prints them.
std::vector<logic::FlowIssue> all_issues(const logic::FlowValidation& validation) {
    std::vector<logic::FlowIssue> issues = validation.blocking;
    issues.insert(issues.end(), validation.warnings.begin(), validation.warnings.end());
    return issues;
}

// Gives one line per issue, for instance “W gateway_single_path@g: ” followed by its message.
// Assertions stream this text only when they fail, so passing tests do not build it.
std::string describe(const logic::FlowValidation& validation) {
    std::string text;
    for (const logic::FlowIssue& issue : all_issues(validation)) {
        text += (issue.severity == Severity::blocking ? "B " : "W ") + issue.code + "@" +
                issue.element_id + ": " + issue.message + "\n";
    }
    return text.empty() ? "(none)" : text;
}

// The baseline for the cases made with base_with: if this test fails, their results say little,
// because the finding may come from the shared flow and not from their change.
TEST(FlowValidation, AWellFormedFlowHasNoIssues) {
    const logic::FlowValidation validation = logic::validate_flow(base_flow(), k_form);
    EXPECT_TRUE(validation.blocking.empty()) << describe(validation);
    EXPECT_TRUE(validation.warnings.empty()) << describe(validation);
}

struct FindingCase {
    std::string name;
    json flow;
    json form;
    // Picks the list that is searched, so a finding that moves from warning to blocking fails its
    // case even if the code is unchanged.
    Severity severity;
    std::string code;
    // Empty for findings about the flow or form as a whole, such as “missing_start_event”.
    std::string element_id;
};

// GoogleTest prints a parameter through this operator and would otherwise fall back to its generic
// output. It is found by argument-dependent lookup, so it has to stay in the namespace of
// FindingCase.
std::ostream& operator<<(std::ostream& out, const FindingCase& c) {
    return out << c.name;
}

class FlowFinding : public ::testing::TestWithParam<FindingCase> {};

// Looks only for the expected code in the list of its severity. Other codes may appear beside it,
// since one change can cause several findings, but the expected code itself must not be repeated.
TEST_P(FlowFinding, ReportsTheIssueOnItsElementWithATextAndAFix) {
    const logic::FlowValidation validation = logic::validate_flow(GetParam().flow, GetParam().form);
    const std::vector<logic::FlowIssue>& list =
        GetParam().severity == Severity::blocking ? validation.blocking : validation.warnings;
    // GetParam is a static member, so the lambda can call it without capturing anything.
    const auto found = std::find_if(list.begin(), list.end(), [](const logic::FlowIssue& issue) {
        return issue.code == GetParam().code;
    });
    // This has to be an ASSERT: the checks after it dereference found, which is not allowed for
    // the end iterator.
    ASSERT_NE(found, list.end()) << describe(validation);
    EXPECT_EQ(found->element_id, GetParam().element_id);
    EXPECT_FALSE(found->message.empty());
    EXPECT_FALSE(found->fix.empty());
    // Counting again catches a rule that reports the same problem twice, which find_if alone would
    // miss.
    EXPECT_EQ(
        std::count_if(list.begin(), list.end(),
                      [](const logic::FlowIssue& issue) { return issue.code == GetParam().code; }),
        1)
        << describe(validation);
}

// The first string becomes part of the test name, so it must be unique and use only letters,
// digits and underscores. Some cases turn on details: “no_end” swaps the end for a
// “partialEndEvent”, which must not count as an end; “source_missing” is reported on “e”, the end
// of the connection that exists; “two_starts” is reported on the added “s2”;
// “error_path_elsewhere” names c1, which exists but leaves “s” and not “a”.
INSTANTIATE_TEST_SUITE_P(
    FlowValidation, FlowFinding,
    ::testing::Values(
        FindingCase{"no_start", base_with({}, {}, {"s", "c1"}), k_form, Severity::blocking,
                    "missing_start_event", ""},
        FindingCase{"no_end", base_with({node("e", "partialEndEvent")}), k_form, Severity::blocking,
                    "missing_end_event", ""},
        FindingCase{"unreachable",
                    base_with({node("x", "humanTask", k_assigned)}, {edge("c9", "x", "e")}), k_form,
                    Severity::warning, "unreachable_element", "x"},
        FindingCase{"target_missing", base_with({}, {edge("c9", "t", "fantasma")}), k_form,
                    Severity::blocking, "connection_missing_element", "t"},
        FindingCase{"source_missing", base_with({}, {edge("c9", "fantasma", "e")}), k_form,
                    Severity::blocking, "connection_missing_element", "e"},
        FindingCase{"no_assignee", base_with({node("t", "humanTask")}), k_form, Severity::blocking,
                    "human_task_missing_assignee", "t"},
        FindingCase{"blank_assignee", base_with({node("t", "humanTask", {{"assignee", "  "}})}),
                    k_form, Severity::blocking, "human_task_missing_assignee", "t"},
        FindingCase{"rule_without_rule",
                    base_with({node("t", "humanTask", {{"assigneeType", "rule"}})}), k_form,
                    Severity::blocking, "human_task_missing_assignee", "t"},
        FindingCase{"no_connector",
                    base_with({node("a", "serviceTask", {{"operationId", "criar"}})}), k_form,
                    Severity::blocking, "service_task_missing_connector", "a"},
        FindingCase{"no_operation",
                    base_with({node("a", "serviceTask", {{"connectorId", "con-erp"}})}), k_form,
                    Severity::blocking, "service_task_missing_operation", "a"},
        FindingCase{"single_path", base_with({}, {}, {"c4"}), k_form, Severity::warning,
                    "gateway_single_path", "g"},
        FindingCase{"unknown_field",
                    base_with({}, {edge("c3", "g", "a",
                                        {{"condition", {{"==", {{{"var", "nada"}}, 1}}}}})}),
                    k_form, Severity::blocking, "condition_unknown_field", "g"},
        FindingCase{"unknown_operator",
                    base_with({}, {edge("c3", "g", "a", {{"condition", {{"maior", {1, 2}}}}})}),
                    k_form, Severity::blocking, "condition_invalid", "g"},
        FindingCase{"two_defaults", base_with({}, {edge("c3", "g", "a", k_default)}), k_form,
                    Severity::blocking, "gateway_multiple_defaults", "g"},
        FindingCase{"no_condition_no_default", base_with({}, {edge("c3", "g", "a")}), k_form,
                    Severity::warning, "gateway_missing_condition", "g"},
        FindingCase{"dead_end", base_with({}, {}, {"c5"}), k_form, Severity::blocking,
                    "missing_outgoing", "a"},
        FindingCase{"self_loop", base_with({}, {edge("c9", "t", "t")}), k_form, Severity::warning,
                    "connection_self_loop", "t"},
        FindingCase{"repeated_pair", base_with({}, {edge("c9", "t", "g")}), k_form,
                    Severity::warning, "duplicate_connection", "t"},
        FindingCase{"error_path_elsewhere",
                    base_with({node("a", "serviceTask",
                                    {{"connectorId", "con-erp"},
                                     {"operationId", "criar"},
                                     {"onError", "error_path"},
                                     {"errorConnectionId", "c1"}})}),
                    k_form, Severity::blocking, "error_connection_invalid", "a"},
        FindingCase{"error_path_unset",
                    base_with({node("t", "humanTask",
                                    {{"assignee", "usr-carla"}, {"onError", "error_path"}})}),
                    k_form, Severity::blocking, "error_path_missing", "t"},
        FindingCase{"script_unknown_field",
                    base_with({node("a", "scriptTask", {{"expression", {{"var", "desconto"}}}})}),
                    k_form, Severity::blocking, "expression_unknown_field", "a"},
        FindingCase{"rule_list_unknown_field",
                    base_with({node(
                        "a", "businessRuleTask",
                        {{"rules", {{{"condition", {{"var", "nivel"}}}, {"result", "alto"}}}}})}),
                    k_form, Severity::blocking, "expression_unknown_field", "a"},
        FindingCase{"unknown_kind", base_with({node("t", "robotTask")}), k_form, Severity::warning,
                    "unknown_element_type", "t"},
        FindingCase{"two_starts", base_with({node("s2", "startEvent")}, {edge("c9", "s2", "t")}),
                    k_form, Severity::warning, "multiple_start_events", "s2"},
        FindingCase{"empty_form", base_flow(), json::object(), Severity::warning,
                    "form_without_fields", ""}),
    [](const ::testing::TestParamInfo<FindingCase>& test) { return test.param.name; });

// Three elements share the id “t”, yet one finding is expected, so repeats are counted per id and
// not per extra copy. The repeated “c5” is reported on its source, “a”. The comparison is exact
// and ordered, elements before connections, but covers blocking issues only.
TEST(FlowValidation, ElementsAndConnectionsSharingAnIdAreReportedOnce) {
    json flow = base_flow();
    flow["elements"].push_back(node("t", "humanTask", k_assigned));
    flow["elements"].push_back(node("t", "humanTask", k_assigned));
    flow["connections"].push_back(edge("c5", "a", "e"));
    const logic::FlowValidation validation = logic::validate_flow(flow, k_form);
    std::vector<std::string> codes;
    for (const logic::FlowIssue& issue : validation.blocking) {
        codes.push_back(issue.code + "@" + issue.element_id);
    }
    EXPECT_EQ(codes,
              (std::vector<std::string>{"duplicate_element_id@t", "duplicate_connection_id@a"}))
        << describe(validation);
}

// Flows that look suspicious to a naive check but are sound.
class SoundFlow : public ::testing::TestWithParam<std::pair<std::string, json>> {};

// Both lists must be empty, so unlike FlowFinding this suite also fails on an extra finding of
// another kind.
TEST_P(SoundFlow, HasNoIssues) {
    const logic::FlowValidation validation = logic::validate_flow(GetParam().second, k_form);
    EXPECT_TRUE(validation.blocking.empty()) << describe(validation);
    EXPECT_TRUE(validation.warnings.empty()) << describe(validation);
}

// Each flow comes close to a finding. “assignee_by_rule” has no “assignee” but a rule that yields
// one, and the legacy assignee is an expression whose text includes the quotes. “table_path” goes
// below a form field, while “element_scope” reads “col_valor” from a row inside “some”, where
// names do not refer to the form. “error_path_taken” names c5, which does leave “a”. In
// “parallel_join”, “j” has a single way out and must not raise “gateway_single_path”.
INSTANTIATE_TEST_SUITE_P(
    FlowValidation, SoundFlow,
    ::testing::Values(
        std::pair{
            "assignee_by_rule",
            base_with({node("t", "humanTask",
                            {{"assigneeType", "rule"},
                             {"assigneeRule",
                              {{"if", {{{"var", "quantidade"}}, "usr-ana", "usr-carla"}}}}})})},
        std::pair{"legacy_expression_assignee", base_with({node("t", "humanTask",
                                                                {{"assigneeType", "expression"},
                                                                 {"assignee", R"("usr-ana")"}})})},
        std::pair{
            "table_path",
            base_with({}, {edge("c3", "g", "a",
                                {{"condition", {{">", {{{"var", "itens.0.col_valor"}}, 1}}}}})})},
        std::pair{
            "element_scope",
            base_with({},
                      {edge("c3", "g", "a",
                            {{"condition",
                              {{"some",
                                {{{"var", "itens"}}, {{">", {{{"var", "col_valor"}}, 10}}}}}}}})})},
        std::pair{"error_path_taken", base_with({node("a", "serviceTask",
                                                      {{"connectorId", "con-erp"},
                                                       {"operationId", "criar"},
                                                       {"onError", "error_path"},
                                                       {"errorConnectionId", "c5"}})})},
        // A parallel split and its join: the join has one way out after two ways in.
        std::pair{
            "parallel_join",
            json{{"elements", json::array({node("s", "startEvent"), node("p", "parallelGateway"),
                                           node("x", "humanTask", k_assigned),
                                           node("y", "humanTask", k_assigned),
                                           node("j", "parallelGateway"), node("e", "endEvent")})},
                 {"connections", json::array({edge("c1", "s", "p"), edge("c2", "p", "x"),
                                              edge("c3", "p", "y"), edge("c4", "x", "j"),
                                              edge("c5", "y", "j"), edge("c6", "j", "e")})}}}),
    [](const auto& test) { return test.param.first; });

// Reachability is measured from a start event. With “s” and “c1” gone there is nothing to walk
// from, and reporting the four remaining elements would bury the real finding, the absent start.
TEST(FlowValidation, WithoutAStartNothingIsCalledUnreachable) {
    const logic::FlowValidation validation =
        logic::validate_flow(base_with({}, {}, {"s", "c1"}), k_form);
    for (const logic::FlowIssue& issue : validation.warnings) {
        EXPECT_NE(issue.code, "unreachable_element") << describe(validation);
    }
}

TEST(FlowValidation, DocumentsOfTheWrongShapeReadAsEmpty) {
    // The documents are null, a bare string, an object whose members have the wrong types, and a
    // list of entries that are not objects. The form is an array too, so neither argument has the
    // expected shape.
    for (const json& flow : {json(), json("fluxo"), json{{"elements", "x"}, {"connections", 3}},
                             json{{"elements", {1, nullptr, "x"}}}}) {
        const logic::FlowValidation validation = logic::validate_flow(flow, json::array());
        std::vector<std::string> codes;
        for (const logic::FlowIssue& issue : validation.blocking) {
            // The entries 1, nullptr and “x” carry no id and may be reported for that. The filter
            // leaves the two findings that all four documents must share, start before end.
            if (issue.code != "element_missing_id") {
                codes.push_back(issue.code);
            }
        }
        EXPECT_EQ(codes, (std::vector<std::string>{"missing_start_event", "missing_end_event"}))
            << flow.dump();
    }
}

TEST(FlowValidation, ALongChainIsWalkedToItsEnd) {
    // Long enough that a walk using one stack frame per element would go 10000 calls deep. The
    // literal “n9999” below is the last id, count - 1, and must change along with this value.
    constexpr int count = 10000;
    json elements = json::array();
    json connections = json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = "n" + std::to_string(i);
        elements.push_back(i == 0           ? node(id, "startEvent")
                           : i == count - 1 ? node(id, "endEvent")
                                            : node(id, "humanTask", k_assigned));
        // Connection “c1” joins n0 to n1 and the last one, “c9999”, joins n9998 to n9999. The
        // first element has no predecessor, so it is skipped.
        if (i > 0) {
            connections.push_back(edge("c" + std::to_string(i), "n" + std::to_string(i - 1), id));
        }
    }
    // One task hangs off the side, reachable from nowhere.
    elements.push_back(node("solta", "humanTask", k_assigned));
    // The outgoing connection keeps “solta” from also being a dead end. With no incoming one,
    // being unreachable is its only issue.
    connections.push_back(edge("c_solta", "solta", "n9999"));
    const logic::FlowValidation validation =
        logic::validate_flow(json{{"elements", elements}, {"connections", connections}}, k_form);
    EXPECT_TRUE(validation.blocking.empty()) << describe(validation);
    ASSERT_EQ(validation.warnings.size(), 1U) << describe(validation);
    EXPECT_EQ(validation.warnings[0].code, "unreachable_element");
    EXPECT_EQ(validation.warnings[0].element_id, "solta");
}

// The flow is changed in two independent ways to fill both lists: “t” loses its assignee, which
// blocks, and dropping c4 leaves the gateway with c3 alone, which warns.
TEST(FlowValidation, TheAnswerListsBlockingIssuesAndWarningsWithTheirFields) {
    const json answer = logic::validation_json(
        logic::validate_flow(base_with({node("t", "humanTask")}, {}, {"c4"}), k_form));
    // Checking the size first protects the [0] reads below, because indexing past the end of a
    // const json array is undefined.
    ASSERT_EQ(answer["blocking"].size(), 1U) << answer.dump(2);
    EXPECT_EQ(answer["blocking"][0]["code"], "human_task_missing_assignee");
    EXPECT_EQ(answer["blocking"][0]["elementId"], "t");
    EXPECT_EQ(answer["blocking"][0]["severity"], "blocking");
    // The whole text is compared here, including the curly quotes, so rewording this message means
    // changing the test.
    EXPECT_EQ(answer["blocking"][0]["message"], "A tarefa humana “t” não tem responsável.");
    ASSERT_EQ(answer["warnings"].size(), 1U) << answer.dump(2);
    EXPECT_EQ(answer["warnings"][0]["code"], "gateway_single_path");
    EXPECT_EQ(answer["warnings"][0]["severity"], "warning");
}

// --- Expression checks ---

struct ExpressionCase {
    std::string name;
    json rule;
    // When false, the checker gets a null pointer in place of the field ids, and unknown fields
    // are no longer a problem.
    bool with_form;
    std::optional<std::string> position;  // nullopt: valid
    std::string message;                  // a part of the message
    // The expected fields in order of first reading, each once. Names that the form does not have
    // are listed as well.
    std::vector<std::string> fields;
};

std::ostream& operator<<(std::ostream& out, const ExpressionCase& c) {
    return out << c.name;
}

class ExpressionCheck : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionCheck, FindsTheFirstProblemAndTheFieldsRead) {
    // The checker receives a pointer to this local, so it must be a named variable that outlives
    // the call and not a temporary.
    const logic::FieldIds fields = logic::form_field_ids(k_form);
    const logic::ExpressionReport report =
        logic::check_expression(GetParam().rule, GetParam().with_form ? &fields : nullptr);
    if (GetParam().position) {
        // Stops the test before the lines below dereference an empty optional.
        ASSERT_TRUE(report.problem.has_value());
        EXPECT_EQ(report.problem->position, *GetParam().position);
        EXPECT_NE(report.problem->message.find(GetParam().message), std::string::npos)
            << report.problem->message;
    } else {
        // Dereferencing the problem in the streamed text is fine, because GoogleTest evaluates it
        // only when the check fails, and then a problem exists.
        EXPECT_FALSE(report.problem.has_value())
            << report.problem->position << " " << report.problem->message;
    }
    // The fields are compared for invalid rules too: “too_few_arguments” still expects “titulo”,
    // so a problem must not discard the fields found.
    std::vector<std::string> read;
    for (const logic::FieldReference& reference : report.fields) {
        read.push_back(reference.field_id);
    }
    EXPECT_EQ(read, GetParam().fields);
}

// Depth 0 gives plain true and depth 2 gives {"!":[{"!":[true]}]}. The inner rule is moved into
// each wrapper, so building 5000 levels does not copy the growing value again and again.
json nested_not(int depth) {
    json rule = true;
    for (int i = 0; i < depth; ++i) {
        json wrapper = json::object();
        wrapper["!"] = json::array();
        wrapper["!"].push_back(std::move(rule));
        rule = std::move(wrapper);
    }
    return rule;
}

// Positions start at “$”, add word operators as “.and”, symbols as “['==']” and list arguments as
// “[0]”. A bare argument adds no index, so {"==":[{"var":"nada"},1]} gives “$['=='][0].var”.
// Problems in the rule itself go before unknown fields: in “own_problem_before_unknown_field” the
// unknown “nada” stands first, yet the extra argument of “!” is reported. An object with two keys
// is a literal, so the “var” inside “literal_objects” counts as no field.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ExpressionCheck,
    ::testing::Values(
        ExpressionCase{"comparison",
                       json::parse(R"({"==":[{"var":"titulo"},"x"]})"),
                       true,
                       std::nullopt,
                       "",
                       {"titulo"}},
        ExpressionCase{"each_field_once_in_order",
                       json::parse(R"({"and":[{">":[{"var":"valor_total"},10]},
                                              {"<":[{"var":"quantidade"},5]},
                                              {"!=":[{"var":"valor_total"},0]}]})"),
                       true,
                       std::nullopt,
                       "",
                       {"valor_total", "quantidade"}},
        ExpressionCase{"path_into_a_table",
                       json::parse(R"({"var":"itens.0.col_valor"})"),
                       true,
                       std::nullopt,
                       "",
                       {"itens"}},
        ExpressionCase{"fallback",
                       json::parse(R"({"var":["titulo","sem título"]})"),
                       true,
                       std::nullopt,
                       "",
                       {"titulo"}},
        ExpressionCase{"missing",
                       json::parse(R"({"missing":["titulo","quantidade"]})"),
                       true,
                       std::nullopt,
                       "",
                       {"titulo", "quantidade"}},
        ExpressionCase{"missing_some",
                       json::parse(R"({"missing_some":[1,["titulo","valor_total"]]})"),
                       true,
                       std::nullopt,
                       "",
                       {"titulo", "valor_total"}},
        ExpressionCase{"element_scope",
                       json::parse(R"({"reduce":[{"var":"itens"},
                          {"+":[{"var":"current.col_valor"},{"var":"accumulator"}]},0]})"),
                       true,
                       std::nullopt,
                       "",
                       {"itens"}},
        ExpressionCase{"computed_path",
                       json::parse(R"({"var":{"cat":["ti","tulo"]}})"),
                       true,
                       std::nullopt,
                       "",
                       {}},
        ExpressionCase{"literal_objects",
                       json::parse(R"([1,"a",{},{"a":{"var":"x"},"b":2}])"),
                       true,
                       std::nullopt,
                       "",
                       {}},
        ExpressionCase{"unknown_field",
                       json::parse(R"({"==":[{"var":"nada"},1]})"),
                       true,
                       "$['=='][0].var",
                       "O campo “nada” não existe no formulário.",
                       {"nada"}},
        ExpressionCase{"unknown_field_without_form",
                       json::parse(R"({"==":[{"var":"nada"},1]})"),
                       false,
                       std::nullopt,
                       "",
                       {"nada"}},
        ExpressionCase{"unknown_operator",
                       json::parse(R"({"and":[true,{"maior":[1,2]}]})"),
                       false,
                       "$.and[1].maior",
                       "Operador desconhecido: “maior”.",
                       {}},
        ExpressionCase{"too_few_arguments",
                       json::parse(R"({"==":[{"var":"titulo"}]})"),
                       false,
                       "$['==']",
                       "espera 2 argumentos",
                       {"titulo"}},
        ExpressionCase{"one_comparison_value",
                       json::parse(R"({">":[3]})"),
                       false,
                       "$['>']",
                       "pelo menos 2",
                       {}},
        ExpressionCase{"too_many_arguments",
                       json::parse(R"({"substr":["a",1,2,3]})"),
                       false,
                       "$.substr",
                       "de 2 a 3 argumentos",
                       {}},
        ExpressionCase{
            "bad_path", json::parse(R"({"var":true})"), false, "$.var", "caminho de “var”", {}},
        ExpressionCase{"bad_pattern",
                       json::parse(R"({"matches":[{"var":"titulo"},"("]})"),
                       false,
                       "$.matches[1]",
                       "Expressão regular inválida",
                       {"titulo"}},
        ExpressionCase{"first_problem_wins",
                       json::parse(R"({"or":[{"x":1},{"==":[1]}]})"),
                       false,
                       "$.or[0].x",
                       "“x”",
                       {}},
        ExpressionCase{"own_problem_before_unknown_field",
                       json::parse(R"({"and":[{"var":"nada"},{"!":[1,2]}]})"),
                       true,
                       "$.and[1]['!']",
                       "espera 1 argumento.",
                       {"nada"}},
        ExpressionCase{"deep_but_allowed", nested_not(100), false, std::nullopt, "", {}}),
    [](const ::testing::TestParamInfo<ExpressionCase>& test) { return test.param.name; });

// Fixes the boundary of the evaluator at 100 levels. Together with “deep_but_allowed” and the next
// test, which put the checker on the same boundary, it fails if only one of the two limits is
// changed.
TEST(Expressions, TheDepthLimitIsTheEvaluatorsOwn) {
    EXPECT_NO_THROW(logic::evaluate_or_throw(nested_not(100), json::object()));
    EXPECT_THROW(logic::evaluate_or_throw(nested_not(101), json::object()), logic::RuleTooDeep);
}

// As deep as the evaluator goes and no deeper.
TEST(Expressions, ARuleNestedTooDeeplyIsRefused) {
    // 101 is the first depth refused. 5000 shows that a rule far over the limit still gives an
    // ordinary report.
    for (const int depth : {101, 5000}) {
        const logic::ExpressionReport report = logic::check_expression(nested_not(depth), nullptr);
        ASSERT_TRUE(report.problem.has_value()) << depth;
        EXPECT_NE(report.problem->message.find("níveis"), std::string::npos);
        // Searching backwards from index 0 can match only at the start, so this tests for a
        // prefix. The rest of the position depends on how deep the checker went.
        EXPECT_EQ(report.problem->position.rfind("$['!'][0]", 0), 0U);
    }
}

// Whole objects are compared, so a valid answer must have no “error” key at all, not even a null
// one. “referencedFields” is present in both answers, as an empty list when nothing was read.
TEST(Expressions, TheAnswerCarriesValidityErrorAndFields) {
    const logic::FieldIds fields = logic::form_field_ids(k_form);
    EXPECT_EQ(logic::expression_check_json(
                  logic::check_expression(json::parse(R"({"var":"titulo"})"), &fields)),
              json::parse(R"({"valid":true,"referencedFields":["titulo"]})"));
    EXPECT_EQ(logic::expression_check_json(
                  logic::check_expression(json::parse(R"({"soma":[1]})"), &fields)),
              json::parse(R"({"valid":false,"referencedFields":[],
                   "error":{"position":"$.soma","message":"Operador desconhecido: “soma”."}})"));
}

}  // namespace
