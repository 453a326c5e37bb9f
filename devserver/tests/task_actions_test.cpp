/*
 * Drives the task endpoints of a running server over HTTP and checks both the answers and the rows
 * left in the database. The fixture seeds one published application and signs three people in;
 * each test then opens a request and works on the review task that appears for it. A fresh task
 * has version 1 and its required checklist item is open, so a test that wants an action to succeed
 * ticks that item first and sends version 2. The helpers share the id of the request opened last,
 * and stored data is read for that request. One test leaves HTTP out and calls the service
 * directly, with its own signature check in place of the server's.
 */
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/clock.h"
#include "engine/engine.h"
#include "requests/tasks/service.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// A description filled at the start, a table whose `valor` column sums into `total`, the
// reviewer's opinion, an amount, a field the review step hides, one it shows read-only and
// attachments.
const json k_form = json::parse(R"({
  "fields": [
    {"id": "descricao", "type": "text", "label": "Descrição", "validations": {"required": true}},
    {"id": "itens", "type": "table", "label": "Itens", "props": {
      "columns": [{"id": "valor", "type": "number", "label": "Valor"}],
      "totals": [{"columnId": "valor", "operation": "sum", "targetFieldId": "total"}]}},
    {"id": "total", "type": "number", "label": "Total"},
    {"id": "parecer", "type": "text", "label": "Parecer"},
    {"id": "valor_aprovado", "type": "number", "label": "Valor aprovado"},
    {"id": "interno", "type": "text", "label": "Interno"},
    {"id": "resumo", "type": "text", "label": "Resumo"},
    {"id": "anexos", "type": "file", "label": "Anexos"}],
  "groups": []})");

// Only the listed fields are restricted; the others, such as `valor_aprovado` and `itens`, stay
// editable in the step. The required `parecer` is why an approval with an empty opinion is
// answered with 400.
const json k_review_states = json::parse(
    R"({"interno": {"visible": false}, "resumo": {"editable": false}, "parecer": {"required": true}})");

// The review step, shared by a team of Carla and Bruno: approve; reject with a justification;
// sign, with a justification and a rule on the opinion; send back to review again. One checklist
// item is required.
const json k_review_config = json::parse(R"({
  "assigneeType": "team", "assignee": "team-revisao", "assignmentMode": "shared",
  "actions": [
    {"id": "aprovar", "type": "approve", "label": "Aprovar", "result": "approved"},
    {"id": "reprovar", "type": "reject", "label": "Reprovar", "requireJustification": true,
     "result": "rejected"},
    {"id": "assinar", "type": "approve", "label": "Assinar", "requireJustification": true,
     "requireSignature": true, "result": "signed",
     "validations": {"parecer": {"minLength": 3}}},
    {"id": "devolver", "type": "return", "label": "Devolver", "returnToElementId": "revisar"}],
  "checklist": [
    {"id": "chk_extra", "text": "Anotar observações", "order": 2},
    {"id": "chk_docs", "text": "Conferir documentos", "order": 1, "required": true}]})");

// The nested braces rely on nlohmann's rule that a list made up of pairs with a string first
// becomes an object, and any other list an array. No connection leads back from `revisar`: going
// back comes from the action's `returnToElementId`, not from the drawn flow.
json review_flow() {
    return json{{"elements",
                 {{{"id", "inicio"}, {"type", "startEvent"}, {"name", "Início"}},
                  {{"id", "revisar"},
                   {"type", "humanTask"},
                   {"name", "Revisar"},
                   {"config", k_review_config}},
                  {{"id", "fim"},
                   {"type", "endEvent"},
                   {"name", "Fim"},
                   {"config", {{"scope", "process"}}}}}},
                {"connections",
                 {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "revisar"}},
                  {{"id", "c2"}, {"sourceId", "revisar"}, {"targetId", "fim"}}}}};
}

