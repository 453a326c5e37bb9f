#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/clock.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

constexpr std::string_view k_boundary = "----varnel-teste";

// Text, a table whose `valor` column sums into `total`, a field the start step shows read-only,
// one it hides, and attachments.
const json k_form = json::parse(R"({
  "fields": [
    {"id": "descricao", "type": "text", "label": "Descrição", "validations": {"required": true}},
    {"id": "itens", "type": "table", "label": "Itens", "props": {
      "columns": [{"id": "valor", "type": "number", "label": "Valor"},
                  {"id": "recibo", "type": "file", "label": "Recibo"}],
      "totals": [{"columnId": "valor", "operation": "sum", "targetFieldId": "total"}]}},
    {"id": "total", "type": "number", "label": "Total"},
    {"id": "parecer", "type": "text", "label": "Parecer"},
    {"id": "interno", "type": "text", "label": "Interno"},
    {"id": "anexos", "type": "file", "label": "Anexos"}],
  "groups": []})");

const json k_start_states =
    json::parse(R"({"parecer": {"editable": false}, "interno": {"visible": false}})");

// Start, one human task, end.
json flow_with(const json& task_config) {
    return json{{"elements",
                 {{{"id", "inicio"}, {"type", "startEvent"}, {"name", "Início"}},
                  {{"id", "analisar"},
                   {"type", "humanTask"},
                   {"name", "Analisar"},
                   {"config", task_config}},
                  {{"id", "fim"}, {"type", "endEvent"}, {"name", "Fim"}}}},
                {"connections",
                 {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "analisar"}},
                  {{"id", "c2"}, {"sourceId", "analisar"}, {"targetId", "fim"}}}}};
}

std::string form_body(const std::string& draft, const std::string& name) {
    const std::string boundary{k_boundary};
    std::string body;
    for (const auto& [part, value] : std::vector<std::pair<std::string, std::string>>{
             {"ownerType", "request_draft"}, {"ownerId", draft}, {"fieldId", "anexos"}}) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            name + "\"\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--" + boundary +
            "--\r\n";
    return body;
}

// A published application of Demo, "Pedido" (code "pedido"): version 1, the default, gives its
// task to Carla; version 2 shares it with a team of Carla and Elisa; version 3 is a draft. Every
// version reaches everyone; Diego may request anywhere, Lucas only on Férias.
class RequestStart : public ServerTest {
  protected:
    void SetUp() override {
        Options options = test_options();
        options.clock = [clock = m_clock] { return clock->now(); };
        options.worker_poll = std::chrono::milliseconds{20};
        m_server = std::make_unique<RunningServer>(options);
        const std::string now = db::time_text(this->now());
        m_server->server().database().write([&](db::Connection& connection) {
            const auto run = [&](const std::string& sql, const auto&... values) {
                connection.prepare(sql).bind(values...).run();
            };
            run("INSERT INTO applications (id, organization_id, name, code, status,"
                " version_selection, created_at, updated_at)"
                " VALUES ('app-pedido', 'org-demo', 'Pedido', 'pedido', 'published', 'default',"
                " ?1, ?1)",
                now);
            run("INSERT INTO teams (id, organization_id, name, created_at)"
                " VALUES ('team-pedido', 'org-demo', 'Análise', ?1)",
                now);
            for (const std::string user : {"usr-carla", "usr-elisa"}) {
                run("INSERT INTO team_members (team_id, user_id) VALUES ('team-pedido', ?1)", user);
            }
            const json flows[] = {
                flow_with({{"assigneeType", "user"}, {"assignee", "usr-carla"}}),
                flow_with({{"assigneeType", "team"}, {"assignee", "team-pedido"}}),
                flow_with({{"assigneeType", "user"}, {"assignee", "usr-carla"}})};
            for (int number = 1; number <= 3; ++number) {
                const std::string id = "ver-pedido-" + std::to_string(number);
                run("INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, published_at, form_json, flow_json)"
                    " VALUES (?1, 'app-pedido', 'org-demo', ?2, ?3, ?4, ?5, ?5, ?6, ?7)",
                    id, number, number == 3 ? "draft" : "published", number == 1 ? 1 : 0, now,
                    k_form.dump(), flows[number - 1].dump());
                run("INSERT INTO version_audiences (version_id, position, type)"
                    " VALUES (?1, 0, 'all')",
                    id);
                run("INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
                    " VALUES (?1, 'inicio', ?2, ?3)",
                    id, k_start_states.dump(), now);
            }
        });
        m_diego = sign_in("diego.solicitante");
    }

