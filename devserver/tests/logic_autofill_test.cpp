/*
 * Exercises logic::find_autofill_cycle on lists of rules and logic::run_autofill on a form, its
 * data, the field states and the id of the changed field. A run returns an object with patch, the
 * values to write, and skipped, the targets left alone with a reason for each. Small helpers build
 * the rule JSON, and run and run_lookup assemble the context. The data source tests pass a hook
 * that answers from a fixed value and records each query, so they can check both what was written
 * and what was asked.
 */
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/autofill.h"

namespace {

using nlohmann::json;

// Builds a rule that fires when source changes and writes the result of expr to the targets. The
// deep expression test passes a null expr as a placeholder and moves the real one in afterwards.
json on_change(std::string_view source, const json& expr, const json& targets) {
    return json{{"trigger", "onChange"},
                {"sourceFieldId", source},
                {"source", {{"kind", "expr"}, {"expr", expr}}},
                {"targets", targets}};
}

json target(std::string_view field, std::string_view overwrite = "ifEmpty") {
    return json{{"fieldId", field}, {"overwrite", overwrite}};
}

// A cycle is given as the fields along it with the first one repeated at the end, so a rule that
// writes its own trigger gives {"a", "a"}. An empty path means that no cycle is expected.
struct CycleCase {
    std::string name;
    json rules;
    std::vector<std::string> path;
};

class AutofillCycle : public ::testing::TestWithParam<CycleCase> {};

// The whole path is compared, so the field the search starts its report from matters as well:
// {"b", "c", "b"} would not match {"c", "b", "c"}.
TEST_P(AutofillCycle, IsFoundWithTheFieldsAlongIt) {
    EXPECT_EQ(logic::find_autofill_cycle(GetParam().rules), GetParam().path);
}

// An edge runs from every field a rule reads to every field it writes, not just from its trigger.
// In ThroughAnExpressionRead, c.total counts as a read of c, so c leads to b and the second rule
// leads from b back to c, while a stays outside the cycle. In ThroughADataSourceParameter the
// parameter takes its value from cidade, which the rule also writes, so cidade leads to itself
// although the trigger is cep.
INSTANTIATE_TEST_SUITE_P(
    Rules, AutofillCycle,
    ::testing::Values(
        CycleCase{"NoRules", json::array(), {}},
        CycleCase{"AChain",
                  json::array({on_change("a", json{{"var", "a"}}, json::array({target("b")})),
                               on_change("b", json{{"var", "b"}}, json::array({target("c")}))}),
                  {}},
        CycleCase{"ARuleWritingItsOwnTrigger",
                  json::array({on_change("a", json{{"var", "x"}}, json::array({target("a")}))}),
                  {"a", "a"}},
        CycleCase{"TwoRulesFeedingEachOther",
                  json::array({on_change("a", json{{"var", "a"}}, json::array({target("b")})),
                               on_change("b", json{{"var", "b"}}, json::array({target("a")}))}),
                  {"a", "b", "a"}},
        // The first rule reads c in its expression although it triggers on a.
        CycleCase{"ThroughAnExpressionRead",
                  json::array({on_change("a", json{{"+", {json{{"var", "c.total"}}, 1}}},
                                         json::array({target("b")})),
                               on_change("b", json{{"var", "b"}}, json::array({target("c")}))}),
                  {"b", "c", "b"}},
        // Inside map the var reads the list element, not the form field of that name.
        CycleCase{
            "ItemScopeIsNotAFieldRead",
            json::array({on_change("itens",
                                   json{{"map", {json{{"var", "itens"}}, json{{"var", "b"}}}}},
                                   json::array({target("b")}))}),
            {}},
        CycleCase{"IntegrationRulesAreNotRunByTheForm",
                  json::array({json{{"trigger", "integration"},
                                    {"sourceFieldId", "a"},
                                    {"targets", json::array({target("a")})}}}),
                  {}},
        CycleCase{"ThroughADataSourceParameter",
                  json::array({json{
                      {"trigger", "onChange"},
                      {"sourceFieldId", "cep"},
                      {"source", {{"kind", "datasource"}, {"params", {{"codigo", "cidade"}}}}},
                      {"targets", json::array({target("cidade")})}}}),
                  {"cidade", "cidade"}}),
    [](const auto& param_info) { return param_info.param.name; });

// The tests write to destino, segundo and oculto and mostly read origem. aviso has type info and
// is there to be refused as a target.
const json k_form = json::parse(R"({"fields":[
{"id":"origem","type":"text"},{"id":"destino","type":"text"},{"id":"segundo","type":"text"},
{"id":"aviso","type":"info"},{"id":"oculto","type":"text"}]})");

