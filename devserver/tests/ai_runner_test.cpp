// The agent runner and the output schema checks, with a scripted adapter and a clock that moves
// only when told.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "integrations/ai/json.h"
#include "integrations/ai/runner.h"
#include "integrations/ai/schema.h"
#include "secret_table.h"

namespace integrations::ai {
namespace {

// The fixture's request carries this key, and tests look for it both where it must arrive and
// where it must not appear.
constexpr std::string_view k_key = "sk-chave-muito-secreta-123";

// Answers from a script, one per call; records what it was asked.
class ScriptedAdapter : public Adapter {
  public:
    explicit ScriptedAdapter(std::deque<Completion> script) : m_script(std::move(script)) {}

    // The request is stored before the script is checked, so calls() also counts a call the script
    // has no answer for.
    Completion complete(const CompletionRequest& request) const override {
        m_requests.push_back(request);
        if (m_script.empty()) {
            // Marks the test as failed without stopping it; the early return then avoids front()
            // on an empty deque, which is undefined.
            ADD_FAILURE() << "more calls than scripted answers";
            return Completion{CompletionError::network, "sem roteiro"};
        }
        Completion next = m_script.front();
        m_script.pop_front();
        return next;
    }

    std::size_t calls() const { return m_requests.size(); }
    // Needs at least one earlier call, since back() on an empty vector is undefined.
    const CompletionRequest& last() const { return m_requests.back(); }

  private:
    // Both members are mutable because complete() is const, yet it uses up an answer and stores
    // the request.
    mutable std::deque<Completion> m_script;
    mutable std::vector<CompletionRequest> m_requests;
};

Completion answer(json value, std::int64_t input_tokens = 100, std::int64_t output_tokens = 20) {
    Completion completion;
    // The text has to be dumped before the next line moves the value away.
    completion.text = value.dump();
    completion.json = std::move(value);
    completion.usage = Usage{input_tokens, output_tokens};
    return completion;
}

Completion failed(CompletionError error, std::string message) {
    Completion completion;
    completion.error = error;
    completion.message = std::move(message);
    return completion;
}

const json k_schema = json::parse(R"({
    "type": "object",
    "properties": {"categoria": {"type": "string"}, "prioridade": {"type": "integer"}},
    "required": ["categoria"],
    "additionalProperties": false})");

// The constructor builds a request that can run as it stands, so a test changes only the part it
// is about. Rows the runner records land in m_recorded, where the tests read them.
class Runner : public ::testing::Test {
  protected:
    Runner() {
        m_request.agent.id = "agt-1";
        m_request.agent.organization_id = "org-1";
        m_request.agent.name = "Classificador";
        m_request.agent.instructions = "Classifique o chamado.";
        m_request.agent.provider_id = "aip-1";
        m_request.agent.model = "modelo-a";
        m_request.agent.revision = 3;
        m_request.agent.inputs = {AgentInput{"chamado", "text", "request"}};
        m_request.agent.output_schema = k_schema;
        // The model's 0.5 and 2.0 are its prices per 1000 input and output tokens; the expected
        // costs and the cost limits below depend on them.
        m_request.provider = ProviderRow{
            "aip-1", "org-1", "openai", "Conta", {AiModel{"modelo-a", "", true, 0.5, 2.0}},
            true,    "",      ""};
        m_request.api_key = std::string{k_key};
        m_request.input = json{{"chamado", "Impressora parada"}};
        m_request.request_id = "req-1";
    }

    // Connects the runner to the fixture: past usage, recording, clock and ids. The closures hold
    // this, so they see changes made after ports() returns, and a row recorded by one attempt
    // counts in the next usage sum. Ids follow the number of rows: aex-1 while m_recorded is
    // empty.
    RunPorts ports() {
        return RunPorts{
            [this](const std::string& agent_id, const std::string& from, const std::string& to) {
                PeriodUsage used;
                for (const ExecutionRow& row : m_recorded) {
                    // The period includes from and excludes to. Comparing text gives time order
                    // because these UTC times share one fixed-width form: "2027-01-02T23:59:59Z"
                    // sorts before "2027-01-03T00:00:00Z".
                    if (row.agent_id == agent_id && row.at >= from && row.at < to) {
                        used.input_tokens += row.usage.input_tokens;
                        used.output_tokens += row.usage.output_tokens;
                        used.cost += row.usage.cost;
                    }
                }
                return used;
            },
            [this](const ExecutionRow& row) { m_recorded.push_back(row); },
            [this] { return m_now; },
            [this] { return "aex-" + std::to_string(m_recorded.size() + 1); }};
    }

    RunOutcome run(const ScriptedAdapter& adapter) {
        return run_agent(&adapter, m_request, ports());
    }

