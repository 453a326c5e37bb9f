// Calls of connector operations: what is refused before anything is sent, writes whose outcome
// is unknown, OAuth tokens, and service steps of published flows.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "connectors_fixture.h"
#include "db/clock.h"
#include "engine/model.h"
#include "integrations/connectors/service_steps.h"
#include "integrations/outbound/client.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Builds the outputs list of a verification operation: one boolean output read at the given JSON
// path. The output's name varies between the tests on purpose; the outcome expected of a
// verification follows the boolean's value, whatever its name is.
json found_output(const char* name = "exists", const char* path = "$.json.exists") {
    return json::array({{{"name", name}, {"type", "boolean"}, {"jsonPath", path}}});
}

// A secret belongs to one environment and to the auth type it was saved for. The second argument
// of connector_body sets the type of homolog, the third that of production, so the edit below
// changes homolog from bearer to apiKey and leaves production as it was.
TEST_F(ConnectorsTest, ChangingTheAuthTypeClearsTheCredentialAndNothingIsSentWithout) {
    const json connector = create_connector(connector_body("Troca", "bearer", "bearer"));
    const std::string id = connector["id"];
    // Both environments get a secret first, so a missing one after the edit can only be the edit's
    // doing.
    ASSERT_EQ(put_secret(id, "homolog", {{"token", "token-de-homologacao"}})->status, 200);
    ASSERT_EQ(put_secret(id, "production", {{"token", "token-de-producao-1"}})->status, 200);
    const std::string operation =
        create_operation(id, json{{"name", "Eco"}, {"path", "/echo"}})["id"];

    json edited = connector_body("Troca", "apiKey", "bearer");
    const httplib::Result updated = put("/api/connectors/" + id, edited.dump(), m_ana);
    ASSERT_EQ(updated->status, 200) << updated->body;
    const json environments = data_of(updated)["environments"];
    EXPECT_EQ(environments["homolog"]["auth"]["hasSecret"], false);
    EXPECT_EQ(environments["production"]["auth"]["hasSecret"], true) << "its type did not change";

    // The refusal comes as a 409 answer, not as an execution with status "error", and the zero
    // count shows that the call stopped before the network.
    const httplib::Result refused = run_test(operation, "homolog");
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(error_code_of(refused), "credential_missing");
    EXPECT_EQ(sandbox_calls("/sandbox/"), 0U);

    const httplib::Result sent = run_test(operation, "production");
    ASSERT_EQ(sent->status, 200) << sent->body;
    EXPECT_EQ(data_of(sent)["status"], "success");
    // A total of one also covers the earlier homolog run: had it reached the echo, this would be
    // two.
    EXPECT_EQ(sandbox_calls("/sandbox/echo"), 1U);
}

TEST_F(ConnectorsTest, AWriteIsNeverTestedInProductionAndAnInactiveConnectorNotAtAll) {
    const std::string id = create_connector(connector_body("Escrita"))["id"];
    // The check has to exist before the write, because the write refers to it by id in
    // verifyOperationId.
    const std::string check =
        create_operation(id, json{{"name", "Ver"},
                                  {"path", "/json"},
                                  {"outputs", found_output("found", "$.exists")}})["id"];
    const std::string write = create_operation(id, json{{"name", "Criar"},
                                                        {"method", "POST"},
                                                        {"path", "/echo"},
                                                        {"verifyOperationId", check}})["id"];

    const httplib::Result refused = run_test(write, "production");
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(error_code_of(refused), "production_write_refused");
    EXPECT_EQ(sandbox_calls("/sandbox/"), 0U);
    // A refused run leaves no trace in the history either: the total stays at 0, unlike calls that
    // were sent and failed.
    EXPECT_EQ(data_of(get("/api/connector-executions/paginator", m_ana))["total"], 0);

    // The same write is accepted in homolog, so the refusal depends on the environment and not on
    // the operation.
    ASSERT_EQ(run_test(write, "homolog")->status, 200);
    EXPECT_EQ(sandbox_calls("/sandbox/echo"), 1U);

    // Deleting makes the connector inactive and does not remove its operations: the check is still
    // found and answers connector_inactive. The check is a GET, so the rule against writes in
    // production cannot be what refuses it.
    ASSERT_EQ(del("/api/connectors/" + id, m_ana)->status, 200);
    const httplib::Result inactive = run_test(check, "production");
    EXPECT_EQ(inactive->status, 409);
    EXPECT_EQ(error_code_of(inactive), "connector_inactive");
    // Zero here covers two things: the inactive connector sent nothing, and the homolog write
    // above, which got its answer, did not trigger its verification.
    EXPECT_EQ(sandbox_calls("/sandbox/json"), 0U);
}

