// AI providers, agents, their runs and usage, through the server's routes; the agent step's job
// with a scripted adapter over the server's own database.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/model.h"
#include "integrations/ai/agent_steps.h"
#include "secret_table.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
namespace ai = integrations::ai;

constexpr std::string_view k_key = "sk-fornecedor-chave-secreta-9f8e7d";

json provider_body(const std::string& name, std::string_view key = k_key) {
    json body{{"provider", "openai"},
              {"name", name},
              {"models",
               {{{"id", "gpt-a"},
                 {"label", "Modelo A"},
                 {"enabled", true},
                 {"inputPricePer1k", 0.5},
                 {"outputPricePer1k", 2.0}},
                {{"id", "gpt-off"}, {"label", ""}, {"enabled", false}}}},
              {"active", true}};
    if (!key.empty()) {
        body["secret"] = key;
    }
    return body;
}

const json k_schema = json::parse(R"({"type":"object","properties":{"categoria":{"type":"string"}},
    "required":["categoria"],"additionalProperties":false})");

json agent_body(const std::string& provider_id) {
    return json{{"name", "Classificador de chamados"},
                {"instructions", "Classifique o chamado."},
                {"providerId", provider_id},
                {"model", "gpt-a"},
                {"inputs", {{{"name", "chamado"}, {"type", "text"}, {"from", "titulo"}}}},
                {"outputSchema", k_schema},
                {"onFailure", {{"retries", 1}, {"then", "error_path"}}},
                {"limits",
                 {{"maxTokensPerRun", 0},
                  {"periodTokens", 0},
                  {"periodCost", 0},
                  {"onExceed", "human_review"}}},
                {"active", true}};
}

class AiAgents : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        m_ana = sign_in("ana.admin");
    }

    json created(const std::string& path, const json& body) const {
        const httplib::Result result = post(path, body.dump(), m_ana);
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result);
    }

    json fields_of(const httplib::Result& result) const {
        return body_of(result)["error"].value("fields", json::object());
    }

    const app::Context& context() const { return m_server->server().context(); }

    std::string m_ana;
};

TEST_F(AiAgents, ProviderBodiesAreCheckedTogether) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases{
        {"blank name and no key",
         [](json& b) {
             b["name"] = "  ";
             b.erase("secret");
         },
         {"name", "secret"}},
        {"no models", [](json& b) { b["models"] = json::array(); }, {"models"}},
        {"blank model id", [](json& b) { b["models"][0]["id"] = " "; }, {"models"}},
        {"ids equal ignoring case and blanks",
         [](json& b) { b["models"][1]["id"] = " GPT-A "; },
         {"models"}},
        {"negative price", [](json& b) { b["models"][0]["outputPricePer1k"] = -1; }, {"models"}},
        {"unknown supplier", [](json& b) { b["provider"] = "outro"; }, {"provider"}},
        {"name too long", [](json& b) { b["name"] = std::string(121, 'a'); }, {"name"}},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        json body = provider_body("Conta");
        given.change(body);
        const httplib::Result result = post("/api/ai/providers", body.dump(), m_ana);
        EXPECT_EQ(result->status, 422) << result->body;
        std::vector<std::string> got;
        const json fields = fields_of(result);
        for (const auto& [key, value] : fields.items()) {
            got.push_back(key);
        }
        EXPECT_EQ(got, given.fields);
    }
    EXPECT_EQ(data_of(get("/api/ai/providers/paginator", m_ana))["total"], 0);
}

TEST_F(AiAgents, AThirdProviderIsRefusedEvenWhenCreatesRace) {
    constexpr int k_racers = 6;
    std::atomic<int> ready = 0;
    std::vector<int> statuses(k_racers, 0);
    std::vector<std::string> codes(k_racers);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_racers; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < k_racers) {
                std::this_thread::yield();
            }
            const httplib::Result result = post(
                "/api/ai/providers", provider_body("Conta " + std::to_string(i)).dump(), m_ana);
            statuses[i] = result ? result->status : 0;
            codes[i] = result ? error_code_of(result) : "";
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int accepted = 0;
    for (int i = 0; i < k_racers; ++i) {
        if (statuses[i] == 201) {
            ++accepted;
        } else {
            EXPECT_EQ(statuses[i], 409);
            EXPECT_EQ(codes[i], "ai_provider_limit");
        }
    }
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(data_of(get("/api/ai/providers/paginator", m_ana))["total"], 2);
}