// A published application of Demo, "Revisão", whose requests Diego opens and whose review task
// Carla and Bruno share; Elisa monitors it.
class TaskActions : public ServerTest {
  protected:
    void SetUp() override {
        Options options = test_options();
        // The server must read the test's clock, because tests compare stored times for equality
        // with `now()` and move time by hand. With the system clock those comparisons would fail.
        options.clock = [clock = m_clock] { return clock->now(); };
        m_server = std::make_unique<RunningServer>(options);
        const std::string now = db::time_text(this->now());
        m_server->server().database().write([&](db::Connection& connection) {
            // Binds the values to ?1, ?2 and so on in the order given; a number used twice in the
            // statement, as ?1 for both timestamps, takes one value.
            const auto run = [&](const std::string& sql, const auto&... values) {
                connection.prepare(sql).bind(values...).run();
            };
            run("INSERT INTO applications (id, organization_id, name, code, status,"
                " version_selection, created_at, updated_at)"
                " VALUES ('app-revisao', 'org-demo', 'Revisão', 'revisao', 'published',"
                " 'default', ?1, ?1)",
                now);
            // The team's id has to match the `assignee` in `k_review_config`, since that text is
            // the link between the step and its people.
            run("INSERT INTO teams (id, organization_id, name, created_at)"
                " VALUES ('team-revisao', 'org-demo', 'Revisão', ?1)",
                now);
            for (const std::string user : {"usr-carla", "usr-bruno"}) {
                run("INSERT INTO team_members (team_id, user_id) VALUES ('team-revisao', ?1)",
                    user);
            }
            // The form and the flow are stored as JSON text. The version's id is used again by the
            // audience, the field rules and the file test's draft, so they change together.
            run("INSERT INTO app_versions (id, application_id, organization_id, number, status,"
                " is_default, created_at, published_at, form_json, flow_json)"
                " VALUES ('ver-revisao-1', 'app-revisao', 'org-demo', 1, 'published', 1, ?1, ?1,"
                " ?2, ?3)",
                now, k_form.dump(), review_flow().dump());
            run("INSERT INTO version_audiences (version_id, position, type)"
                " VALUES ('ver-revisao-1', 0, 'all')");
            // The rules are tied to the step by `revisar`, the element's id in `review_flow`.
            // Under another id the review step would lose its hidden, read-only and required
            // fields.
            run("INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
                " VALUES ('ver-revisao-1', 'revisar', ?1, ?2)",
                k_review_states.dump(), now);
            run("INSERT INTO access_group_grants (group_id, operation, scope, application_id,"
                " effect) VALUES ('grp-demo-monitoria-compras', 'monitor', 'application',"
                " 'app-revisao', 'allow')");
        });
        m_diego = sign_in("diego.solicitante");
        m_carla = sign_in("carla.executora");
        m_bruno = sign_in("bruno.modelador");
    }

    // Opens a request and returns its review task's id.
    std::string open_request() {
        // `interno` and `resumo` can be filled here because the field rules belong to the review
        // step, not to the opening. Later tests check that these two values survive an action.
        const json body{
            {"appId", "app-revisao"},
            {"data", {{"descricao", "Notebook"}, {"interno", "segredo"}, {"resumo", "fixo"}}}};
        // The counter gives each opening its own key, abrir-1, abrir-2 and so on, so the race test
        // gets a new request in each of its rounds instead of repeating a key.
        const httplib::Result created =
            post("/api/requests", body.dump(), m_diego,
                 {{"Idempotency-Key", "abrir-" + std::to_string(++m_opened)}});
        EXPECT_EQ(created->status, 201) << created->body;
        m_request_id = data_of(created)["id"];
        // A request just opened has one task. After a return it has more, and a query by request
        // alone would no longer pick out a particular one.
        return text("SELECT id FROM tasks WHERE request_id = ?1", m_request_id);
    }

    // Returns the first column of the first row as text, so counts come back as strings such as
    // "2". A query without a row fails the test and shows its SQL.
    std::string text(const std::string& sql, const std::string& value) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(sql);
            query.bind(value);
            EXPECT_TRUE(query.step()) << sql;
            return query.text(0);
        });
    }

    // Nothing is bound, so callers put their values in the statement itself. Their updates have no
    // WHERE and change every row of `tasks`, which fits tests that have opened a single request.
    void sql(const std::string& statement) const {
        m_server->server().database().write(
            [&](db::Connection& connection) { connection.prepare(statement).run(); });
    }

    // Reads the whole stored document, hidden fields included, whereas the task endpoint leaves
    // them out. It follows `m_request_id`, so after a second opening it no longer shows the first
    // request.
    json stored_data() const {
        return json::parse(text("SELECT data_json FROM requests WHERE id = ?1", m_request_id));
    }

    // Reads the task as the token's owner, who must be allowed to see it; otherwise the status
    // check fails first.
    std::int64_t version_of(const std::string& task_id, const std::string& token) const {
        const httplib::Result detail = get("/api/tasks/" + task_id, token);
        EXPECT_EQ(detail->status, 200) << detail->body;
        return data_of(detail)["task"]["version"];
    }

    // Hands the answer back unchecked so that tests can look at refusals too. The caller picks the
    // key, because repeating one with the same content replays the earlier success instead of
    // acting again.
    httplib::Result act(const std::string& task_id, const json& body, const std::string& token,
                        const std::string& key) const {
        return post("/api/tasks/" + task_id + "/actions", body.dump(), token,
                    {{"Idempotency-Key", key}});
    }

    httplib::Result tick(const std::string& task_id, const std::string& item, bool checked,
                         const std::string& token) const {
        return put("/api/tasks/" + task_id + "/checklist/" + item,
                   json{{"checked", checked}}.dump(), token);
    }

    // The default data satisfies the step's required opinion. The version must be the task's
    // current one: 1 when just opened, 2 after one tick, 3 after that tick is undone.
    static json approval(std::int64_t version, json data = {{"parecer", "De acordo"}}) {
        return json{{"actionId", "aprovar"},
                    {"data", std::move(data)},
                    {"justification", ""},
                    {"version", version}};
    }

    // Bearer tokens, not user ids; rows and answers name the people as `usr-carla` and the like.
    std::string m_diego;
    std::string m_carla;
    std::string m_bruno;
    // Overwritten by each `open_request`, so it names the latest request only.
    std::string m_request_id;
    int m_opened = 0;
};

