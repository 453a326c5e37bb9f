#include <chrono>
#include <string>
#include <thread>

#include "db/clock.h"
#include "server_fixture.h"

// The development server runs service steps on its own connectors through its worker.
namespace devserver::testing {
namespace {

using nlohmann::json;

// "Eco" of Demo: its one published version sends `total` to dev.echo and takes it back into
// `eco`.
class DevConnectors : public ServerTest {
  protected:
    void SetUp() override {
        Options options = test_options();
        options.clock = [clock = m_clock] { return clock->now(); };
        options.worker_poll = std::chrono::milliseconds{20};
        m_server = std::make_unique<RunningServer>(options);
        const json form = json::parse(R"({"fields": [
            {"id": "total", "type": "number", "label": "Total"},
            {"id": "eco", "type": "number", "label": "Eco"}], "groups": []})");
        const json flow{{"elements",
                         {{{"id", "inicio"}, {"type", "startEvent"}},
                          {{"id", "servico"},
                           {"type", "serviceTask"},
                           {"name", "Eco"},
                           {"config",
                            {{"connectorId", "dev"},
                             {"operationId", "dev.echo"},
                             {"inputMapping", {{"valor", "total"}}},
                             {"outputMapping", {{"eco", "valor"}}}}}},
                          {{"id", "fim"}, {"type", "endEvent"}}}},
                        {"connections",
                         {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "servico"}},
                          {{"id", "c2"}, {"sourceId", "servico"}, {"targetId", "fim"}}}}};
        const std::string now = db::time_text(this->now());
        m_server->server().database().write([&](db::Connection& connection) {
            connection
                .prepare(
                    "INSERT INTO applications (id, organization_id, name, code, status,"
                    " version_selection, created_at, updated_at)"
                    " VALUES ('app-eco', 'org-demo', 'Eco', 'eco', 'published', 'default', ?1,"
                    " ?1)")
                .bind(now)
                .run();
            connection
                .prepare(
                    "INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, published_at, form_json, flow_json)"
                    " VALUES ('ver-eco', 'app-eco', 'org-demo', 1, 'published', 1, ?1, ?1, ?2,"
                    " ?3)")
                .bind(now, form.dump(), flow.dump())
                .run();
            connection
                .prepare(
                    "INSERT INTO version_audiences (version_id, position, type)"
                    " VALUES ('ver-eco', 0, 'all')")
                .run();
        });
    }

    json stored(const std::string& request_id) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query =
                connection.prepare("SELECT status, data_json FROM requests WHERE id = ?1");
            query.bind(request_id);
            query.step();
            return json{{"status", query.text("status")},
                        {"data", json::parse(query.text("data_json"))}};
        });
    }
};

TEST_F(DevConnectors, TheWorkerRunsAServiceStepOnDevEcho) {
    const httplib::Result created =
        post("/api/requests", json{{"appId", "app-eco"}, {"data", {{"total", 120}}}}.dump(),
             sign_in("diego.solicitante"), {{"Idempotency-Key", "k-eco"}});
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string id = data_of(created)["id"];

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    while (stored(id)["status"] == "running" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    const json request = stored(id);
    EXPECT_EQ(request["status"], "completed");
    EXPECT_EQ(request["data"].value("eco", json()), 120);
}

}  // namespace
}  // namespace devserver::testing