TEST_F(AiAgents, TheKeyIsWriteOnlyInAnswersRowsAndLogs) {
    const CapturedLog log;
    // Under an idempotency key, whose stored answer and fingerprint must not hold the key either.
    const httplib::Result first = post("/api/ai/providers", provider_body("Conta principal").dump(),
                                       m_ana, {{"Idempotency-Key", "provedor-1"}});
    ASSERT_EQ(first->status, 201) << first->body;
    const json provider = data_of(first);
    EXPECT_EQ(provider["hasSecret"], true);
    EXPECT_EQ(provider["provider"], "openai");
    const std::string id = provider["id"];

    // An edit without a key keeps the stored one; the supplier cannot change.
    json edit = provider_body("Conta renomeada", "");
    const httplib::Result edited = put("/api/ai/providers/" + id, edit.dump(), m_ana);
    ASSERT_EQ(edited->status, 200) << edited->body;
    EXPECT_EQ(data_of(edited)["hasSecret"], true);
    EXPECT_EQ(data_of(edited)["name"], "Conta renomeada");
    edit["provider"] = "anthropic";
    const httplib::Result moved = put("/api/ai/providers/" + id, edit.dump(), m_ana);
    EXPECT_EQ(moved->status, 422);
    EXPECT_TRUE(fields_of(moved).contains("provider"));

    const httplib::Result tested =
        post("/api/ai/providers/" + id + "/test", json{{"model", "gpt-a"}}.dump(), m_ana);
    ASSERT_EQ(tested->status, 200) << tested->body;
    EXPECT_EQ(data_of(tested)["model"], "gpt-a");
    EXPECT_EQ(data_of(tested)["usage"]["costEstimated"], true);

    const SecretTable secrets({std::string{k_key}});
    for (const httplib::Result* answer : {&edited, &tested}) {
        EXPECT_TRUE(secrets.absent_from_text((*answer)->body));
    }
    EXPECT_TRUE(secrets.absent_from_text(get("/api/ai/providers", m_ana)->body));
    // The search looks at the name and the supplier.
    EXPECT_EQ(data_of(get("/api/ai/providers?q=OPENAI", m_ana)).size(), 1U);
    EXPECT_EQ(data_of(get("/api/ai/providers?q=renomeada", m_ana)).size(), 1U);
    EXPECT_TRUE(data_of(get("/api/ai/providers?q=anthropic", m_ana)).empty());
    EXPECT_TRUE(m_server->server().database().read(
        [&](db::Connection& connection) { return secrets.absent_from_rows(connection); }));
    EXPECT_TRUE(secrets.absent_from_lines(log.lines()));

    // Only administrators, and only of the provider's own organisation.
    EXPECT_EQ(get("/api/ai/providers", sign_in("bruno.modelador"))->status, 403);
    EXPECT_EQ(put("/api/ai/providers/" + id, edit.dump(), sign_in("joana.segunda"))->status, 404);
}