TEST_F(TaskActions, TheTaskShowsTheStepsFieldsActionsAndChecklist) {
    const std::string task_id = open_request();
    // The flow sets no deadline, so one is written straight into the row. Two hours ahead of the
    // test's clock is close enough to be reported as near.
    sql("UPDATE tasks SET due_at = '" + db::time_text(now() + std::chrono::hours{2}) + "'");
    const httplib::Result result = get("/api/tasks/" + task_id, m_carla);
    ASSERT_EQ(result->status, 200) << result->body;
    const json detail = data_of(result);

    EXPECT_EQ(detail["task"]["id"], task_id);
    EXPECT_EQ(detail["task"]["stepName"], "Revisar");
    EXPECT_EQ(detail["task"]["shared"], true);
    EXPECT_EQ(detail["task"]["version"], 1);
    EXPECT_EQ(detail["task"]["deadlineStatus"], "near");
    EXPECT_EQ(detail["task"]["app"], json({{"id", "app-revisao"}, {"name", "Revisão"}}));
    // The hidden field's value stays on the server; the read-only one is shown.
    EXPECT_EQ(detail["form"]["data"],
              json({{"descricao", "Notebook"}, {"resumo", "fixo"}, {"total", 0}}));
    EXPECT_EQ(detail["form"]["rules"], k_review_states);
    EXPECT_EQ(detail["form"]["definition"], k_form);

    ASSERT_EQ(detail["actions"].size(), 4U);
    // The answer spells out what the configuration leaves unsaid: the two missing flags come back
    // false and the missing validations as an empty object.
    EXPECT_EQ(detail["actions"][1],
              json::parse(R"({"id": "reprovar", "type": "reject", "label": "Reprovar",
                "requireJustification": true, "requireChecklist": false,
                "requireSignature": false, "result": "rejected", "validations": {}})"));
    EXPECT_EQ(detail["actions"][2]["requireSignature"], true);
    // The action's rule is completed in the same way, with `required` false beside the configured
    // length.
    EXPECT_EQ(detail["actions"][2]["validations"],
              json::parse(R"({"parecer": {"required": false, "minLength": 3}})"));

    ASSERT_EQ(detail["checklist"].size(), 2U);
    // Items are sorted by `order`, not by their place in the configuration: `chk_extra` is written
    // first there but has order 2, so `chk_docs` leads.
    EXPECT_EQ(detail["checklist"][0],
              json::parse(R"({"id": "chk_docs", "text": "Conferir documentos", "instructions": "",
                "order": 1, "required": true, "checked": false, "checkedBy": null,
                "checkedByName": null, "checkedAt": null})"));
    EXPECT_EQ(detail["checklist"][1]["id"], "chk_extra");
    EXPECT_EQ(detail["opinions"], json::array());
    EXPECT_TRUE(detail["decision"].is_null());
    EXPECT_TRUE(detail["classificationReview"].is_null());

    // The inbox row carries the same deadline state.
    const json tasks = data_of(get("/api/tasks?page=1", m_carla));
    ASSERT_EQ(tasks.size(), 1U);
    EXPECT_EQ(tasks[0]["deadlineStatus"], "near");
}

TEST_F(TaskActions, ItsPeopleMonitorsAndAdministratorsReadTheTask) {
    const std::string task_id = open_request();
    // Opening the request does not let Diego read its task, so he gets 403. Joana gets 404, the
    // same answer as for a task id that does not exist, and so learns nothing about the task.
    const std::vector<std::pair<std::string, int>> readers{
        {"carla.executora", 200}, {"bruno.modelador", 200},   {"elisa.monitora", 200},
        {"ana.admin", 200},       {"diego.solicitante", 403}, {"joana.segunda", 404}};
    for (const auto& [login, status] : readers) {
        const std::string token = login == "carla.executora" ? m_carla : sign_in(login);
        EXPECT_EQ(get("/api/tasks/" + task_id, token)->status, status) << login;
        // Its extractions are read by the same people; none exist.
        const httplib::Result extractions = get("/api/tasks/" + task_id + "/extractions", token);
        EXPECT_EQ(extractions->status, status) << login;
        if (status == 200) {
            EXPECT_EQ(data_of(extractions), json::array());
        }
    }
    EXPECT_EQ(get("/api/tasks/tsk-nenhuma", m_carla)->status, 404);

    // Once Bruno took it, Carla still reads what became of the task she was offered, but acts
    // on it no more.
    sql("UPDATE tasks SET assignee_id = 'usr-bruno'");
    EXPECT_EQ(get("/api/tasks/" + task_id, m_carla)->status, 200);
    EXPECT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 403);
    // Version 1 is still current, as the refused tick changed nothing, and the required item is
    // open; 403 therefore also shows that the actor is checked before the checklist.
    EXPECT_EQ(act(task_id, approval(1), m_carla, "k-1")->status, 403);
}