TEST_F(ConnectorsTest, OutsideFailuresAreErrorExecutions) {
    const std::string id = create_connector(connector_body("Falhas"))["id"];
    // Each case reaches the sandbox and fails in its own way. The run itself still answers 200;
    // the failure is inside the execution, as status "error" and a code. This is the opposite of
    // the 409 refusals, where no execution is made.
    const struct {
        const char* what;
        json operation;
        const char* code;
    } cases[] = {
        {"HTTP error", {{"name", "500"}, {"path", "/status/500"}}, "http_error"},
        {"redirect", {{"name", "Redireciona"}, {"path", "/redirect"}}, "redirect_refused"},
        {"output of another type",
         {{"name", "Tipo"},
          {"path", "/json"},
          {"outputs", {{{"name", "id"}, {"type", "integer"}, {"jsonPath", "$.id"}}}}},
         "output_invalid"},
        {"timeout", {{"name", "Lento"}, {"path", "/hang/2000"}, {"timeoutMs", 200}}, "timeout"},
    };
    for (const auto& item : cases) {
        const std::string operation = create_operation(id, item.operation)["id"];
        const httplib::Result answer = run_test(operation, "homolog");
        ASSERT_EQ(answer->status, 200) << item.what << ": " << answer->body;
        EXPECT_EQ(data_of(answer)["status"], "error") << item.what;
        EXPECT_EQ(data_of(answer)["error"]["code"], item.code) << item.what << ": " << answer->body;
    }
    // A successful run on the same connector, with an output taken from a nested path. Only the
    // mapped value comes back in "output", not the whole answer of the endpoint.
    const json mapped = create_operation(
        id,
        json{
            {"name", "Cidade"},
            {"path", "/json"},
            {"outputs",
             {{{"name", "cidade"}, {"type", "string"}, {"jsonPath", "$.customer.address.city"}}}}});
    const json success = data_of(run_test(mapped["id"], "homolog"));
    EXPECT_EQ(success["output"], json({{"cidade", "Curitiba"}}));
    const json history = data_of(get("/api/connector-executions?connectorId=" + id, m_ana));
    // Four failing cases and one success make five: failed executions are recorded like successful
    // ones.
    ASSERT_EQ(history.size(), 5U);
    EXPECT_EQ(history[0]["operationId"], mapped["id"]) << "newest first";
    EXPECT_EQ(history[0]["source"], "test");
}