TEST_F(AiAgents, AgentsAreCheckedAgainstTheirProviderAndSavedByRevision) {
    const std::string provider = created("/api/ai/providers", provider_body("Conta"))["id"];
    const json agent = created("/api/agents", agent_body(provider));
    const std::string path = "/api/agents/" + agent["id"].get<std::string>();
    EXPECT_EQ(agent["revision"], 1);
    EXPECT_EQ(agent["slug"], "classificador-de-chamados");
    EXPECT_EQ(agent["provider"]["name"], "Conta");
    EXPECT_EQ(agent["outputSchema"], k_schema);

    json body = agent_body(provider);
    body["revision"] = 1;
    const httplib::Result saved = put(path, body.dump(), m_ana);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(data_of(saved)["revision"], 2);
    const httplib::Result stale = put(path, body.dump(), m_ana);
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(error_code_of(stale), "revision_conflict");
    body.erase("revision");
    EXPECT_EQ(data_of(put(path, body.dump(), m_ana))["revision"], 3);

    // A second agent of the same name gets a slug of its own.
    EXPECT_EQ(created("/api/agents", agent_body(provider))["slug"], "classificador-de-chamados-2");

    struct Case {
        const char* name;
        std::function<void(json&)> change;
        int status;
        std::string field;
    };
    const std::vector<Case> cases{
        {"disabled model", [](json& b) { b["model"] = "gpt-off"; }, 422, "model"},
        {"unknown model", [](json& b) { b["model"] = "gpt-z"; }, 422, "model"},
        {"unknown provider", [](json& b) { b["providerId"] = "aip-nenhum"; }, 409, "providerId"},
        {"duplicate input",
         [](json& b) {
             b["inputs"].push_back({{"name", " chamado "}, {"type", "text"}});
         },
         422, "inputs"},
        {"schema without inputs", [](json& b) { b["inputs"] = json::array(); }, 422, "inputs"},
        {"schema with a nested keyword",
         [](json& b) { b["outputSchema"]["properties"]["categoria"]["enum"] = {"a"}; }, 422,
         "outputSchema"},
        {"retries above ten", [](json& b) { b["onFailure"]["retries"] = 11; }, 422,
         "onFailure.retries"},
        {"unknown routing", [](json& b) { b["onFailure"]["then"] = "ignorar"; }, 422,
         "onFailure.then"},
        {"negative cap", [](json& b) { b["limits"]["periodCost"] = -1; }, 422, "limits"},
        {"long instructions", [](json& b) { b["instructions"] = std::string(8001, 'x'); }, 422,
         "instructions"},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        json changed = agent_body(provider);
        given.change(changed);
        const httplib::Result result = post("/api/agents", changed.dump(), m_ana);
        EXPECT_EQ(result->status, given.status) << result->body;
        EXPECT_TRUE(fields_of(result).contains(given.field)) << result->body;
    }

    // Modellers read the options and one agent; they do not write.
    const std::string bruno = sign_in("bruno.modelador");
    const json options = data_of(get("/api/agents/options", bruno));
    ASSERT_EQ(options.size(), 2U);
    EXPECT_EQ(options[0].size(), 2U);
    EXPECT_EQ(get(path, bruno)->status, 200);
    EXPECT_EQ(post("/api/agents", agent_body(provider).dump(), bruno)->status, 403);
    EXPECT_EQ(get(path, sign_in("joana.segunda"))->status, 404);
}

// Answers from a script; the same answer again once it runs out.
class ScriptedAdapter : public ai::Adapter {
  public:
    explicit ScriptedAdapter(std::vector<ai::Completion> script) : m_script(std::move(script)) {}
    ai::Completion complete(const ai::CompletionRequest&) const override {
        const std::size_t index = std::min(m_calls++, m_script.size() - 1);
        return m_script[index];
    }
    std::size_t calls() const { return m_calls; }

  private:
    std::vector<ai::Completion> m_script;
    mutable std::size_t m_calls = 0;
};

ai::Completion json_answer(json value) {
    ai::Completion completion;
    completion.text = value.dump();
    completion.json = std::move(value);
    completion.usage = ai::Usage{400, 100};
    return completion;
}

class AgentStep : public AiAgents {
  protected:
    void SetUp() override {
        AiAgents::SetUp();
        m_provider = created("/api/ai/providers", provider_body("Conta"))["id"];
        m_agent = created("/api/agents", agent_body(m_provider))["id"];
    }

    engine::JobOutcome run_step(const ScriptedAdapter& adapter, const std::string& agent_id) {
        return run_step_with(
            [&adapter](std::string_view) -> std::unique_ptr<ai::Adapter> {
                // The runner owns what the factory gives; this forwards to the test's adapter.
                struct Forward : ai::Adapter {
                    const ai::Adapter* to;
                    explicit Forward(const ai::Adapter* target) : to(target) {}
                    ai::Completion complete(const ai::CompletionRequest& r) const override {
                        return to->complete(r);
                    }
                };
                return std::make_unique<Forward>(&adapter);
            },
            agent_id);
    }