// Each case breaks its own check and every later one, so the answer shows which check comes
// first.
enum class Check {
    // The order of these values is the order in which the checks are expected to run, and the test
    // compares them with `<=` and `>=`. A new check has to be inserted at its real position, not
    // appended.
    found,
    actor,
    not_completed,
    pending,
    version,
    justification,
    checklist,
    protected_fields,
    validation,
    signature,
};

// `broken` is the first check that fails; `status` and `code` are the answer that check alone
// gives, so another code means the checks ran in a different order.
struct OrderCase {
    std::string name;
    Check broken;
    int status;
    std::string code;
};

// GoogleTest prints the parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const OrderCase& c) {
    return out << c.name;
}

// Adds the parameter to the existing fixture, so each case runs with its own server and freshly
// seeded database.
class ActionCheckOrder : public TaskActions, public ::testing::WithParamInterface<OrderCase> {};

// Prepares the task so that the checks before `broken` pass, sends a signing action that fails the
// rest, and compares the stored data before and after. The status and code identify the check that
// answered.
TEST_P(ActionCheckOrder, RefusesAtTheFirstBrokenCheckAndChangesNothing) {
    const Check broken = GetParam().broken;
    // True for the check under test and those after it. With `broken` at `checklist`, the version
    // and the justification are good, while the open item, the protected field, the bad data and
    // the missing signature are all wrong, so only the first of them may answer.
    const auto breaks = [&](Check check) { return broken <= check; };
    std::string task_id = open_request();
    std::int64_t version = 1;
    // Runs only for the last three cases, which must get past the checklist. The tick raises the
    // task's version to 2, and the local count follows so that the body is not stale.
    if (!breaks(Check::checklist)) {
        ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
        ++version;
    }
    // The block above was skipped here, so Bruno's tick is the first and takes the task from
    // version 1 to 2, the version his approval names. Carla then arrives at a task he has already
    // completed.
    if (broken == Check::not_completed) {
        ASSERT_EQ(tick(task_id, "chk_docs", true, m_bruno)->status, 200);
        ASSERT_EQ(act(task_id, approval(2), m_bruno, "bruno")->status, 200);
    }
    // Written directly into the row, which leaves the version alone. It is the status a task has
    // while a request it sent back is being worked elsewhere.
    if (broken == Check::pending) {
        sql("UPDATE tasks SET status = 'waiting_return'");
    }
    json data = json::object();
    // The first branch changes a hidden field and also empties the required opinion, so both the
    // protection and the validation fail. The second leaves hidden fields alone but sends two
    // characters where the action wants three, and text where a number belongs.
    if (breaks(Check::protected_fields)) {
        data = {{"interno", "alterado"}, {"parecer", ""}};
    } else if (breaks(Check::validation)) {
        data = {{"parecer", "ok"}, {"valor_aprovado", "abc"}};
    } else {
        data = {{"parecer", "Conferido"}};
    }
    // No signature token is sent in any case, so the last check fails throughout. A justification
    // made of blanks counts as missing, and adding 5 to the version gives one the task never had.
    const json body{{"actionId", "assinar"},
                    {"data", data},
                    {"justification", breaks(Check::justification) ? "  " : "Assino"},
                    {"version", breaks(Check::version) ? version + 5 : version}};
    // Swapped only now, since the setup above needs the real task.
    if (broken == Check::found) {
        task_id = "tsk-nenhuma";
    }
    const json before = stored_data();

    const httplib::Result result =
        act(task_id, body, breaks(Check::actor) ? m_diego : m_carla, "k-1");
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code) << result->body;
    EXPECT_EQ(stored_data(), before);

    // An error without `fields` yields null here, which is fine because only the cases below look
    // inside.
    const json fields = body_of(result)["error"].value("fields", json());
    if (broken == Check::not_completed) {
        EXPECT_EQ(fields["completedBy"], "usr-bruno");
        EXPECT_EQ(fields["completedByName"], "Bruno Modelador");
        EXPECT_EQ(fields["result"], "approved");
        EXPECT_FALSE(fields["completedAt"].get<std::string>().empty());
    }
    if (broken == Check::checklist) {
        EXPECT_EQ(fields, json({{"chk_docs", "Conclua este item do checklist."}}));
    }
    if (broken == Check::protected_fields) {
        EXPECT_EQ(fields, json({{"interno", "Campo não editável nesta etapa."}}));
    }
    if (broken == Check::validation) {
        // The form's checks and the action's own rule on the opinion.
        EXPECT_TRUE(fields.contains("valor_aprovado")) << fields;
        EXPECT_EQ(fields["parecer"], "Informe ao menos 3 caracteres.");
    }
    // Cases from the version check onwards must leave the task pending. The earlier ones are left
    // out because their setup replaced the id, completed the task or changed its status, or the
    // actor was refused before that point.
    if (broken >= Check::version && broken != Check::pending) {
        EXPECT_EQ(text("SELECT status FROM tasks WHERE id = ?1", task_id), "pending");
    }
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores and needs each to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    TaskActions, ActionCheckOrder,
    ::testing::Values(
        OrderCase{"unknown_task", Check::found, 404, "not_found"},
        OrderCase{"not_an_actor", Check::actor, 403, "forbidden"},
        OrderCase{"completed_by_someone_else", Check::not_completed, 409, "task_already_completed"},
        OrderCase{"not_pending", Check::pending, 409, "task_not_pending"},
        OrderCase{"stale_version", Check::version, 409, "task_changed"},
        OrderCase{"blank_justification", Check::justification, 400, "justification_required"},
        OrderCase{"required_item_open", Check::checklist, 409, "checklist_pending"},
        OrderCase{"protected_field", Check::protected_fields, 403, "field_protected"},
        OrderCase{"invalid_data", Check::validation, 400, "validation"},
        OrderCase{"no_signature_check", Check::signature, 401, "identity_not_confirmed"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(TaskActions, AnActionMergesOnlyWhatTheStepLetsBeEditedAndCompletesTheTask) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
    // The body claims a total of 999, but the rows add up to 10 + 5.5 = 15.5, and that is what
    // must be stored. Fields left out of the body keep the value they had.
    const json data{
        {"parecer", "De acordo"},
        {"itens", {{{"rowId", "r1"}, {"valor", 10}}, {{"rowId", "r2"}, {"valor", 5.5}}}},
        {"total", 999}};
    const httplib::Result done = act(task_id, approval(2, data), m_carla, "k-1");
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_EQ(data_of(done)["task"]["status"], "completed");
    EXPECT_EQ(data_of(done)["task"]["deadlineStatus"], "closed");

    const json stored = stored_data();
    EXPECT_EQ(stored["parecer"], "De acordo");
    EXPECT_EQ(stored["total"], 15.5);  // recomputed over what the body said
    EXPECT_EQ(stored["interno"], "segredo");
    EXPECT_EQ(stored["resumo"], "fixo");
    // The approval leads from `revisar` to the end event, whose scope is the process, so the whole
    // request closes with its task.
    EXPECT_EQ(text("SELECT status FROM requests WHERE id = ?1", m_request_id), "completed");
    // The task's outcome holds the action's type, `approve`, while the decision's result holds the
    // configured `approved`; the two are easy to mix up.
    EXPECT_EQ(text("SELECT outcome FROM tasks WHERE id = ?1", task_id), "approve");

    const json detail = data_of(get("/api/tasks/" + task_id, m_carla));
    const json decision = detail["decision"];
    EXPECT_EQ(decision["actionId"], "aprovar");
    EXPECT_EQ(decision["actionType"], "approve");
    EXPECT_EQ(decision["label"], "Aprovar");
    EXPECT_EQ(decision["result"], "approved");
    EXPECT_EQ(decision["justification"], "");
    EXPECT_EQ(decision["user"], json({{"id", "usr-carla"}, {"name", "Carla Executora"}}));
    EXPECT_EQ(decision["at"], db::time_text(now()));
    EXPECT_EQ(detail["checklist"][0]["checkedByName"], "Carla Executora");
    // Closed, the checklist no longer changes.
    EXPECT_EQ(error_code_of(tick(task_id, "chk_docs", false, m_carla)), "task_not_pending");
}

// The action's target is the review step itself, so returning creates a second task for the same
// element while the first one waits. Finishing the second resumes the first rather than ending the
// request, and only the first one's approval completes it.
TEST_F(TaskActions, AReturnSendsTheRequestBackToItsTarget) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
    json body = approval(2);
    body["actionId"] = "devolver";
    const httplib::Result done = act(task_id, body, m_carla, "k-1");
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_EQ(data_of(done)["decision"]["actionType"], "return");
    EXPECT_EQ(text("SELECT outcome FROM tasks WHERE id = ?1", task_id), "return");
    // The status filter singles out the new task, since both tasks share the request and the
    // element and the first is now `waiting_return`.
    const std::string again = text(
        "SELECT id FROM tasks WHERE request_id = ?1 AND status = 'pending' AND element_id = "
        "'revisar'",
        m_request_id);
    EXPECT_NE(again, task_id);
    EXPECT_EQ(text("SELECT status FROM requests WHERE id = ?1", m_request_id), "running");
    EXPECT_EQ(data_of(get("/api/tasks/" + task_id, m_carla))["task"]["status"], "waiting_return");

    // Once the step it went back to is done, the task is worked again, with no decision yet, and
    // its second action is kept beside the first.
    ASSERT_EQ(tick(again, "chk_docs", true, m_carla)->status, 200);
    // The new task counts its versions from 1 on its own, so one tick makes it 2 whatever happened
    // to the first task.
    ASSERT_EQ(act(again, approval(2), m_carla, "k-2")->status, 200);
    const json resumed = data_of(get("/api/tasks/" + task_id, m_carla));
    EXPECT_EQ(resumed["task"]["status"], "pending");
    EXPECT_EQ(resumed["decision"], nullptr);
    // The version is read from the answer instead of being counted, because the task has been
    // through a return and a resumption. No new tick is made: the one from before the return still
    // meets the checklist.
    const httplib::Result approved =
        act(task_id, approval(resumed["task"]["version"]), m_carla, "k-3");
    ASSERT_EQ(approved->status, 200) << approved->body;
    EXPECT_EQ(data_of(get("/api/tasks/" + task_id, m_carla))["decision"]["actionId"], "aprovar");
    // The return and the later approval are separate rows, although the detail shows only the
    // latest decision.
    EXPECT_EQ(text("SELECT COUNT(*) FROM task_decisions WHERE task_id = ?1", task_id), "2");
    EXPECT_EQ(text("SELECT status FROM requests WHERE id = ?1", m_request_id), "completed");
}

