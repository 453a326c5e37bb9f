/*
 * Runs service steps end to end on the development server: requests are opened over HTTP, the
 * server's own worker runs the jobs, and the tests read the outcome straight from the database.
 * SetUp publishes one application for each connector and signs the requester in before a test
 * starts. Since the worker runs on its own, the tests poll with wait_while and check the state
 * afterwards, rather than running the jobs themselves.
 */
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "db/clock.h"
#include "server_fixture.h"

// The development server runs service steps on its own connectors through its worker.
namespace devserver::testing {
namespace {

using nlohmann::json;

// s → a service step on `connector` (its `total` as `valor`, back into `eco`) → e.
json service_flow(const std::string& connector) {
    // The mappings make a round trip: `total` goes in as `valor`, and the connector's `valor`
    // comes back as `eco`. With total 120, an eco of 120 shows that both mappings and the
    // connector worked.
    return json{{"elements",
                 {{{"id", "inicio"}, {"type", "startEvent"}},
                  {{"id", "servico"},
                   {"type", "serviceTask"},
                   {"name", "Serviço"},
                   {"config",
                    {{"connectorId", "dev"},
                     {"operationId", connector},
                     {"inputMapping", {{"valor", "total"}}},
                     {"outputMapping", {{"eco", "valor"}}}}}},
                  {{"id", "fim"}, {"type", "endEvent"}}}},
                {"connections",
                 {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "servico"}},
                  {{"id", "c2"}, {"sourceId", "servico"}, {"targetId", "fim"}}}}};
}

// Two applications of Demo with one published version each: "eco" on dev.echo and "lento" on
// dev.slow (two seconds).
class DevConnectors : public ServerTest {
  protected:
    void SetUp() override {
        Options options = test_options();
        // The server's time comes from the fixture's clock; wait_while uses the real steady clock,
        // since it waits for work that takes real time.
        options.clock = [clock = m_clock] { return clock->now(); };
        // A short poll, so a queued job is picked up soon and the tests do not spend their time
        // waiting.
        options.worker_poll = std::chrono::milliseconds{20};
        m_server = std::make_unique<RunningServer>(options);
        const json form = json::parse(R"({"fields": [
            {"id": "total", "type": "number", "label": "Total"},
            {"id": "eco", "type": "number", "label": "Eco"}], "groups": []})");
        const std::string now = db::time_text(this->now());
        m_server->server().database().write([&](db::Connection& connection) {
            // The code doubles as name and builds the ids: "eco" gives app-eco and ver-eco, which
            // the tests use when they open requests.
            for (const auto& [code, connector] :
                 {std::pair{"eco", "dev.echo"}, std::pair{"lento", "dev.slow"}}) {
                const std::string application = std::string{"app-"} + code;
                const std::string version = std::string{"ver-"} + code;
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
                    .bind(version, application, now, form.dump(), service_flow(connector).dump())
                    .run();
                // Gives the version an audience of type 'all', so the requester needs no entry of
                // his own.
                connection
                    .prepare(
                        "INSERT INTO version_audiences (version_id, position, type)"
                        " VALUES (?1, 0, 'all')")
                    .bind(version)
                    .run();
            }
        });
        m_diego = sign_in("diego.solicitante");
    }

    // Opens a request with total 120 and returns its id, or an empty string when the server does
    // not answer 201. The key differs between the requests of a test, so that one is not taken for
    // a repeat of another.
    std::string open(const std::string& application, const std::string& key) const {
        const httplib::Result created =
            post("/api/requests", json{{"appId", application}, {"data", {{"total", 120}}}}.dump(),
                 m_diego, {{"Idempotency-Key", key}});
        EXPECT_EQ(created->status, 201) << created->body;
        return created->status == 201 ? data_of(created)["id"].get<std::string>() : "";
    }

    // Reads status and data of a request that must exist, since the row is read without looking at
    // what step() returned.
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

    // Gives an empty string while the request has no job, which no status check mistakes for
    // "queued" or "running".
    std::string job_status(const std::string& request_id) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query =
                connection.prepare("SELECT status FROM jobs WHERE request_id = ?1");
            query.bind(request_id);
            return query.step() ? query.text("status") : std::string{};
        });
    }

    // Waits while the condition holds, at most 20 seconds.
    template <typename Condition>
    static void wait_while(Condition condition) {
        // On timeout the loop simply ends, so a caller has to check the state it waited for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
    }

    std::string m_diego;
};

TEST_F(DevConnectors, TheWorkerRunsAServiceStepOnDevEcho) {
    const std::string id = open("app-eco", "k-eco");
    // Stops at whatever status follows "running", so a failed request is reported at once instead
    // of after the time limit.
    wait_while([&] { return stored(id)["status"] == "running"; });
    const json request = stored(id);
    EXPECT_EQ(request["status"], "completed");
    EXPECT_EQ(request["data"].value("eco", json()), 120);
}

// dev.slow sleeps outside any transaction: another request opens while it runs.
TEST_F(DevConnectors, ASlowConnectorDoesNotHoldTheDatabase) {
    const std::string slow = open("app-lento", "k-lento");
    wait_while([&] { return job_status(slow) == "queued"; });
    // The rest proves something only while the connector is at work, so a job in another state
    // stops the test here.
    ASSERT_EQ(job_status(slow), "running");

    EXPECT_FALSE(open("app-eco", "k-eco").empty());
    // Still running after the other request was answered: had that request needed to wait for the
    // connector, the job would be over by now.
    EXPECT_EQ(job_status(slow), "running") << "the other request waited for the slow connector";

    // Lets the slow request finish as well, to show that the step's result is stored after the
    // sleep.
    wait_while([&] { return stored(slow)["status"] == "running"; });
    EXPECT_EQ(stored(slow)["status"], "completed");
    EXPECT_EQ(stored(slow)["data"].value("eco", json()), 120);
}

}  // namespace
}  // namespace devserver::testing