// A write that timed out is not sent again: its verification decides.
TEST_F(ConnectorsTest, AWriteWithAnUnknownOutcomeIsVerifiedNotResent) {
    const std::string id = create_connector(connector_body("Incerta"))["id"];
    // Creates a verification and the write that names it, and returns both ids, check first. Both
    // declare the same number input, so one set of inputs fits either. The write has a limit of
    // 200 ms on an endpoint that answers too late, so it always times out; with valor 1 its body
    // template becomes {"valor": 1}.
    const auto write_verified_by = [&](const std::string& name, const json& verification) {
        json check = verification;
        check["name"] = "Conferir " + name;
        check["inputs"] = {{{"name", "valor"}, {"type", "number"}}};
        const std::string check_id = create_operation(id, check)["id"];
        return std::pair{
            check_id,
            create_operation(id, json{{"name", "Gravar " + name},
                                      {"method", "POST"},
                                      {"path", "/hang/1500"},
                                      {"timeoutMs", 200},
                                      {"inputs", {{{"name", "valor"}, {"type", "number"}}}},
                                      {"bodyTemplate", "{\"valor\": {{inputs.valor}}}"},
                                      {"verifyOperationId", check_id}})["id"]
                .get<std::string>()};
    };
    // How the verification settles a timed-out write: true means it was applied and the run is a
    // success; false means it was not, and the original timeout stands as the error; a failed
    // check, or one whose output is absent from the answer, leaves the write uncertain.
    const struct {
        const char* what;
        json verification;
        const char* status;
        const char* code;  // "" for none
    } cases[] = {
        {"verified",
         {{"path", "/json"}, {"outputs", found_output("exists", "$.exists")}},
         "success",
         ""},
        // The sandbox's fail endpoint answers {"failed": false} once its failures are used up.
        {"not applied",
         {{"path", "/fail/nunca/0"}, {"outputs", found_output("Found", "$.failed")}},
         "error",
         "timeout"},
        {"the verification fails too",
         {{"path", "/status/500"}, {"outputs", found_output("verified", "$.ok")}},
         "uncertain",
         "uncertain_write"},
        {"the verification has no answer",
         {{"path", "/json"}, {"outputs", found_output("found", "$.nothing")}},
         "uncertain",
         "uncertain_write"},
    };
    // Ids kept for the service steps after the loop. Two cases end as uncertain and the later one
    // overwrites the earlier; only "not applied" ends as error.
    std::string uncertain_write;
    std::string failed_write;
    for (const auto& item : cases) {
        const auto [check, write] = write_verified_by(item.what, item.verification);
        // The count grows from case to case, so each one compares with its own starting value.
        // "/sandbox/hang" also matches the longer path /hang/1500.
        const std::size_t writes = sandbox_calls("/sandbox/hang");
        const httplib::Result answer = run_test(write, "homolog", {{"valor", 1}});
        ASSERT_EQ(answer->status, 200) << item.what << ": " << answer->body;
        const json execution = data_of(answer);
        EXPECT_EQ(execution["status"], item.status) << item.what << ": " << execution.dump();
        // When there is no error, the lookup falls back to an empty object and then to "", which
        // is the code the "verified" case expects.
        EXPECT_EQ(execution.value("error", json::object()).value("code", ""), item.code)
            << item.what;
        // The execution of the write names the check that was used, in all four cases, including
        // those where the check gave no usable answer.
        EXPECT_EQ(execution.value("verification", json::object()).value("operationId", ""), check)
            << item.what;
        EXPECT_EQ(sandbox_calls("/sandbox/hang"), writes + 1) << item.what << ": sent again";
        // string_view compares the characters; comparing the two const char pointers would compare
        // addresses.
        if (std::string_view{item.status} == "uncertain") {
            uncertain_write = write;
        } else if (std::string_view{item.status} == "error") {
            failed_write = write;
        }
    }

    // The same write in a service step: an uncertain outcome ends its retries.
    engine::Job job;
    // The job is built by hand and passed straight to the step, without the engine's queue. Its
    // payload names no environment; the history below shows that the step chose production.
    job.kind = "serviceTask";
    job.request_id = "req-x";
    job.element_id = "gravar";
    job.attempts = 1;
    job.payload = {{"organizationId", "org-demo"},
                   {"config", {{"connectorId", id}, {"operationId", uncertain_write}}},
                   {"inputs", {{"valor", 4}}}};
    // This is only the first attempt, yet the step must not be retried: the write may already have
    // happened, and a second run could apply it twice.
    const engine::JobOutcome uncertain =
        integrations::connectors::run_service_step(job, m_server->server().context());
    EXPECT_FALSE(uncertain.succeeded);
    EXPECT_FALSE(uncertain.retryable);
    // Only the operation changes. Its verification answers false, so the write is known not to
    // have been applied.
    job.payload["config"]["operationId"] = failed_write;
    const engine::JobOutcome failed =
        integrations::connectors::run_service_step(job, m_server->server().context());
    EXPECT_FALSE(failed.succeeded);
    EXPECT_TRUE(failed.retryable) << "the write did not happen: it may run again";
    // This operation also has the test run from the loop in its history. The newest comes first,
    // so index 0 is the service step, and source "request" tells the two apart.
    const json latest =
        data_of(get("/api/connector-executions?operationId=" + failed_write, m_ana))[0];
    EXPECT_EQ(latest["source"], "request");
    EXPECT_EQ(latest["environment"], "production");
    EXPECT_EQ(latest["requestId"], "req-x");
    EXPECT_EQ(latest["elementId"], "gravar");
}