TEST_F(TaskActions, AFileOfAnotherRecordIsRefused) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
    // The draft is Carla's own, so the refusal cannot come from a file she has no right to. What
    // is wrong is that the file belongs to the draft and not to the task's request.
    const std::string draft =
        data_of(post("/api/files/drafts", R"({"versionId":"ver-revisao-1"})", m_carla))["id"];
    const std::string boundary = "----varnel-teste";
    std::string form;
    // The multipart body is written by hand: each part opens with two dashes and the boundary, and
    // the last delimiter has two more dashes at its end. The Content-Type header names the
    // boundary without these additions.
    for (const auto& [part, value] : std::vector<std::pair<std::string, std::string>>{
             {"ownerType", "request_draft"}, {"ownerId", draft}, {"fieldId", "anexos"}}) {
        form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                "\"\r\n\r\n" + value + "\r\n";
    }
    form += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"nota.pdf\"\r\n"
            "Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--" +
            boundary + "--\r\n";
    const httplib::Result uploaded =
        client().Post("/api/files", {{"Authorization", "Bearer " + m_carla}}, form,
                      "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(uploaded->status, 201) << uploaded->body;
    const std::string file_id = data_of(uploaded)["file"]["id"];

    // The version, the checklist and the opinion are all in order, so the attachment is the only
    // reason for the 400. `anexos` is sent as an array holding one object with the file's id.
    const httplib::Result refused =
        act(task_id, approval(2, {{"parecer", "ok!"}, {"anexos", {{{"id", file_id}}}}}), m_carla,
            "k-1");
    EXPECT_EQ(refused->status, 400) << refused->body;
    EXPECT_TRUE(body_of(refused)["error"]["fields"].contains("anexos"));
}