    void choose_explicitly() const {
        m_server->server().database().write([](db::Connection& connection) {
            connection
                .prepare(
                    "UPDATE applications SET version_selection = 'explicit'"
                    " WHERE id = 'app-pedido'")
                .run();
        });
    }

    httplib::Result open(const json& body, const std::string& key,
                         const std::string& token = {}) const {
        return post("/api/requests", body.dump(), token.empty() ? m_diego : token,
                    {{"Idempotency-Key", key}});
    }

    static json request_body(json data, std::optional<std::string> version = std::nullopt,
                             std::optional<std::string> draft = std::nullopt) {
        json body{{"appId", "app-pedido"}, {"data", std::move(data)}};
        if (version) {
            body["versionId"] = *version;
        }
        if (draft) {
            body["draftId"] = *draft;
        }
        return body;
    }

    std::string draft(const std::string& token) const {
        const httplib::Result created =
            post("/api/files/drafts", R"({"versionId":"ver-pedido-1"})", token);
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created)["id"];
    }

    std::string upload(const std::string& token, const std::string& draft_id) const {
        const httplib::Result result = client().Post(
            "/api/files", {{"Authorization", "Bearer " + token}}, form_body(draft_id, "nota.pdf"),
            "multipart/form-data; boundary=" + std::string{k_boundary});
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result)["file"]["id"];
    }

    std::int64_t scalar(const std::string& sql) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(sql);
            query.step();
            return query.integer(0);
        });
    }

    json stored_data(const std::string& request_id) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query =
                connection.prepare("SELECT data_json FROM requests WHERE id = ?1");
            query.bind(request_id);
            query.step();
            return json::parse(query.text(0));
        });
    }

    std::string m_diego;
};

struct FormCase {
    std::string name;
    std::string login;
    bool explicit_choice;
    std::string query;
    int status;
    std::string expected;  // the version answered, or the error code
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) {
    return out << c.name;
}

class StartFormCase : public RequestStart, public ::testing::WithParamInterface<FormCase> {};

TEST_P(StartFormCase, AnswersTheVersionThePersonMayStart) {
    if (GetParam().explicit_choice) {
        choose_explicitly();
    }
    const httplib::Result result =
        get("/api/requests/form?appId=app-pedido" + GetParam().query,
            GetParam().login == "diego.solicitante" ? m_diego : sign_in(GetParam().login));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    if (result->status != 200) {
        EXPECT_EQ(error_code_of(result), GetParam().expected);
        return;
    }
    const json form = data_of(result);
    EXPECT_EQ(form["versionId"], GetParam().expected);
    EXPECT_EQ(form["stepId"], "inicio");
    EXPECT_EQ(form["definition"]["fields"].size(), k_form["fields"].size());
    EXPECT_EQ(form["rules"], k_start_states);
}