TEST_F(ConnectorsTest, OAuthTokensAreReusedUntilShortlyBeforeTheyExpire) {
    const std::string id = create_connector(connector_body("OAuth", "oauth2", "oauth2"))["id"];
    // The token URL is on the sandbox, so each grant can be counted like any other call.
    ASSERT_EQ(put_secret(id, "homolog",
                         {{"clientId", "cliente-demo"},
                          {"clientSecret", "segredo-do-cliente"},
                          {"tokenUrl", sandbox("/oauth/token")},
                          {"scope", "pedidos"}})
                  ->status,
              200);
    const std::string operation =
        create_operation(id, json{{"name", "Eco"}, {"path", "/echo"}})["id"];
    // One run through the operation, used for every step of the test. It also checks that neither
    // the token nor the client secret appears in the answer.
    const auto call = [&] {
        const httplib::Result answer = run_test(operation, "homolog");
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(data_of(answer)["status"], "success") << answer->body;
        // The echo reflects the bearer token; the answer never shows it.
        EXPECT_EQ(answer->body.find("sandbox-token-"), std::string::npos) << answer->body;
        EXPECT_EQ(answer->body.find("segredo-do-cliente"), std::string::npos);
    };
    call();
    call();
    // Two calls, one grant: the second call reused the token of the first.
    EXPECT_EQ(sandbox_calls("/sandbox/oauth/token"), 1U);
    // The token lasts 3600 seconds. After 3569 seconds 31 remain and it is still reused; one
    // second later 30 remain and the next call fetches a new one. The clock is moved by hand, so
    // the limit is tested to the second.
    advance(std::chrono::seconds{3600 - 31});
    call();
    EXPECT_EQ(sandbox_calls("/sandbox/oauth/token"), 1U);
    advance(std::chrono::seconds{1});
    call();
    EXPECT_EQ(sandbox_calls("/sandbox/oauth/token"), 2U);
    // Each of the four calls reached the echo once, whether its token was new or reused.
    EXPECT_EQ(sandbox_calls("/sandbox/echo"), 4U);

    // A changed credential is a new grant.
    ASSERT_EQ(put_secret(id, "homolog",
                         {{"clientId", "cliente-demo"},
                          {"clientSecret", "outro-segredo"},
                          {"tokenUrl", sandbox("/oauth/token")}})
                  ->status,
              200);
    // The clock has not moved since the second grant, so that token is still fresh. The third
    // grant can only come from the changed credential.
    call();
    EXPECT_EQ(sandbox_calls("/sandbox/oauth/token"), 3U);
}

TEST_F(ConnectorsTest, TheSandboxTokenEndpointRefusesAMissingClientSecret) {
    // Sent with the server's outbound client directly, without a connector, so the endpoint's own
    // rules are what is tested.
    integrations::outbound::Request request;
    request.organization_id = "org-demo";
    request.method = "POST";
    request.url = sandbox("/oauth/token");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {"grant_type=client_credentials&client_id=a", 401},
        {"grant_type=password&client_id=a&client_secret=b", 400},
        {"grant_type=client_credentials&client_id=a&client_secret=b", 200},
        {"grant_type=client_credentials&client_id=a&client_secret=b", 200},
    };
    // The endpoint numbers its grants. The two refused requests do not count, so the two accepted
    // ones, although identical, give 1 and then 2.
    std::int64_t last = 0;
    for (const auto& item : cases) {
        request.body = item.body;
        const integrations::outbound::Result result =
            m_server->server().context().outbound.send(request);
        // ok() only says that an answer arrived: it is true for 401 and 400 as well, and the
        // status is checked separately.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.answer().status, item.status) << item.body;
        if (item.status == 200) {
            const json token = json::parse(result.answer().body);
            EXPECT_EQ(token["token_type"], "Bearer");
            EXPECT_EQ(token["expires_in"], 3600);
            EXPECT_EQ(token["issued"], last + 1);
            last = token["issued"];
        }
    }
}