// An empty changed stands for the opening of the form, when the initial rules fire. No data source
// hook is passed, so a datasource rule run through here ends as datasource_unavailable.
json run(const json& rules, const json& data, std::string_view changed,
         const json& states = nullptr) {
    return logic::run_autofill(rules, logic::AutofillContext{k_form, data, states, changed});
}

// One policy against one prior state of destino. An absent key and an empty text are separate
// states here, because "never" treats them differently.
struct OverwriteCase {
    std::string overwrite;
    json data;  // destino's current state
    bool written;
    std::string reason;  // when not written
};

class AutofillOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(AutofillOverwrite, DecidesWhetherTheTargetIsWritten) {
    const OverwriteCase& c = GetParam();
    // Copied because the parameter is const and the trigger's value has to be added. The rule
    // copies origem to destino, so a write always shows up as "novo".
    json data = c.data;
    data["origem"] = "novo";
    const json result = run(json::array({on_change("origem", json{{"var", "origem"}},
                                                   json::array({target("destino", c.overwrite)}))}),
                            data, "origem");
    if (c.written) {
        EXPECT_EQ(result["patch"], json({{"destino", "novo"}}));
        EXPECT_EQ(result["skipped"], json::array());
    } else {
        // A refused write leaves patch as an empty object, not null, and the target is named in
        // skipped.
        EXPECT_EQ(result["patch"], json::object());
        EXPECT_EQ(result["skipped"],
                  json::array({json{{"fieldId", "destino"}, {"reason", c.reason}}}));
    }
}

// Text made only of spaces counts as empty, so ifEmpty writes over it. A policy name that is not
// known keeps a typed value, as ifEmpty does. "never" still fills a field whose key is absent, but
// leaves one that holds an empty text. When the field holds typed text, the reason under "never"
// is manual_value_kept and not overwrite_never.
INSTANTIATE_TEST_SUITE_P(
    Policies, AutofillOverwrite,
    ::testing::Values(
        OverwriteCase{"ifEmpty", json::object(), true, ""},
        OverwriteCase{"ifEmpty", json{{"destino", "  "}}, true, ""},
        OverwriteCase{"ifEmpty", json{{"destino", "digitado"}}, false, "manual_value_kept"},
        OverwriteCase{"desconhecida", json{{"destino", "digitado"}}, false, "manual_value_kept"},
        OverwriteCase{"always", json{{"destino", "digitado"}}, true, ""},
        OverwriteCase{"never", json::object(), true, ""},
        OverwriteCase{"never", json{{"destino", ""}}, false, "overwrite_never"},
        OverwriteCase{"never", json{{"destino", "digitado"}}, false, "manual_value_kept"}));

// Runs one rule of each trigger kind under three changes. The rule with trigger "rule" has no
// sourceFieldId; what it depends on comes from its expression, which reads origem.
TEST(AutofillRun, FiresRulesByTrigger) {
    const json rules = json::parse(R"([
      {"trigger":"initial","source":{"kind":"constant","value":"inicial"},
       "targets":[{"fieldId":"destino","overwrite":"always"}]},
      {"trigger":"onChange","sourceFieldId":"origem","source":{"kind":"constant","value":"mudou"},
       "targets":[{"fieldId":"segundo","overwrite":"always"}]},
      {"trigger":"rule","source":{"kind":"expr","expr":{"cat":["regra:",{"var":"origem"}]}},
       "targets":[{"fieldId":"oculto","overwrite":"always"}]}])");
    EXPECT_EQ(run(rules, json{{"origem", "x"}}, "")["patch"],
              json({{"destino", "inicial"}, {"oculto", "regra:x"}}));
    EXPECT_EQ(run(rules, json{{"origem", "y"}}, "origem")["patch"],
              json({{"segundo", "mudou"}, {"oculto", "regra:y"}}));
    // destino is neither the onChange source nor read by the "rule" expression, and a change is
    // not an opening, so nothing fires.
    EXPECT_EQ(run(rules, json{{"origem", "y"}}, "destino")["patch"], json::object());
}