TEST_F(TaskActions, OneKeyActsOnceAndOnlyASuccessIsKept) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);

    // A refused attempt keeps nothing: corrected, it goes through under the same key.
    const httplib::Result refused = act(task_id, approval(2, {{"parecer", ""}}), m_carla, "k-1");
    // The empty opinion breaks the step's required rule. The refusal leaves the version at 2,
    // which is why the corrected attempt can send the same number.
    EXPECT_EQ(refused->status, 400) << refused->body;
    const httplib::Result first = act(task_id, approval(2), m_carla, "k-1");
    ASSERT_EQ(first->status, 200) << first->body;

    // A retry after a lost answer replays it, even with a renewed signature token.
    json retry = approval(2);
    retry["signatureToken"] = "outro-token";
    const httplib::Result again = act(task_id, retry, m_carla, "k-1");
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
    EXPECT_EQ(again->body, first->body);

    // The same key with other content is refused; a new key meets the completed task.
    EXPECT_EQ(error_code_of(act(task_id, approval(2, {{"parecer", "Outro"}}), m_carla, "k-1")),
              "idempotency_key_reused");
    // Completion is checked before the version and applies even to the person who completed the
    // task, so Carla gets `task_already_completed` for her own approval.
    const httplib::Result later = act(task_id, approval(2), m_carla, "k-2");
    EXPECT_EQ(later->status, 409);
    EXPECT_EQ(error_code_of(later), "task_already_completed");
    // One event after a refusal, a success, a replay and two more refusals: only the action that
    // went through reached the timeline.
    EXPECT_EQ(text("SELECT COUNT(*) FROM timeline_events WHERE type = 'task.decision'"
                   " AND task_id = ?1",
                   task_id),
              "1");

    // A body nested too deep to be read is refused before anything walks it.
    const std::string deep = R"({"actionId": "aprovar", "data": )" + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    const httplib::Result unreadable =
        post("/api/tasks/" + task_id + "/actions", deep, m_carla, {{"Idempotency-Key", "k-3"}});
    EXPECT_EQ(unreadable->status, 400);
    EXPECT_EQ(error_code_of(unreadable), "invalid_body");

    const httplib::Result keyless =
        post("/api/tasks/" + task_id + "/actions", approval(2).dump(), m_carla);
    EXPECT_EQ(keyless->status, 400);
    EXPECT_TRUE(body_of(keyless)["error"]["fields"].contains("Idempotency-Key"));
}