INSTANTIATE_TEST_SUITE_P(
    RequestStart, StartFormCase,
    ::testing::Values(
        FormCase{"default_version", "diego.solicitante", false, "", 200, "ver-pedido-1"},
        FormCase{"other_version_not_offered_by_default", "diego.solicitante", false,
                 "&versionId=ver-pedido-2", 404, "not_found"},
        FormCase{"explicit_needs_a_choice", "diego.solicitante", true, "", 409,
                 "version_selection_required"},
        FormCase{"explicit_chosen", "diego.solicitante", true, "&versionId=ver-pedido-2", 200,
                 "ver-pedido-2"},
        FormCase{"draft_version", "diego.solicitante", true, "&versionId=ver-pedido-3", 404,
                 "not_found"},
        FormCase{"no_request_on_the_application", "lucas.ferias", false, "", 403, "forbidden"},
        FormCase{"no_request_anywhere", "carla.executora", false, "", 403, "forbidden"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(RequestStart, OpensARequestWhoseFirstTaskReachesItsAssignee) {
    const httplib::Result created = open(request_body({{"descricao", "Cadeiras"}}), "k-1");
    ASSERT_EQ(created->status, 201) << created->body;
    const json request = data_of(created);
    const int year = static_cast<int>(
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now())}.year());
    EXPECT_EQ(request["number"], "PEDIDO-" + std::to_string(year) + "-000001");
    EXPECT_EQ(request["app"], json({{"id", "app-pedido"}, {"name", "Pedido"}}));
    EXPECT_EQ(request["status"], "running");
    EXPECT_EQ(request["requester"], json({{"id", "usr-diego"}, {"name", "Diego Solicitante"}}));
    EXPECT_TRUE(request["closedAt"].is_null());
    EXPECT_EQ(request["currentSteps"],
              json::parse(R"([{"elementId": "analisar", "name": "Analisar"}])"));

    const json tasks = data_of(get("/api/tasks?page=1", sign_in("carla.executora")));
    ASSERT_EQ(tasks.size(), 1U);
    EXPECT_EQ(tasks[0]["request"], json({{"id", request["id"]}, {"number", request["number"]}}));
    EXPECT_EQ(tasks[0]["code"], request["number"]);
    EXPECT_EQ(tasks[0]["app"], request["app"]);
    EXPECT_EQ(tasks[0]["stepName"], "Analisar");
    EXPECT_EQ(tasks[0]["title"], "Analisar");
    EXPECT_EQ(tasks[0]["status"], "pending");
    EXPECT_EQ(tasks[0]["assignee"], json({{"id", "usr-carla"}, {"name", "Carla Executora"}}));
    EXPECT_EQ(tasks[0]["shared"], false);
    EXPECT_EQ(tasks[0]["version"], 1);
    EXPECT_EQ(data_of(get("/api/tasks/paginator", sign_in("elisa.monitora")))["total"], 0);

    // The count goes on within the organisation and year.
    const httplib::Result second = open(request_body({{"descricao", "Mesas"}}), "k-2");
    EXPECT_EQ(data_of(second)["number"], "PEDIDO-" + std::to_string(year) + "-000002");
}

TEST_F(RequestStart, ASharedTaskIsListedForEachCandidateUntilTaken) {
    choose_explicitly();
    const httplib::Result created =
        open(request_body({{"descricao", "Cadeiras"}}, "ver-pedido-2"), "k-1");
    ASSERT_EQ(created->status, 201) << created->body;
    for (const std::string login : {"carla.executora", "elisa.monitora"}) {
        const json tasks = data_of(get("/api/tasks?page=1", sign_in(login)));
        ASSERT_EQ(tasks.size(), 1U) << login;
        EXPECT_EQ(tasks[0]["shared"], true);
        EXPECT_TRUE(tasks[0]["assignee"].is_null());
    }
    EXPECT_EQ(data_of(get("/api/tasks/paginator", sign_in("bruno.modelador")))["total"], 0);
    // Taken by Elisa, it leaves Carla's list.
    m_server->server().database().write([](db::Connection& connection) {
        connection.prepare("UPDATE tasks SET assignee_id = 'usr-elisa'").run();
    });
    EXPECT_EQ(data_of(get("/api/tasks/paginator", sign_in("carla.executora")))["total"], 0);
    EXPECT_EQ(data_of(get("/api/tasks/paginator", sign_in("elisa.monitora")))["total"], 1);
}

TEST_F(RequestStart, OneKeyOpensOneRequestAndOnlyASuccessIsKept) {
    const json body = request_body({{"descricao", "Cadeiras"}});
    const httplib::Result first = open(body, "k-1");
    ASSERT_EQ(first->status, 201) << first->body;
    // A double submit, or a retry after the answer was lost, replays it.
    const httplib::Result again = open(body, "k-1");
    EXPECT_EQ(again->status, 201);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
    EXPECT_EQ(data_of(again)["id"], data_of(first)["id"]);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM requests"), 1);
    // The same key with other content is refused.
    const httplib::Result reused = open(request_body({{"descricao", "Mesas"}}), "k-1");
    EXPECT_EQ(reused->status, 409);
    EXPECT_EQ(error_code_of(reused), "idempotency_key_reused");

    // A refused attempt keeps nothing: corrected, it goes through under the same key.
    const httplib::Result refused = open(request_body({{"descricao", ""}}), "k-2");
    EXPECT_EQ(refused->status, 400);
    const httplib::Result corrected = open(request_body({{"descricao", "Mesas"}}), "k-2");
    EXPECT_EQ(corrected->status, 201) << corrected->body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM requests"), 2);

    const httplib::Result keyless = post("/api/requests", body.dump(), m_diego);
    EXPECT_EQ(keyless->status, 400);
    EXPECT_TRUE(body_of(keyless)["error"]["fields"].contains("Idempotency-Key"));
}

struct RefusalCase {
    std::string name;
    json data;
    int status;
    std::string code;
    std::vector<std::string> fields;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

class DataRefusal : public RequestStart, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DataRefusal, OpensNothing) {
    const httplib::Result result = open(request_body(GetParam().data), "k-1");
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code);
    std::vector<std::string> fields;
    const json messages = body_of(result)["error"]["fields"];
    for (const auto& [field, message] : messages.items()) {
        EXPECT_TRUE(message.is_string());
        fields.push_back(field);
    }
    EXPECT_EQ(fields, GetParam().fields);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM requests"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RequestStart, DataRefusal,
    ::testing::Values(RefusalCase{"read_only",
                                  {{"descricao", "x"}, {"parecer", "aprovado"}},
                                  403,
                                  "field_protected",
                                  {"parecer"}},
                      RefusalCase{"hidden_and_unknown",
                                  {{"descricao", "x"}, {"interno", "y"}, {"outro", 1}},
                                  403,
                                  "field_protected",
                                  {"interno", "outro"}},
                      RefusalCase{
                          "required_missing", json::object(), 400, "validation", {"descricao"}},
                      RefusalCase{"file_of_no_draft",
                                  {{"descricao", "x"}, {"anexos", {{{"id", "fil-inexistente"}}}}},
                                  400,
                                  "validation",
                                  {"anexos"}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(RequestStart, TotalsAreRecomputedOverWhatTheBodySays) {
    const json data{
        {"descricao", "Cadeiras"},
        {"itens", {{{"rowId", "row-1"}, {"valor", 10}}, {{"rowId", "row-2"}, {"valor", 5.5}}}},
        {"total", 999}};
    const httplib::Result created = open(request_body(data), "k-1");
    ASSERT_EQ(created->status, 201) << created->body;
    EXPECT_EQ(stored_data(data_of(created)["id"])["total"], 15.5);
}

TEST_F(RequestStart, TheDraftsFilesGoToTheRequestAndOnlyToItsPeople) {
    const std::string bruno = sign_in("bruno.modelador");
    const std::string brunos_draft = draft(bruno);
    const std::string brunos_file = upload(bruno, brunos_draft);
    const std::string own_draft = draft(m_diego);
    const std::string own_file = upload(m_diego, own_draft);

    // Someone else's file, whichever draft the body names, is refused on its field.
    for (const std::string& named : {own_draft, brunos_draft}) {
        const httplib::Result refused =
            open(request_body({{"descricao", "x"}, {"anexos", {{{"id", brunos_file}}}}},
                              std::nullopt, named),
                 "k-" + named);
        EXPECT_EQ(refused->status, 400) << named;
        EXPECT_TRUE(body_of(refused)["error"]["fields"].contains("anexos")) << refused->body;
    }
    // The same in a file column of a table.
    const httplib::Result in_a_cell = open(
        request_body(
            {{"descricao", "x"},
             {"itens", {{{"rowId", "r1"}, {"valor", 1}, {"recibo", {{{"id", brunos_file}}}}}}}},
            std::nullopt, own_draft),
        "k-celula");
    EXPECT_EQ(in_a_cell->status, 400) << in_a_cell->body;
    EXPECT_TRUE(body_of(in_a_cell)["error"]["fields"].contains("itens")) << in_a_cell->body;

    const httplib::Result created = open(
        request_body({{"descricao", "x"}, {"anexos", {{{"id", own_file}, {"name", "nota.pdf"}}}}},
                     std::nullopt, own_draft),
        "k-1");
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string listing = "/api/files?ownerType=request&fieldId=anexos&ownerId=" +
                                data_of(created)["id"].get<std::string>();
    // The requester, the task's assignee and an administrator read; a monitor of another
    // application and an outsider do not.
    for (const std::string& reader : {m_diego, sign_in("carla.executora"), sign_in("ana.admin")}) {
        const httplib::Result files = get(listing, reader);
        ASSERT_EQ(files->status, 200) << files->body;
        ASSERT_EQ(data_of(files).size(), 1U);
        EXPECT_EQ(data_of(files)[0]["id"], own_file);
    }
    EXPECT_EQ(get(listing, bruno)->status, 403);
    EXPECT_EQ(get(listing, sign_in("elisa.monitora"))->status, 403);
    EXPECT_EQ(get(listing, sign_in("joana.segunda"))->status, 404);
    EXPECT_EQ(get("/api/files?ownerType=request_draft&ownerId=" + own_draft, m_diego)->status, 404);
}

TEST_F(RequestStart, TheWorkerPurgesExpiredDrafts) {
    const std::string own_draft = draft(m_diego);
    upload(m_diego, own_draft);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM request_drafts"), 1);
    advance(std::chrono::hours{25});
    for (int tries = 0; tries < 200 && scalar("SELECT COUNT(*) FROM request_drafts") > 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM request_drafts"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM files"), 0);
}

}  // namespace
}  // namespace devserver::testing