    std::vector<RunStatus> statuses() const {
        std::vector<RunStatus> out;
        for (const ExecutionRow& row : m_recorded) {
            out.push_back(row.status);
        }
        return out;
    }

    RunRequest m_request;
    // Serves both as the log the tests inspect and as the history the usage port adds up, so rows
    // placed here before a run count as earlier use.
    std::vector<ExecutionRow> m_recorded;
    db::Clock::time_point m_now = *db::parse_time_text("2027-01-03T10:00:00Z");
};

TEST_F(Runner, AValidAnswerBecomesTheOutputAndIsRecordedWithItsEstimatedCost) {
    const ScriptedAdapter adapter(
        {answer({{"categoria", "hardware"}, {"prioridade", 2}}, 1000, 500)});
    const RunOutcome outcome = run(adapter);

    EXPECT_TRUE(outcome.succeeded());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(outcome.output, (json{{"categoria", "hardware"}, {"prioridade", 2}}));
    EXPECT_EQ(adapter.last().output_schema, k_schema);
    EXPECT_EQ(adapter.last().api_key, k_key);
    EXPECT_EQ(adapter.last().model, "modelo-a");
    ASSERT_EQ(m_recorded.size(), 1U);
    const ExecutionRow& row = m_recorded[0];
    EXPECT_EQ(row.status, RunStatus::success);
    EXPECT_TRUE(row.valid);
    EXPECT_EQ(row.agent_revision, 3);
    EXPECT_EQ(row.config_snapshot["model"], "modelo-a");
    EXPECT_EQ(row.config_snapshot["outputSchema"], k_schema);
    EXPECT_EQ(row.input, m_request.input);
    EXPECT_EQ(row.request_id, "req-1");
    EXPECT_FALSE(row.task_id);
    // 1000 / 1000 × 0.5 + 500 / 1000 × 2.0
    EXPECT_DOUBLE_EQ(row.usage.cost, 1.5);
    EXPECT_TRUE(row.usage.estimated);
    EXPECT_EQ(row.at, "2027-01-03T10:00:00Z");
}

TEST_F(Runner, AnInvalidAnswerIsNeverMappedAndEveryFailureIsRetriedUpToTheLimit) {
    // Two retries after the first call make three attempts. The first answer has a number where
    // categoria must be a string, the second is a supplier error and the third lacks categoria;
    // the outcome takes the status of the last one, invalid.
    m_request.agent.on_failure = OnFailure{2, FailureRouting::error_path};
    const ScriptedAdapter adapter({answer({{"categoria", 7}}),
                                   failed(CompletionError::supplier_error, "Erro 500."),
                                   answer({{"prioridade", 1}})});
    const RunOutcome outcome = run(adapter);

    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.status, RunStatus::invalid);
    EXPECT_EQ(outcome.routing, FailureRouting::error_path);
    EXPECT_EQ(outcome.output, json::object());
    EXPECT_EQ(adapter.calls(), 3U);
    EXPECT_EQ(statuses(), (std::vector{RunStatus::invalid, RunStatus::error, RunStatus::invalid}));
    for (const ExecutionRow& row : m_recorded) {
        EXPECT_FALSE(row.valid);
        // The streamed part runs only when the check fails, that is when output holds a value, so
        // the dereference is valid.
        EXPECT_FALSE(row.output) << row.output->dump();
    }
}

TEST_F(Runner, ARetryThatSucceedsEndsTheRun) {
    // Three retries are allowed but one is enough. The script holds just two answers, so a further
    // call after the success would fail the test.
    m_request.agent.on_failure = OnFailure{3, FailureRouting::human_review};
    const ScriptedAdapter adapter(
        {failed(CompletionError::timeout, "Tempo esgotado."), answer({{"categoria", "rede"}})});
    const RunOutcome outcome = run(adapter);

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(adapter.calls(), 2U);
    EXPECT_EQ(statuses(), (std::vector{RunStatus::error, RunStatus::success}));
}

TEST_F(Runner, ARefusedKeyIsNotRetriedAndNeverRecorded) {
    // Five retries are allowed, yet one call is expected: an unauthorized answer ends the run at
    // once. The message holds the key twice, bare and in a header, and neither the outcome's error
    // nor the recorded row may keep it.
    m_request.agent.on_failure = OnFailure{5, FailureRouting::human_review};
    const ScriptedAdapter adapter({failed(
        CompletionError::unauthorized,
        "Chave recusada: " + std::string{k_key} + " Authorization: Bearer " + std::string{k_key})});
    const RunOutcome outcome = run(adapter);

    EXPECT_EQ(outcome.status, RunStatus::error);
    EXPECT_EQ(outcome.routing, FailureRouting::human_review);
    EXPECT_EQ(adapter.calls(), 1U);
    ASSERT_EQ(m_recorded.size(), 1U);
    const devserver::testing::SecretTable secrets({std::string{k_key}});
    EXPECT_TRUE(secrets.absent_from_text(outcome.error));
    EXPECT_TRUE(secrets.absent_from(execution_json(m_recorded[0])));
}