    // With the server's own adapters, aimed at the sandbox's stand-ins.
    engine::JobOutcome run_step_on_sandbox(const std::string& agent_id) {
        return run_step_with(
            [this](std::string_view supplier) {
                return ai::adapter_for(supplier, context().outbound, context().sandbox_origin);
            },
            agent_id);
    }

    engine::JobOutcome run_step_with(ai::AdapterFactory adapters, const std::string& agent_id) {
        const ai::AgentRunService runs(ai::Services{m_server->server().database(),
                                                    [this] { return now(); }, context().vault,
                                                    std::move(adapters)});
        engine::Job job;
        job.kind = "agent";
        job.request_id = "req-teste";
        job.attempts = 1;
        job.payload = {{"organizationId", "org-demo"},
                       {"requestNumber", "2027-000001"},
                       {"config", {{"agentId", agent_id}}},
                       {"inputs", {{"chamado", "Impressora parada"}}}};
        return ai::run_agent_step(runs, job);
    }

    json executions(const std::string& query = "") const {
        return data_of(get("/api/agent-executions" + query, m_ana));
    }

    std::string m_provider;
    std::string m_agent;
};

TEST_F(AgentStep, AValidRunReturnsItsOutputAndIsListedWithUsage) {
    const ScriptedAdapter adapter({json_answer({{"categoria", "hardware"}})});
    const engine::JobOutcome outcome = run_step(adapter, m_agent);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(outcome.result, (json{{"categoria", "hardware"}}));

    const json list = executions("?agentId=" + m_agent);
    ASSERT_EQ(list.size(), 1U);
    const json& run = list[0];
    EXPECT_EQ(run["status"], "success");
    EXPECT_EQ(run["valid"], true);
    EXPECT_EQ(run["output"], outcome.result);
    EXPECT_EQ(run["requestId"], "req-teste");
    EXPECT_EQ(run["request"]["number"], "2027-000001");
    EXPECT_EQ(run["agentRevision"], 1);
    EXPECT_EQ(run["configSnapshot"]["model"], "gpt-a");
    EXPECT_FALSE(run.contains("taskId"));
    // 400 / 1000 × 0.5 + 100 / 1000 × 2.0
    EXPECT_DOUBLE_EQ(run["usage"]["cost"].get<double>(), 0.4);
    EXPECT_EQ(data_of(get("/api/agent-executions/" + run["id"].get<std::string>(), m_ana))["id"],
              run["id"]);

    const json usage = data_of(get("/api/ai/usage?groupBy=agent&agentId=" + m_agent, m_ana));
    ASSERT_EQ(usage["rows"].size(), 1U);
    EXPECT_EQ(usage["rows"][0]["key"], m_agent);
    EXPECT_EQ(usage["rows"][0]["executions"], 1);
    EXPECT_EQ(usage["rows"][0]["inputTokens"], 400);
    EXPECT_EQ(usage["limits"]["period"], "day");
    EXPECT_EQ(usage["limits"]["used"]["tokens"], 500);
    // "to" is exclusive: a window that ends today leaves today's run out.
    const std::string today = db::time_text(now()).substr(0, 10);
    EXPECT_TRUE(data_of(get("/api/ai/usage?groupBy=agent&to=" + today, m_ana))["rows"].empty());

    // Newest first, also within the same second.
    const ScriptedAdapter second({json_answer({{"categoria", "rede"}})});
    ASSERT_TRUE(run_step(second, m_agent).succeeded);
    const json both = executions();
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0]["output"]["categoria"], "rede");
}

TEST_F(AgentStep, FailuresAreRetriedThenRoutedAndNeverMapped) {
    const ScriptedAdapter adapter({json_answer({{"categoria", 3}})});
    const engine::JobOutcome outcome = run_step(adapter, m_agent);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.retryable);
    EXPECT_EQ(outcome.route, engine::FailureRoute::error_path);
    EXPECT_EQ(adapter.calls(), 2U);  // one retry
    const json list = executions("?status=invalid");
    ASSERT_EQ(list.size(), 2U);
    for (const json& run : list) {
        EXPECT_FALSE(run.contains("output"));
        EXPECT_EQ(run["valid"], false);
    }
    EXPECT_EQ(get("/api/agent-executions?status=desconhecido", m_ana)->status, 422);
}

