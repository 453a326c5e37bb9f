#include <chrono>
#include <string>
#include <thread>

#include "db/clock.h"
#include "server_fixture.h"

// A published flow's agent step, run by the server's worker with its own adapters against the
// sandbox's stand-in of the supplier.
namespace devserver::testing {
namespace {

using nlohmann::json;

// inicio → agente (titulo as `chamado`, its `categoria` back into `categoria`) → fim, and the
// step's error connection → fim_erro.
json agent_flow(const std::string& agent_id) {
    return json{{"elements",
                 {{{"id", "inicio"}, {"type", "startEvent"}},
                  {{"id", "agente"},
                   {"type", "agent"},
                   {"name", "Classificar"},
                   {"config",
                    {{"agentId", agent_id},
                     {"inputMapping", {{"chamado", "titulo"}}},
                     {"outputMapping", {{"categoria", "categoria"}}},
                     {"errorConnectionId", "c3"}}}},
                  {{"id", "fim"}, {"type", "endEvent"}},
                  {{"id", "fim_erro"}, {"type", "endEvent"}}}},
                {"connections",
                 {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "agente"}},
                  {{"id", "c2"}, {"sourceId", "agente"}, {"targetId", "fim"}},
                  {{"id", "c3"}, {"sourceId", "agente"}, {"targetId", "fim_erro"}}}}};
}

class AgentFlow : public ServerTest {
  protected:
    void SetUp() override {
        Options options = test_options();
        options.clock = [clock = m_clock] { return clock->now(); };
        options.worker_poll = std::chrono::milliseconds{20};
        m_server = std::make_unique<RunningServer>(options);
        m_ana = sign_in("ana.admin");
        const httplib::Result provider =
            post("/api/ai/providers",
                 json{{"provider", "openai"},
                      {"name", "Sandbox"},
                      {"secret", "sandbox-openai-demo-key"},
                      {"models", {{{"id", "gpt-a"}, {"enabled", true}, {"inputPricePer1k", 1}}}}}
                     .dump(),
                 m_ana);
        ASSERT_EQ(provider->status, 201) << provider->body;
        m_provider = data_of(provider)["id"];
    }

    std::string agent(const std::string& instructions, const std::string& then) const {
        const httplib::Result created =
            post("/api/agents",
                 json{{"name", "Classificador"},
                      {"instructions", instructions},
                      {"providerId", m_provider},
                      {"model", "gpt-a"},
                      {"inputs", {{{"name", "chamado"}, {"type", "text"}}}},
                      {"outputSchema",
                       {{"type", "object"},
                        {"properties", {{"categoria", {{"type", "string"}}}}},
                        {"required", {"categoria"}},
                        {"additionalProperties", false}}},
                      {"onFailure", {{"retries", 0}, {"then", then}}}}
                     .dump(),
                 m_ana);
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created)["id"];
    }

    // Publishes a one-version application on the flow and opens a request on it.
    std::string open(const std::string& code, const json& flow) const {
        const json form = json::parse(R"({"fields": [
            {"id": "titulo", "type": "text", "label": "Título"},
            {"id": "categoria", "type": "text", "label": "Categoria"}], "groups": []})");
        const std::string now = db::time_text(this->now());
        const std::string application = "app-" + code;
        const std::string version = "ver-" + code;
        m_server->server().database().write([&](db::Connection& connection) {
            connection
                .prepare(
                    "INSERT INTO applications (id, organization_id, name, code, status,"
                    " version_selection, created_at, updated_at)"
                    " VALUES (?1, 'org-demo', ?2, ?2, 'published', 'default', ?3, ?3)")
                .bind(application, code, now)
                .run();
            connection
                .prepare(
                    "INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, published_at, form_json, flow_json)"
                    " VALUES (?1, ?2, 'org-demo', 1, 'published', 1, ?3, ?3, ?4, ?5)")
                .bind(version, application, now, form.dump(), flow.dump())
                .run();
            connection
                .prepare(
                    "INSERT INTO version_audiences (version_id, position, type)"
                    " VALUES (?1, 0, 'all')")
                .bind(version)
                .run();
        });
        const httplib::Result created =
            post("/api/requests",
                 json{{"appId", application}, {"data", {{"titulo", "Impressora parada"}}}}.dump(),
                 m_ana, {{"Idempotency-Key", "abrir-" + code}});
        EXPECT_EQ(created->status, 201) << created->body;
        return created->status == 201 ? data_of(created)["id"].get<std::string>() : "";
    }

    json settled(const std::string& request_id) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        json request;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            request = m_server->server().database().read([&](db::Connection& connection) {
                db::Statement query =
                    connection.prepare("SELECT status, data_json FROM requests WHERE id = ?1");
                query.bind(request_id);
                query.step();
                return json{{"status", query.text("status")},
                            {"data", json::parse(query.text("data_json"))}};
            });
        } while (request["status"] == "running" && std::chrono::steady_clock::now() < deadline);
        return request;
    }

    std::string m_ana;
    std::string m_provider;
};

TEST_F(AgentFlow, TheValidatedAnswerIsMappedIntoTheRequest) {
    const std::string id = open("ia", agent_flow(agent("Classifique o chamado.", "fail")));
    const json request = settled(id);
    EXPECT_EQ(request["status"], "completed");
    EXPECT_EQ(request["data"].value("categoria", json()), "simulado");

    const json runs = data_of(get("/api/agent-executions?requestId=" + id, m_ana));
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0]["status"], "success");
    EXPECT_GT(runs[0]["usage"]["inputTokens"].get<int>(), 0);
}

TEST_F(AgentFlow, AFailedRunFollowsItsRouting) {
    struct Case {
        const char* code;
        const char* then;
        const char* status;
    };
    for (const Case& given :
         {Case{"erro", "error_path", "completed"}, Case{"falha", "fail", "failed"}}) {
        SCOPED_TRACE(given.then);
        const std::string id =
            open(given.code, agent_flow(agent("Classifique. [[sandbox:invalid]]", given.then)));
        const json request = settled(id);
        EXPECT_EQ(request["status"], given.status);
        EXPECT_FALSE(request["data"].contains("categoria")) << request.dump();
        const json runs = data_of(get("/api/agent-executions?requestId=" + id, m_ana));
        ASSERT_EQ(runs.size(), 1U);
        EXPECT_EQ(runs[0]["status"], "invalid");
    }
}

}  // namespace
}  // namespace devserver::testing