TEST(AutofillRun, AWrittenFieldTriggersTheRulesThatReadItInTheSameRun) {
    // The second rule comes first in the list but depends on the first one's write.
    const json rules = json::array(
        {on_change("destino", json{{"cat", {json{{"var", "destino"}}, "!"}}},
                   json::array({target("segundo")})),
         on_change("origem", json{{"var", "origem"}}, json::array({target("destino")}))});
    // The change of origem writes "a" to destino. That write fires the rule listed first, which
    // must read the new value and not the input data, where destino is missing, to give "a!".
    EXPECT_EQ(run(rules, json{{"origem", "a"}}, "origem")["patch"],
              json({{"destino", "a"}, {"segundo", "a!"}}));
}

// The spaces around the path are trimmed before it is followed into the constant, giving "Recife".
// The target with a blank fieldId appears neither in patch nor in skipped. An info field gets the
// same reason as an id the form does not have.
TEST(AutofillRun, TakesAPathIntoTheResultAndReportsWhatItCannotWrite) {
    const json rules = json::parse(R"([
      {"trigger":"initial","source":{"kind":"constant","value":{"endereco":{"cidade":"Recife"}}},
       "targets":[{"fieldId":"destino","from":" endereco.cidade ","overwrite":"always"},
                  {"fieldId":"inexistente"},{"fieldId":"aviso"},{"fieldId":"segundo"},
                  {"fieldId":"  "}]},
      {"trigger":"initial","source":{"kind":"datasource","dataSourceId":"ds-cep"},
       "targets":[{"fieldId":"origem"}]}])");
    const json states = json::parse(R"({"segundo":{"editable":false}})");
    const json result = run(rules, json::object(), "", states);
    EXPECT_EQ(result["patch"], json({{"destino", "Recife"}}));
    // Lists compare by position, so this also fixes the order of the reports: rule by rule, and
    // target by target within a rule.
    EXPECT_EQ(result["skipped"], json::parse(R"([
      {"fieldId":"inexistente","reason":"unknown_field"},
      {"fieldId":"aviso","reason":"unknown_field"},
      {"fieldId":"segundo","reason":"not_editable_in_step"},
      {"fieldId":"origem","reason":"datasource_unavailable"}])"));
}

TEST(AutofillRun, ExpressionsDoNotSeeFieldsTheStepHidesFromRules) {
    // The second element of var is its fallback. With the field hidden the run has to give "sem
    // acesso", and a leak would show as "segredo".
    const json rules = json::array({on_change("origem", json{{"var", {"oculto", "sem acesso"}}},
                                              json::array({target("destino")}))});
    const json states = json::parse(R"({"oculto":{"availableToRules":false}})");
    EXPECT_EQ(run(rules, json{{"oculto", "segredo"}}, "origem", states)["patch"],
              json({{"destino", "sem acesso"}}));
}

TEST(AutofillRun, APathologicalExpressionIsReportedNotFatal) {
    json deep = json{{"var", "origem"}};
    // Each turn puts the tree so far inside one more "!" operator. It is moved at each step, so
    // building the ten thousand levels never copies the nested part.
    for (int i = 0; i < 10000; ++i) {
        json wrapper = json::object();
        wrapper["!"] = json::array();
        wrapper["!"].push_back(std::move(deep));
        deep = std::move(wrapper);
    }
    // Moved into place: copying a value this deep would itself recurse.
    json rule = on_change("origem", nullptr, json::array({target("destino")}));
    rule["source"]["expr"] = std::move(deep);
    json rules = json::array();
    rules.push_back(std::move(rule));
    const json result = run(rules, json{{"origem", "a"}}, "origem");
    EXPECT_EQ(result["patch"], json::object());
    // The failure is reported against the target like any other skip, and the run still returns
    // normally.
    EXPECT_EQ(result["skipped"][0]["reason"], "expression_error");
}