TEST_F(ConnectorsTest, ServiceStepsThatCannotRunSayWhy) {
    const std::string id = create_connector(connector_body("Parado"))["id"];
    const std::string operation =
        create_operation(id, json{{"name", "Eco"}, {"path", "/echo"}})["id"];
    // Makes the connector inactive; its operation stays and can still be looked up.
    ASSERT_EQ(del("/api/connectors/" + id, m_ana)->status, 200);
    // The payload leaves out connectorId: the operation id and the organisation are enough for the
    // step to reach its decision.
    const auto job_for = [](const std::string& organization, const std::string& operation_id) {
        engine::Job job;
        job.kind = "serviceTask";
        job.attempts = 1;
        job.payload = {{"organizationId", organization},
                       {"config", {{"operationId", operation_id}}},
                       {"inputs", json::object()}};
        return job;
    };
    // The last case uses an operation that exists but belongs to org-demo. It gets the same
    // message as a missing one, and not "inativo", so another organisation learns neither that the
    // operation exists nor the state of its connector.
    const struct {
        const char* what;
        engine::Job job;
        const char* message_part;
    } cases[] = {
        {"inactive connector", job_for("org-demo", operation), "inativo"},
        {"missing operation", job_for("org-demo", "cop-nenhuma"), "não existe"},
        {"another organisation's operation", job_for("org-segunda", operation), "não existe"},
    };
    for (const auto& item : cases) {
        const engine::JobOutcome outcome =
            integrations::connectors::run_service_step(item.job, m_server->server().context());
        EXPECT_FALSE(outcome.succeeded) << item.what;
        EXPECT_NE(outcome.error.find(item.message_part), std::string::npos)
            << item.what << ": " << outcome.error;
    }
    EXPECT_EQ(sandbox_calls("/sandbox/"), 0U);
    // The development connectors still answer.
    const engine::JobOutcome dev = integrations::connectors::run_service_step(
        [] {
            // This job names no organisation, connector or attempt. For dev.echo the inputs come
            // back as the result, here {"a": 1}.
            engine::Job job;
            job.payload = {{"config", {{"operationId", "dev.echo"}}}, {"inputs", {{"a", 1}}}};
            return job;
        }(),
        m_server->server().context());
    EXPECT_TRUE(dev.succeeded);
    EXPECT_EQ(dev.result, json({{"a", 1}}));
}

// A published flow: start → service step on a sandbox operation → end; the request continues
// with the step's mapped output.
class ConnectorFlow : public ConnectorsTest {
  protected:
    // Starts a server of its own with two changed options: it reads the fixture's clock, and its
    // worker polls every 20 ms so that a queued step is picked up quickly. The lambda holds its
    // own copy of m_clock, not the fixture. Signing in comes last, once the server runs.
    void SetUp() override {
        Options options = test_options();
        options.clock = [clock = m_clock] { return clock->now(); };
        options.worker_poll = std::chrono::milliseconds{20};
        m_server = std::make_unique<RunningServer>(options);
        m_ana = sign_in("ana.admin");
    }

    // Writes a published application straight into the database, without the publishing API. The
    // ids are fixed, so it can be called once per test.
    void publish(const std::string& connector_id, const std::string& operation_id) const {
        // The input mapping reads as input from field: pedido takes the value of numero. The
        // output mapping puts the output cidade into the field cidade, and resultField stores the
        // whole mapped output in resposta.
        const json flow{{"elements",
                         {{{"id", "inicio"}, {"type", "startEvent"}},
                          {{"id", "consulta"},
                           {"type", "serviceTask"},
                           {"name", "Consulta"},
                           {"config",
                            {{"connectorId", connector_id},
                             {"operationId", operation_id},
                             {"inputMapping", {{"pedido", "numero"}}},
                             {"outputMapping", {{"cidade", "cidade"}}},
                             {"resultField", "resposta"}}}},
                          {{"id", "fim"}, {"type", "endEvent"}}}},
                        {"connections",
                         {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "consulta"}},
                          {{"id", "c2"}, {"sourceId", "consulta"}, {"targetId", "fim"}}}}};
        // The form declares each field the flow reads or writes: numero, cidade and resposta.
        const json form = json::parse(R"({"fields": [
            {"id": "numero", "type": "text", "label": "Número"},
            {"id": "cidade", "type": "text", "label": "Cidade"},
            {"id": "resposta", "type": "text", "label": "Resposta"}], "groups": []})");
        // The explicit this is needed: the local variable now already hides the method of the same
        // name in its own initializer.
        const std::string now = db::time_text(this->now());
        // The three rows depend on each other: the version points to the application, and the
        // audience to the version. The application selects its version by "default", so the
        // version is marked is_default.
        m_server->server().database().write([&](db::Connection& connection) {
            connection
                .prepare(
                    "INSERT INTO applications (id, organization_id, name, code, status,"
                    " version_selection, created_at, updated_at)"
                    " VALUES ('app-consulta', 'org-demo', 'Consulta', 'consulta', 'published',"
                    " 'default', ?1, ?1)")
                .bind(now)
                .run();
            connection
                .prepare(
                    "INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, published_at, form_json, flow_json)"
                    " VALUES ('ver-consulta', 'app-consulta', 'org-demo', 1, 'published', 1, ?1,"
                    " ?1, ?2, ?3)")
                .bind(now, form.dump(), flow.dump())
                .run();
            connection
                .prepare(
                    "INSERT INTO version_audiences (version_id, position, type)"
                    " VALUES ('ver-consulta', 0, 'all')")
                .run();
        });
    }

    // Reads the request from the database, so the test sees what the worker has saved. The id must
    // be that of an existing request.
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