TEST_F(TaskActions, OfTwoPeopleActingAtOnceOneWinsAndTheOtherLearnsWho) {
    // Repeated because a single round might not bring the two actions close enough together to
    // compete.
    for (int round = 0; round < 3; ++round) {
        const std::string task_id = open_request();
        ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
        std::atomic<bool> go{false};
        // Each thread fills its own slot, and the slots are read only after both joins, so they
        // need no lock.
        std::optional<httplib::Result> results[2];
        const std::string tokens[2] = {m_carla, m_bruno};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            // `i` is copied because the loop changes it while the threads run. The rest is
            // captured by reference and outlives them, as both are joined within the same round.
            threads.emplace_back([&, i] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                // Different keys keep the loser from being taken for a retry of the winner; the
                // round number keeps keys from an earlier round from coming back.
                results[i] = act(task_id, approval(2), tokens[i],
                                 "corrida-" + std::to_string(round) + "-" + std::to_string(i));
            });
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        // A Result is false when no answer arrived, and using it would then be invalid. The
        // assertion waits until after the joins, because leaving the function with a running
        // thread would terminate the program.
        ASSERT_TRUE(results[0] && *results[0] && results[1] && *results[1]);
        // If neither succeeded, index 1 is picked and the 200 check fails; if both did, the 409
        // check on the other one fails. Exactly one success gets through.
        const int winner = (*results[0])->status == 200 ? 0 : 1;
        const httplib::Result& won = *results[winner];
        const httplib::Result& lost = *results[1 - winner];
        ASSERT_EQ(won->status, 200) << won->body;
        ASSERT_EQ(lost->status, 409) << lost->body;
        EXPECT_EQ(error_code_of(lost), "task_already_completed");
        const std::string winner_id = winner == 0 ? "usr-carla" : "usr-bruno";
        EXPECT_EQ(body_of(lost)["error"]["fields"]["completedBy"], winner_id);
        EXPECT_EQ(text("SELECT completed_by FROM tasks WHERE id = ?1", task_id), winner_id);
        // Taken by one of them, the task still reads as the shared one it was.
        EXPECT_EQ(data_of(get("/api/tasks/" + task_id, m_carla))["task"]["shared"], true);
    }
}

TEST_F(TaskActions, ATickIsRecordedAndOutdatesTheVersionActionsWereBasedOn) {
    const std::string task_id = open_request();
    // These three refusals must not count as changes: the first real tick below still brings the
    // version to 2, not higher.
    EXPECT_EQ(tick(task_id, "chk_docs", true, m_diego)->status, 403);
    EXPECT_EQ(tick(task_id, "chk_nenhum", true, m_carla)->status, 404);
    EXPECT_EQ(put("/api/tasks/" + task_id + "/checklist/chk_docs", R"({"checked": "sim"})", m_carla)
                  ->status,
              400);

    // Moves the clock away from the moment the task was created, so `checkedAt` can only match if
    // it holds the time of the tick.
    advance(std::chrono::seconds{30});
    const httplib::Result ticked = tick(task_id, "chk_docs", true, m_bruno);
    ASSERT_EQ(ticked->status, 200) << ticked->body;
    EXPECT_EQ(data_of(ticked)["taskVersion"], 2);
    EXPECT_EQ(data_of(ticked)["item"]["checkedBy"], "usr-bruno");
    EXPECT_EQ(data_of(ticked)["item"]["checkedAt"], db::time_text(now()));
    // Ticking what is ticked changes nothing.
    EXPECT_EQ(data_of(tick(task_id, "chk_docs", true, m_carla))["taskVersion"], 2);
    // Carla's repeated tick neither raised the version nor made an error, so a client may safely
    // send it twice.
    EXPECT_EQ(version_of(task_id, m_carla), 2);

    // Carla's action was based on the checklist as it was before Bruno's tick.
    EXPECT_EQ(error_code_of(act(task_id, approval(1), m_carla, "k-1")), "task_changed");

    const json unticked = data_of(tick(task_id, "chk_docs", false, m_carla));
    EXPECT_EQ(unticked["taskVersion"], 3);
    EXPECT_EQ(unticked["item"]["checked"], false);
    EXPECT_TRUE(unticked["item"]["checkedBy"].is_null());
    // Version 3 is current, so this time the refusal comes from the item that is open again and
    // not from a stale version.
    EXPECT_EQ(error_code_of(act(task_id, approval(3), m_carla, "k-2")), "checklist_pending");
}

// A stand-in for the identity challenge: records what it was asked to redeem, and refuses when
// told to.
class RecordingSignatures final : public requests::tasks::SignatureCheck {
  public:
    // Records the action before it may refuse, so a refused call can be inspected as well. The
    // method is const in the interface, hence the mutable member.
    std::string redeem(db::Connection&, const requests::tasks::SignedAction& action,
                       db::Clock::time_point) const override {
        m_seen = action;
        if (m_refusal) {
            throw *m_refusal;
        }
        return "evd-1";
    }

    mutable std::optional<requests::tasks::SignedAction> m_seen;
    // Thrown as a copy, so it keeps refusing on each call until it is reset.
    std::optional<http::ApiError> m_refusal;
};