TEST(AutofillRun, ARuleOverItsBudgetIsReportedNotRun) {
    // A short rule that doubles a text forty times.
    const json doubling = json::parse(R"({"reduce": [
        [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,
         21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40],
        {"cat": [{"var": "accumulator"}, {"var": "accumulator"}]}, {"var": "origem"}]})");
    // The accumulator starts as the two letters of origem and doubles forty times, which would end
    // at 2^41 characters, about 2.2 trillion. The evaluation therefore has to stop part way and
    // not measure the finished text.
    const json result =
        run(json::array({on_change("origem", doubling, json::array({target("destino")}))}),
            json{{"origem", "ab"}}, "origem");
    EXPECT_EQ(result["patch"], json::object());
    EXPECT_EQ(result["skipped"],
              json::parse(R"([{"fieldId":"destino","reason":"expression_error"}])"));
}

// Far deeper than a recursive copy, comparison or walk survives on a thread's stack.
json deep_list(int depth) {
    // Wraps a text in depth lists, so depth 2 gives [["x"]]. Moving the value at each level keeps
    // the cost linear and avoids a recursive copy.
    json value = "x";
    for (int i = 0; i < depth; ++i) {
        json list = json::array();
        list.push_back(std::move(value));
        value = std::move(list);
    }
    return value;
}

TEST(AutofillRun, DeepDataIsReadWithoutCopyingIt) {
    json data = json::object();
    // The returned list is moved into place. An initializer list or a second variable could bring
    // in a copy that recurses through all the levels.
    data["origem"] = deep_list(100000);
    const json rules = json::array(
        {on_change("origem", json::parse(R"({"==": [{"var": "origem"}, "x"]})"),
                   json::array({target("destino")})),
         // A value nested deeper than a rule may be is not written into a field.
         on_change("origem", json{{"var", "origem"}}, json::array({target("segundo")}))});
    // The loose comparison sees through the nested one-item lists to "x", so the first rule gives
    // true. The second rule would have to copy the whole list into patch, and is reported instead.
    const json result = run(rules, data, "origem");
    EXPECT_EQ(result["patch"], json({{"destino", true}}));
    EXPECT_EQ(result["skipped"],
              json::parse(R"([{"fieldId":"segundo","reason":"expression_error"}])"));
}

// A data source that answers every look-up the same way and records what it was asked.
struct FakeSource {
    using Params = std::map<std::string, std::string, std::less<>>;
    // Holds its own strings, so the record stays valid after the query passed to the hook is gone.
    // The defaulted comparison lets a test compare the whole list of queries at once.
    struct Asked {
        std::string source_id;
        Params params;
        std::string item_id;
        friend bool operator==(const Asked&, const Asked&) = default;
    };

    logic::DataSourceAnswer answer;
    std::vector<Asked> asked;

    // The returned function captures this, so the FakeSource has to outlive it and stay at the
    // same address while a run uses it.
    logic::DataSourceLookup hook() {
        return [this](const logic::DataSourceQuery& query) {
            asked.push_back(
                Asked{std::string{query.data_source_id}, query.params, std::string{query.item_id}});
            return answer;
        };
    }
};

const json k_lookup_form = json::parse(R"({"fields":[
{"id":"centro","type":"select"},{"id":"codigo","type":"number"},{"id":"oculto","type":"text"},
{"id":"destino","type":"text"},{"id":"rotulo","type":"text"},{"id":"aprovador","type":"text"}]})");

// On a change of `centro`, its item fills destino (no path: the id), rotulo and aprovador.
const json k_lookup_rules = json::parse(R"([{"trigger":"onChange","sourceFieldId":"centro",
  "source":{"kind":"datasource","dataSourceId":" ds-centros ",
            "params":{" codigo ":"codigo","segredo":"oculto","vazio":"destino"}},
  "targets":[{"fieldId":"destino","overwrite":"always"},
             {"fieldId":"rotulo","from":"label","overwrite":"always"},
             {"fieldId":"aprovador","from":"aprovador.nome","overwrite":"always"}]}])");

const json k_hidden = json::parse(R"({"oculto":{"availableToRules":false}})");