TEST_F(ConnectorFlow, AServiceStepRunsItsOperationInProductionAndTheRequestGoesOn) {
    // Homologation points elsewhere: a request runs in production.
    json body = connector_body("Pedidos", "none", "bearer");
    body["environments"]["homolog"]["baseUrl"] = "https://homolog.example.test/api";
    const std::string id = create_connector(body)["id"];
    // Only production gets a credential; homolog uses the type "none".
    ASSERT_EQ(put_secret(id, "production", {{"token", "token-de-producao-123"}})->status, 200);
    // The path of the value: the field numero holds "PED-7", which becomes the input pedido, then
    // the query parameter numero. The echo returns it at $.query.numero, and the output cidade
    // carries it back into the request. No method is given, so metodo comes back as GET.
    const std::string operation = create_operation(
        id, json{{"name", "Pedido"},
                 {"path", "/echo"},
                 {"query", {{{"name", "numero"}, {"value", "{{inputs.pedido}}"}}}},
                 {"inputs", {{{"name", "pedido"}, {"type", "string"}, {"required", true}}}},
                 {"outputs",
                  {{{"name", "cidade"}, {"type", "string"}, {"jsonPath", "$.query.numero"}},
                   {{"name", "metodo"}, {"type", "string"}, {"jsonPath", "$.method"}}}}})["id"];
    publish(id, operation);

    const std::string diego = sign_in("diego.solicitante");
    const httplib::Result created = post(
        "/api/requests", json{{"appId", "app-consulta"}, {"data", {{"numero", "PED-7"}}}}.dump(),
        diego, {{"Idempotency-Key", "consulta-1"}});
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string request_id = data_of(created)["id"];
    // The step runs in the background after the request is created, so the test polls. The
    // deadline uses the steady clock and does not depend on the fixture's clock. If 20 seconds
    // pass, the loop ends and the status check below fails with the stored data.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    while (stored(request_id)["status"] == "running" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    const json request = stored(request_id);
    EXPECT_EQ(request["status"], "completed") << request.dump();
    // value() gives null for a missing field, so the check fails with a message; operator[] on a
    // const json must not be used with an absent key.
    EXPECT_EQ(request["data"].value("cidade", json()), "PED-7") << request.dump();
    EXPECT_EQ(request["data"].value("resposta", json()),
              json({{"cidade", "PED-7"}, {"metodo", "GET"}}));

    const json history = data_of(get("/api/connector-executions?operationId=" + operation, m_ana));
    // One execution with attempt 1: the step ran once and was not retried. Its requestId and
    // elementId link it to the request and to the flow element "consulta".
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(history[0]["source"], "request");
    EXPECT_EQ(history[0]["environment"], "production");
    EXPECT_EQ(history[0]["requestId"], request_id);
    EXPECT_EQ(history[0]["elementId"], "consulta");
    EXPECT_EQ(history[0]["attempt"], 1);
}

}  // namespace
}  // namespace devserver::testing