TEST_F(AgentStep, ACapThatWouldBeExceededRoutesWithoutCallingTheProvider) {
    json body = agent_body(m_provider);
    body["limits"]["maxTokensPerRun"] = 100;
    ASSERT_EQ(put("/api/agents/" + m_agent, body.dump(), m_ana)->status, 200);

    const ScriptedAdapter adapter({json_answer({{"categoria", "rede"}})});
    const engine::JobOutcome outcome = run_step(adapter, m_agent);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.route, engine::FailureRoute::review);
    EXPECT_EQ(adapter.calls(), 0U);
    const json list = executions();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["status"], "limit_exceeded");
    EXPECT_EQ(list[0]["limit"], "maxTokensPerRun");
    EXPECT_EQ(list[0]["agentRevision"], 2);
}

TEST_F(AgentStep, DevelopmentConnectorsAndMissingAgents) {
    const ScriptedAdapter adapter({json_answer({{"categoria", "rede"}})});
    const engine::JobOutcome echoed = run_step(adapter, "dev.echo");
    EXPECT_TRUE(echoed.succeeded);
    EXPECT_EQ(echoed.result, (json{{"chamado", "Impressora parada"}}));

    const engine::JobOutcome missing = run_step(adapter, "agt-nenhum");
    EXPECT_FALSE(missing.succeeded);
    EXPECT_FALSE(missing.retryable);

    json body = agent_body(m_provider);
    body["active"] = false;
    ASSERT_EQ(put("/api/agents/" + m_agent, body.dump(), m_ana)->status, 200);
    EXPECT_FALSE(run_step(adapter, m_agent).succeeded);
    EXPECT_EQ(adapter.calls(), 0U);
    EXPECT_TRUE(executions().empty());
}

TEST_F(AgentStep, RunsAgainstTheSandboxStandInAndARefusedKeyIsNotRetried) {
    const CapturedLog log;
    const std::string wrong_key = "chave-errada-do-fornecedor-123";
    const httplib::Result keyed =
        put("/api/ai/providers/" + m_provider,
            provider_body("Conta", "sandbox-openai-demo-key").dump(), m_ana);
    ASSERT_EQ(keyed->status, 200) << keyed->body;

    const engine::JobOutcome outcome = run_step_on_sandbox(m_agent);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(outcome.result, (json{{"categoria", "simulado"}}));
    const json tested = data_of(post("/api/ai/providers/" + m_provider + "/test", "", m_ana));
    EXPECT_EQ(tested["success"], true) << tested.dump();
    EXPECT_EQ(tested["model"], "gpt-a");
    EXPECT_GT(tested["usage"]["inputTokens"].get<int>(), 0);

    ASSERT_EQ(
        put("/api/ai/providers/" + m_provider, provider_body("Conta", wrong_key).dump(), m_ana)
            ->status,
        200);
    const engine::JobOutcome refused = run_step_on_sandbox(m_agent);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.route, engine::FailureRoute::error_path);
    const json failed = executions("?status=error");
    EXPECT_EQ(failed.size(), 1U);  // retries 1, but a refused key is not tried again
    const json failed_test = data_of(post("/api/ai/providers/" + m_provider + "/test", "", m_ana));
    EXPECT_EQ(failed_test["success"], false);
    EXPECT_TRUE(failed_test.contains("error"));

    const SecretTable secrets({wrong_key, "sandbox-openai-demo-key"});
    EXPECT_TRUE(secrets.absent_from(executions()));
    EXPECT_TRUE(secrets.absent_from(failed_test));
    EXPECT_TRUE(m_server->server().database().read(
        [&](db::Connection& connection) { return secrets.absent_from_rows(connection); }));
    EXPECT_TRUE(secrets.absent_from_lines(log.lines()));
}

}  // namespace
}  // namespace devserver::testing