// Always reports centro as the changed field and hides oculto from rules. Passing a
// default-constructed hook stands for having no data source at all.
json run_lookup(const json& data, const logic::DataSourceLookup& hook) {
    return logic::run_autofill(
        k_lookup_rules, logic::AutofillContext{k_lookup_form, data, k_hidden, "centro", hook});
}

// The item's own data also has a "label" member, which shows that the path label takes the
// answer's label, "Tecnologia", and not the one in the data. The trigger value " ti ", the source
// id and the parameter name all reach the hook trimmed.
TEST(AutofillDataSource, WritesTheItemOfTheTriggerFieldsValue) {
    FakeSource source{{logic::DataSourceAnswer::Outcome::found, "ti", "Tecnologia",
                       json{{"aprovador", {{"nome", "Ana"}}}, {"label", "não é o rótulo"}}},
                      {}};
    const json result =
        run_lookup(json{{"centro", " ti "}, {"codigo", 42}, {"oculto", "sigilo"}, {"destino", ""}},
                   source.hook());
    EXPECT_EQ(result, json::parse(R"({"patch":{"destino":"ti","rotulo":"Tecnologia",
      "aprovador":"Ana"},"skipped":[]})"));
    // Only parameters with a value reach the source, and none from a field hidden from rules.
    EXPECT_EQ(source.asked,
              (std::vector<FakeSource::Asked>{{"ds-centros", {{"codigo", "42"}}, "ti"}}));
}

// hooked says whether a hook is passed at all, and asked is how many look-ups the run may make
// before it gives up.
struct LookupMissCase {
    std::string name;
    logic::DataSourceAnswer::Outcome outcome;
    bool hooked;
    json centro;  // the trigger field's value
    std::string reason;
    std::size_t asked;
};

class AutofillDataSourceMiss : public ::testing::TestWithParam<LookupMissCase> {};

TEST_P(AutofillDataSourceMiss, SkipsEveryTargetWithTheReason) {
    const LookupMissCase& c = GetParam();
    FakeSource source{{c.outcome, {}, {}, nullptr}, {}};
    const json result = run_lookup(json{{"centro", c.centro}},
                                   c.hooked ? source.hook() : logic::DataSourceLookup{});
    EXPECT_EQ(result["patch"], json::object());
    json skipped = json::array();
    // Same order as the targets in k_lookup_rules, because the arrays are compared position by
    // position.
    for (const char* field : {"destino", "rotulo", "aprovador"}) {
        skipped.push_back(json{{"fieldId", field}, {"reason", c.reason}});
    }
    EXPECT_EQ(result["skipped"], skipped);
    EXPECT_EQ(source.asked.size(), c.asked);
}

using Outcome = logic::DataSourceAnswer::Outcome;

// The rows that expect no query still carry the outcome found. Their reason must then come from
// the run itself, and not from an answer that happened to report a miss.
INSTANTIATE_TEST_SUITE_P(
    Rules, AutofillDataSourceMiss,
    ::testing::Values(
        LookupMissCase{"NoSuchItem", Outcome::item_not_found, true, "ti",
                       "datasource_item_not_found", 1},
        LookupMissCase{"SourceGone", Outcome::source_unavailable, true, "ti",
                       "datasource_unavailable", 1},
        LookupMissCase{"NoHook", Outcome::found, false, "ti", "datasource_unavailable", 0},
        LookupMissCase{"BlankTrigger", Outcome::found, true, "  ", "datasource_no_item", 0},
        LookupMissCase{"ListTrigger", Outcome::found, true, json::array({"ti"}),
                       "datasource_no_item", 0}),
    [](const auto& param_info) { return param_info.param.name; });

// Unlike an expression error, an exception from the hook is not turned into a skip reason. It
// passes through run_autofill to the caller.
TEST(AutofillDataSource, AFailingSourceEndsTheRun) {
    const logic::DataSourceLookup failing =
        [](const logic::DataSourceQuery&) -> logic::DataSourceAnswer {
        throw std::runtime_error("fora do ar");
    };
    EXPECT_THROW(run_lookup(json{{"centro", "ti"}}, failing), std::runtime_error);
}

}  // namespace