TEST_F(Runner, AnAdapterThatThrowsCountsAsAFailedCall) {
    // Its own adapter, because ScriptedAdapter returns failures and does not throw them. The
    // exception must not leave run_agent; it counts as an error and is retried, so one retry gives
    // two calls.
    struct Throwing : Adapter {
        mutable int calls = 0;
        Completion complete(const CompletionRequest&) const override {
            ++calls;
            throw std::runtime_error("conexão recusada");
        }
    } adapter;
    m_request.agent.on_failure = OnFailure{1, FailureRouting::fail};
    const RunOutcome outcome = run_agent(&adapter, m_request, ports());
    EXPECT_EQ(outcome.status, RunStatus::error);
    EXPECT_EQ(adapter.calls, 2);
    EXPECT_EQ(statuses(), (std::vector{RunStatus::error, RunStatus::error}));
}

TEST_F(Runner, WithoutASchemaAnyAnswerIsAccepted) {
    // With no schema a plain text answer succeeds and is wrapped as an object under "text", and
    // the adapter is sent no schema either.
    m_request.agent.output_schema.reset();
    Completion text;
    text.text = "Parece um problema de hardware.";
    const ScriptedAdapter adapter({text});
    const RunOutcome outcome = run(adapter);

    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.output, (json{{"text", "Parece um problema de hardware."}}));
    EXPECT_FALSE(adapter.last().output_schema);
}

// Each case: the caps, what the agent already used today (and yesterday, which must not count),
// and whether the run may reach the provider.
struct LimitCase {
    const char* name;
    Limits limits;
    PeriodUsage today;
    PeriodUsage yesterday;
    // The name of the limit expected in the recorded row; without a value the run must reach the
    // provider.
    std::optional<std::string> refused_by;
};

// Runner already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RunnerLimits : public Runner, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RunnerLimits, AreCheckedBeforeTheProviderIsCalled) {
    const LimitCase& given = GetParam();
    m_request.agent.limits = given.limits;
    // The failure route differs from the human_review route in the limits, so the outcome shows
    // which one was used. The four retries also must not turn a refusal into several rows.
    m_request.agent.on_failure = OnFailure{4, FailureRouting::error_path};
    const auto past = [&](const PeriodUsage& usage, const char* at) {
        ExecutionRow row;
        row.agent_id = "agt-1";
        row.usage = RunUsage{usage.input_tokens, usage.output_tokens, usage.cost, true};
        row.at = at;
        m_recorded.push_back(row);
    };
    // The two rows sit on either side of midnight: the first second of the day counts, the last
    // second of the day before does not.
    past(given.today, "2027-01-03T00:00:00Z");
    past(given.yesterday, "2027-01-02T23:59:59Z");
    const std::size_t before = m_recorded.size();

    const ScriptedAdapter adapter({answer({{"categoria", "rede"}})});
    const RunOutcome outcome = run(adapter);

    // Worked from the cases below: 1024 tokens of answer room exceed a cap of 1000 per run. With
    // 800 + 200 tokens used today, the room brings the total to at least 2024, over 2000. With a
    // cost of 1.0 used, the room adds 1.024 × 2.0 = 2.048, so at least 3.048, which is over 3.0
    // but fits in 5.0.
    if (given.refused_by) {
        EXPECT_EQ(adapter.calls(), 0U);
        EXPECT_EQ(outcome.status, RunStatus::limit_exceeded);
        EXPECT_EQ(outcome.routing, FailureRouting::human_review);
        ASSERT_EQ(m_recorded.size(), before + 1);
        EXPECT_EQ(m_recorded.back().limit, given.refused_by);
        EXPECT_EQ(m_recorded.back().usage.input_tokens, 0);
    } else {
        EXPECT_EQ(adapter.calls(), 1U);
        EXPECT_TRUE(outcome.succeeded());
    }
}