TEST_F(TaskActions, ASignedActionRedeemsItsTokenOverTheDataItSends) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
    RecordingSignatures signatures;
    const engine::Engine engine([clock = m_clock] { return clock->now(); });
    // The service works on the running server's database, so the task opened over HTTP is the one
    // acted on here. It reaches the signature check through a pointer, which lets the refusal be
    // changed between calls and requires `signatures` to outlive the service.
    const requests::tasks::TaskService service(m_server->server().database(), engine, &signatures);
    auth::Principal carla;
    carla.user.id = "usr-carla";
    carla.user.name = "Carla Executora";
    const requests::tasks::Caller caller{carla, "org-demo"};
    requests::tasks::ActionCall call;
    call.action_id = "assinar";
    call.data = {{"parecer", "Conferido"}};
    call.justification = "Assino";
    call.version = 2;
    call.signature_token = "tok-assinatura";

    // Set after the service was built and before the first call, which must then fail with this
    // very error.
    signatures.m_refusal =
        http::ApiError(409, "content_changed", "O conteúdo mudou depois do desafio.");
    try {
        service.act(caller, task_id, call);
        ADD_FAILURE() << "a refused signature completed the task";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.code(), "content_changed");
    }
    // The exception has to undo the whole action: the task is still pending and the opinion was
    // not merged. That is also why the same call, still naming version 2, can succeed next.
    EXPECT_EQ(text("SELECT status FROM tasks WHERE id = ?1", task_id), "pending");
    EXPECT_FALSE(stored_data().contains("parecer"));

    signatures.m_refusal.reset();
    const requests::tasks::ActionTaken taken = service.act(caller, task_id, call);
    ASSERT_TRUE(signatures.m_seen);
    EXPECT_EQ(signatures.m_seen->organization_id, "org-demo");
    EXPECT_EQ(signatures.m_seen->user_id, "usr-carla");
    EXPECT_EQ(signatures.m_seen->task_id, task_id);
    EXPECT_EQ(signatures.m_seen->action_id, "assinar");
    EXPECT_EQ(signatures.m_seen->task_version, 2);
    // The check receives the data as the caller sent it, not the merged document with Diego's
    // fields, because the signature covers what was sent.
    EXPECT_EQ(signatures.m_seen->data, call.data);
    EXPECT_EQ(signatures.m_seen->signature_token, "tok-assinatura");
    EXPECT_EQ(taken.decision.signature_evidence_id, "evd-1");
    EXPECT_EQ(taken.decision.justification, "Assino");
    EXPECT_EQ(text("SELECT signature_evidence_id FROM task_decisions WHERE task_id = ?1", task_id),
              "evd-1");
}

TEST_F(TaskActions, ASignatureConfirmedThroughItsChallengeCompletesTheActionOnce) {
    const std::string task_id = open_request();
    ASSERT_EQ(tick(task_id, "chk_docs", true, m_carla)->status, 200);
    // Sent both to the challenge and with the action; the token is bound to this content, so the
    // two must agree.
    const json data{{"parecer", "Conferido"}};
    const httplib::Result challenge =
        post("/api/tasks/" + task_id + "/signature-challenges",
             json{{"actionId", "assinar"}, {"data", data}, {"method", "password"}}.dump(), m_carla);
    ASSERT_EQ(challenge->status, 201) << challenge->body;
    // Confirming with the password turns the challenge into a signature token, which the action
    // then carries. The three calls depend on each other in this order.
    const httplib::Result proof = post(
        "/api/signature-challenges/" + data_of(challenge)["id"].get<std::string>() + "/confirm",
        json{{"password", k_password}}.dump(), m_carla);
    ASSERT_EQ(proof->status, 200) << proof->body;
    json body{{"actionId", "assinar"},
              {"data", data},
              {"justification", "Assino"},
              {"version", 2},
              {"signatureToken", data_of(proof)["signatureToken"]}};

    // Other data than the challenge bound is refused, and the token stays good for the right one.
    json changed = body;
    changed["data"]["parecer"] = "Conferido com ressalvas";
    const httplib::Result refused = act(task_id, changed, m_carla, "sig-1");
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(body_of(refused)["error"]["code"], "content_changed");
    EXPECT_EQ(text("SELECT status FROM tasks WHERE id = ?1", task_id), "pending");

    // Sent under a new key with the same token as the refused attempt, so its success shows that
    // the refusal did not use the token up.
    const httplib::Result signed_action = act(task_id, body, m_carla, "sig-2");
    ASSERT_EQ(signed_action->status, 200) << signed_action->body;
    const std::string evidence =
        text("SELECT signature_evidence_id FROM task_decisions WHERE task_id = ?1", task_id);
    EXPECT_EQ(text("SELECT task_id FROM signature_evidence WHERE id = ?1", evidence), task_id);
    // The same key replays the success; the token itself cannot sign again.
    EXPECT_EQ(act(task_id, body, m_carla, "sig-2")->status, 200);
    // Still one piece of evidence after the replay, so the second call answered from the kept
    // success and did not redeem the token again.
    EXPECT_EQ(text("SELECT COUNT(*) FROM signature_evidence WHERE task_id = ?1", task_id), "1");
}

}  // namespace
}  // namespace devserver::testing