// The run's estimate: its input tokens plus k_max_output_tokens (1024), at 0.5 and 2.0 per 1k.
INSTANTIATE_TEST_SUITE_P(
    Limits, RunnerLimits,
    ::testing::Values(
        LimitCase{"all_off",
                  Limits{0, 0, 0, FailureRouting::human_review},
                  {90000, 90000, 900},
                  {},
                  std::nullopt},
        LimitCase{"per_run_below_the_answer_room",
                  Limits{1000, 0, 0, FailureRouting::human_review},
                  {},
                  {},
                  "maxTokensPerRun"},
        LimitCase{
            "per_run_fits", Limits{2000, 0, 0, FailureRouting::human_review}, {}, {}, std::nullopt},
        LimitCase{"day_tokens_used_up",
                  Limits{0, 2000, 0, FailureRouting::human_review},
                  {800, 200, 0},
                  {},
                  "periodTokens"},
        LimitCase{"yesterday_does_not_count",
                  Limits{0, 2000, 0, FailureRouting::human_review},
                  {},
                  {5000, 5000, 50},
                  std::nullopt},
        LimitCase{"day_cost_used_up",
                  Limits{0, 0, 3.0, FailureRouting::human_review},
                  {0, 0, 1.0},
                  {},
                  "periodCost"},
        LimitCase{"day_cost_fits",
                  Limits{0, 0, 5.0, FailureRouting::human_review},
                  {0, 0, 1.0},
                  {},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string{info.param.name}; });

TEST_F(Runner, AConfigurationThatCannotRunIsRecordedWithoutACall) {
    struct Case {
        const char* name;
        std::function<void(RunRequest&)> change;
    };
    const std::vector<Case> cases{
        {"provider gone", [](RunRequest& r) { r.provider.reset(); }},
        {"provider inactive", [](RunRequest& r) { r.provider->active = false; }},
        {"model disabled", [](RunRequest& r) { r.provider->models[0].enabled = false; }},
        {"no key", [](RunRequest& r) { r.api_key.reset(); }},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        // A fresh copy for each case, so that one change does not carry over into the next.
        RunRequest request = m_request;
        given.change(request);
        m_recorded.clear();
        // The script is empty, so any call to the provider fails the test by itself.
        const ScriptedAdapter adapter({});
        const RunOutcome outcome = run_agent(&adapter, request, ports());
        EXPECT_EQ(adapter.calls(), 0U);
        EXPECT_EQ(outcome.status, RunStatus::error);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(m_recorded.size(), 1U);
    }
}

// ------------------------------------------------------------------------------------------------

TEST(OutputSchema, DefinitionsOutsideTheSupportedFormAreRefused) {
    // Each definition breaks one rule and is otherwise in the accepted form, so a missed refusal
    // points to that rule.
    const std::vector<std::pair<const char*, std::string>> refused{
        {"not an object", R"("object")"},
        {"type array",
         R"({"type":"array","properties":{"a":{"type":"string"}},"additionalProperties":false})"},
        {"no properties", R"({"type":"object","additionalProperties":false})"},
        {"unknown type",
         R"({"type":"object","properties":{"a":{"type":"date"}},"additionalProperties":false})"},
        {"extra keyword in a property",
         R"({"type":"object","properties":{"a":{"type":"string","items":{}}},"additionalProperties":false})"},
        {"required not a property",
         R"({"type":"object","properties":{"a":{"type":"string"}},"required":["b"],"additionalProperties":false})"},
        {"additional properties allowed",
         R"({"type":"object","properties":{"a":{"type":"string"}},"additionalProperties":true})"},
        {"additional properties absent",
         R"({"type":"object","properties":{"a":{"type":"string"}}})"},
        {"unknown keyword",
         R"({"type":"object","properties":{"a":{"type":"string"}},"additionalProperties":false,"$ref":"x"})"},
    };
    for (const auto& [name, text] : refused) {
        EXPECT_TRUE(schema_definition_error(json::parse(text))) << name;
    }
    // The counterpart: a check that refused everything would pass the loop above but fail here.
    EXPECT_FALSE(schema_definition_error(k_schema));
}

TEST(OutputSchema, AnswersAreCheckedForTypesRequiredAndUndeclaredFields) {
    // One property for each supported type, with only "s" required, so a case can leave out the
    // fields it is not about.
    const json all_types = json::parse(R"({"type":"object","properties":{
        "s":{"type":"string"},"n":{"type":"number"},"i":{"type":"integer"},"b":{"type":"boolean"},
        "o":{"type":"object"},"a":{"type":"array"},"z":{"type":"null"}},
        "required":["s"],"additionalProperties":false})");
    // The flag tells whether the answer is valid. A whole number passes as "number", and 4.0
    // passes as "integer" while 4.5 does not. Text "true" is no boolean, 0 is no null, and an
    // array is refused both as a property of type object and as the whole answer.
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"s":"x","n":1.5,"i":2,"b":true,"o":{},"a":[],"z":null})", true},
        {R"({"s":"x","n":3,"i":4.0})", true},
        {R"({"s":"x","i":4.5})", false},
        {R"({"s":1})", false},
        {R"({"s":"x","b":"true"})", false},
        {R"({"s":"x","o":[]})", false},
        {R"({"s":"x","z":0})", false},
        {R"({"n":1})", false},
        {R"({"s":"x","extra":1})", false},
        {R"(["s"])", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(!answer_error(all_types, json::parse(text)), valid) << text;
    }
}

}  // namespace
}  // namespace integrations::ai
