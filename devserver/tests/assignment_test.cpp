/*
 * Exercises the three ways a task involves somebody else: its holder forwards it, its holder asks
 * for an opinion, or a monitor redistributes several tasks at once. SetUp writes requests, tasks
 * and candidates straight into the server's database, and the tests then act through HTTP with
 * send(). Outcomes are checked in the response, in the stored rows read by holding() and
 * events_after_start(), and in the inbox a user sees. Tasks start at version 1 and timelines at
 * sequence 1, so the numbers expected after a change count from there. The refusal tests also
 * check that nothing was changed or recorded.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/clock.h"
#include "requests/assignment/json.h"
#include "requests/assignment/service.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Open requests of the seeded organisations with tasks in every state that matters here:
//   tsk-carla   Compras, Carla's
//   tsk-shared  Compras, shared with Carla and Elisa, no assignee
//   tsk-ferias  Férias, Carla's
//   tsk-done    Compras, completed by Carla
//   tsk-other   Contratos of the second organisation, Joana's
// Carla may execute everywhere in Demo, Elisa monitors Compras only, Diego only requests, Ana
// administers Demo; Helena is inactive and Igor belongs to no organisation.
class Assignment : public ServerTest {
  protected:
    // The base SetUp goes first because the clock and the server used below belong to the base
    // fixture.
    void SetUp() override {
        ServerTest::SetUp();
        // The this-> is needed: inside its own initialiser the plain name "now" already means the
        // local string. The rows share this one time, taken from the fixture's clock, which
        // advance() can move later.
        const std::string now = db::time_text(this->now());
        database().write([&](db::Connection& connection) {
            // Runs one statement with its values bound in order, the first to ?1, the second to ?2
            // and so on. A number can be repeated in the SQL, as with ?6 for both created_at and
            // updated_at.
            const auto run = [&](const std::string& sql, const auto&... values) {
                connection.prepare(sql).bind(values...).run();
            };
            // Opens a request on the application's lowest-numbered version, together with its
            // first timeline event. The application must already be seeded with a version.
            const auto request = [&](const std::string& id, const std::string& organization,
                                     const std::string& application, const std::string& number) {
                db::Statement version = connection.prepare(
                    "SELECT id FROM app_versions WHERE application_id = ?1 ORDER BY number");
                version.bind(application);
                // A failed ASSERT leaves just this lambda, so SetUp would go on with the remaining
                // rows. The application id is printed to show which one had no version.
                ASSERT_TRUE(version.step()) << application;
                run("INSERT INTO requests (id, organization_id, application_id, version_id,"
                    " number, status, created_at, updated_at)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, 'running', ?6, ?6)",
                    id, organization, application, version.text("id"), number, now);
                // What the engine wrote when it opened the request.
                run("INSERT INTO timeline_events (id, request_id, sequence, type, at)"
                    " VALUES (?1, ?2, 1, 'request.started', ?3)",
                    "evt-" + id, id, now);
            };
            // Each task gets the mode 'shared' and version 1, whether or not it has an assignee.
            // What makes a task shared in these tests is the missing assignee together with rows
            // in task_candidates.
            const auto task = [&](const std::string& id, const std::string& request_id,
                                  const std::string& organization,
                                  const std::optional<std::string>& assignee,
                                  const std::string& status) {
                run("INSERT INTO tasks (id, organization_id, request_id, element_id, token_id,"
                    " title, status, assignment_mode, assignee_id, version, created_at,"
                    " updated_at) VALUES (?1, ?2, ?3, 'analisar', 'tok', 'Analisar', ?4,"
                    " 'shared', ?5, 1, ?6, ?6)",
                    id, organization, request_id, status, assignee, now);
            };
            // The number 2027-000001 appears twice, which works here because the two requests
            // belong to different organisations.
            request("req-compras", "org-demo", "app-compras", "2027-000001");
            request("req-ferias", "org-demo", "app-ferias", "2027-000002");
            request("req-contratos", "org-segunda", "app-contratos", "2027-000001");
            task("tsk-carla", "req-compras", "org-demo", "usr-carla", "pending");
            // No assignee: the task is open to the candidates inserted below, Carla and Elisa,
            // until somebody forwards or redistributes it.
            task("tsk-shared", "req-compras", "org-demo", std::nullopt, "pending");
            task("tsk-ferias", "req-ferias", "org-demo", "usr-carla", "pending");
            task("tsk-done", "req-compras", "org-demo", "usr-carla", "completed");
            task("tsk-other", "req-contratos", "org-segunda", "usr-joana", "pending");
            for (const std::string user : {"usr-carla", "usr-elisa"}) {
                run("INSERT INTO task_candidates (task_id, user_id) VALUES ('tsk-shared', ?1)",
                    user);
            }
        });
    }

    // Direct access to the running server's database, past the HTTP layer and its permission
    // checks. It serves to prepare rows and to inspect what a request left behind.
    db::Database& database() { return m_server->server().database(); }

    // Signs a user in on first use and returns the same token afterwards. The reference stays
    // valid while other logins are added, because inserting into a std::map does not move its
    // existing entries.
    const std::string& token(const std::string& login) {
        auto found = m_tokens.find(login);
        if (found == m_tokens.end()) {
            found = m_tokens.emplace(login, sign_in(login)).first;
        }
        return found->second;
    }

    // Posts as the given user and returns the raw result, so callers can look at refusals as well
    // as successes.
    httplib::Result send(const std::string& login, const std::string& path, const json& body) {
        return post(path, body.dump(), token(login));
    }

    // Who holds a task as the tables have it: an assignee, or none and a list of candidates. The
    // version tells whether the task was changed, since these tests expect it to grow by one per
    // move.
    struct Holding {
        std::optional<std::string> assignee;
        std::vector<std::string> candidates;
        std::string mode;
        std::int64_t version = 0;
    };

    Holding holding(const std::string& task_id) {
        return database().read([&](db::Connection& connection) {
            Holding held;
            // Both queries run inside one read() call and fill one Holding, so a test compares the
            // assignee and the candidates from a single call.
            db::Statement task = connection.prepare(
                "SELECT assignee_id, assignment_mode, version FROM tasks WHERE id = ?1");
            task.bind(task_id);
            // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void
            // and this lambda returns a Holding.
            EXPECT_TRUE(task.step()) << task_id;
            held.assignee = task.optional_text("assignee_id");
            held.mode = task.text("assignment_mode");
            held.version = task.integer("version");
            // Sorted by user id, so that tests can compare against a fixed list such as
            // {"usr-carla", "usr-elisa"} whatever order the rows were inserted in.
            db::Statement candidates = connection.prepare(
                "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
            candidates.bind(task_id);
            while (candidates.step()) {
                held.candidates.push_back(candidates.text("user_id"));
            }
            return held;
        });
    }

    struct Event {
        std::int64_t sequence;
        std::string type;
        std::string task_id;
        std::optional<std::string> actor;
        json payload;
    };

    // The events after the request's first, in order.
    std::vector<Event> events_after_start(const std::string& request_id) {
        return database().read([&](db::Connection& connection) {
            // Sequence 1 is the request.started row written by SetUp. Leaving it out means that an
            // empty result says the calls under test recorded nothing on this request.
            db::Statement query = connection.prepare(
                "SELECT sequence, type, task_id, actor_id, payload_json FROM timeline_events"
                " WHERE request_id = ?1 AND sequence > 1 ORDER BY sequence");
            query.bind(request_id);
            std::vector<Event> events;
            while (query.step()) {
                events.push_back(Event{query.integer("sequence"), query.text("type"),
                                       query.text("task_id"), query.optional_text("actor_id"),
                                       json::parse(query.text("payload_json"))});
            }
            return events;
        });
    }

    // Asks the HTTP endpoint rather than the tables, so it shows what the user would see.
    // Duplicates are kept, which lets a test require that a task appears exactly once.
    std::vector<std::string> inbox_ids(const std::string& login) {
        std::vector<std::string> ids;
        for (const json& task : data_of(get("/api/tasks", token(login)))) {
            ids.push_back(task["id"]);
        }
        return ids;
    }

    // Tokens by login, filled by token(). GoogleTest builds a new fixture object for each test, so
    // no token is carried from one test to the next.
    std::map<std::string, std::string, std::less<>> m_tokens;
};

// The error object of a refusal; empty for anything else.
json error_of(const httplib::Result& result) {
    const json body = body_of(result);
    // The order of the checks matters: body is const, and operator[] on a const json must not be
    // given a missing key, so contains() has to come first.
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) {
        return json::object();
    }
    return body["error"];
}

// For a success or an error without fields this is an empty object, so contains() on the result is
// simply false and the test fails with a readable message instead of an exception.
json field_errors(const httplib::Result& result) {
    return error_of(result).value("fields", json::object());
}

// ---- forwarding -----------------------------------------------------------------------------

struct Refusal {
    // Serves as the test name in the parameterised suite and as the trace label in the opinions
    // loop. As a test name it must be unique and made of letters and digits.
    std::string name;
    std::string login;
    // The whole path, including the task id, so the same struct describes refusals of both the
    // forward and the opinions endpoint.
    std::string path;
    json body;
    int status;
    std::string code;
    std::string field;  // the field named for a 400, else ""
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << refusal.name;
}

// Forwarding and asking an opinion take the same two keys, so both use this body. The default
// message is valid, which keeps a row about a bad target from failing on the message instead.
json handover(const std::string& to, const std::string& message = "Favor assumir.") {
    return json{{"toUserId", to}, {"message", message}};
}

class ForwardRefusal : public Assignment, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ForwardRefusal, LeavesTheTaskWhereItWas) {
    const Refusal& refusal = GetParam();
    // The row decides who sends what and where; the checks after it are shared by all rows.
    const httplib::Result result = send(refusal.login, refusal.path, refusal.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, refusal.status) << result->body;
    EXPECT_EQ(error_code_of(result), refusal.code);
    if (!refusal.field.empty()) {
        EXPECT_TRUE(field_errors(result).contains(refusal.field)) << result->body;
    }
    // Looks at tsk-carla whichever task the row addressed. For rows aimed at that task this proves
    // it was not moved; the event check also covers tsk-done, which belongs to the same request.
    const Holding held = holding("tsk-carla");
    EXPECT_EQ(held.assignee, "usr-carla");
    EXPECT_EQ(held.version, 1);
    EXPECT_TRUE(events_after_start("req-compras").empty());
}

// Diego and Elisa are refused because the task is assigned to Carla; that Elisa monitors Compras
// does not give her the right to forward it. The 400 rows are sent by Carla on her own pending
// task, so just the target or the message can be at fault. A target has to be somebody else,
// active, a member of the organisation and able to execute.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardRefusal,
    ::testing::Values(
        Refusal{"SomeoneElsesTask", "diego.solicitante", "/api/tasks/tsk-carla/forward",
                handover("usr-ana"), 403, "forbidden", ""},
        Refusal{"CandidateOfATaskThatHasAnAssignee", "elisa.monitora",
                "/api/tasks/tsk-carla/forward", handover("usr-ana"), 403, "forbidden", ""},
        Refusal{"TaskOfAnotherOrganisation", "carla.executora", "/api/tasks/tsk-other/forward",
                handover("usr-ana"), 404, "not_found", ""},
        Refusal{"ClosedTask", "carla.executora", "/api/tasks/tsk-done/forward", handover("usr-ana"),
                409, "task_not_pending", ""},
        Refusal{"TargetWithoutExecute", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-diego"), 400, "validation", "toUserId"},
        Refusal{"InactiveTarget", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-helena"), 400, "validation", "toUserId"},
        Refusal{"TargetOutsideTheOrganisation", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-joana"), 400, "validation", "toUserId"},
        Refusal{"UnknownTarget", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-ninguem"), 400, "validation", "toUserId"},
        Refusal{"TheAssigneeHerself", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-carla"), 400, "validation", "toUserId"},
        Refusal{"BlankMessage", "carla.executora", "/api/tasks/tsk-carla/forward",
                handover("usr-ana", "   "), 400, "validation", "message"}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return row.param.name; });

// Id and message are sent with surrounding blanks, and the stored values must come without them: "
// usr-ana " finds Ana, and the event holds the trimmed message.
TEST_F(Assignment, ForwardGivesTheTaskToTheTargetAndRecordsTheMessage) {
    const httplib::Result result =
        send("carla.executora", "/api/tasks/tsk-carla/forward",
             handover("  usr-ana ", "  Ana aprova compras deste porte.  "));
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(data_of(result)["assignee"],
              (json{{"id", "usr-ana"}, {"name", "Ana Administradora"}}));
    // SetUp wrote version 1, so one forward makes it 2. The same number is checked in the table
    // below.
    EXPECT_EQ(data_of(result)["version"], 2);

    EXPECT_EQ(holding("tsk-carla").assignee, "usr-ana");
    EXPECT_EQ(holding("tsk-carla").version, 2);
    const std::vector<Event> events = events_after_start("req-compras");
    // An ASSERT, since events[0] must not be read from an empty list. One event also means the
    // forward was not recorded twice.
    ASSERT_EQ(events.size(), 1u);
    // The event follows request.started, which took sequence 1.
    EXPECT_EQ(events[0].sequence, 2);
    EXPECT_EQ(events[0].type, "task.forwarded");
    EXPECT_EQ(events[0].task_id, "tsk-carla");
    EXPECT_EQ(events[0].actor, "usr-carla");
    EXPECT_EQ(events[0].payload["message"], "Ana aprova compras deste porte.");
    EXPECT_EQ(events[0].payload["fromUserId"], "usr-carla");
    EXPECT_EQ(events[0].payload["toUserId"], "usr-ana");

    // The task has to leave one inbox and enter the other; checking Ana's alone would miss a task
    // shown to both.
    EXPECT_EQ(std::ranges::count(inbox_ids("carla.executora"), "tsk-carla"), 0);
    EXPECT_EQ(std::ranges::count(inbox_ids("ana.admin"), "tsk-carla"), 1);
    // The task is Ana's now: Carla can no longer move it.
    EXPECT_EQ(
        send("carla.executora", "/api/tasks/tsk-carla/forward", handover("usr-fabio"))->status,
        403);
}

TEST_F(Assignment, ForwardingASharedTaskTakesItFromTheOtherCandidates) {
    // Elisa may forward here because she is a candidate of a task without an assignee, unlike
    // tsk-carla, where Carla's assignment excludes her.
    const httplib::Result result =
        send("elisa.monitora", "/api/tasks/tsk-shared/forward", handover("usr-ana"));
    ASSERT_EQ(result->status, 200) << result->body;

    const Holding held = holding("tsk-shared");
    EXPECT_EQ(held.assignee, "usr-ana");
    // The candidate rows must go as well. Carla had the same claim as Elisa, and if her row stayed
    // she could still see the task; instead she loses it from her inbox and gets 403 when she
    // tries to forward it.
    EXPECT_TRUE(held.candidates.empty());
    EXPECT_EQ(std::ranges::count(inbox_ids("carla.executora"), "tsk-shared"), 0);
    EXPECT_EQ(
        send("carla.executora", "/api/tasks/tsk-shared/forward", handover("usr-fabio"))->status,
        403);
}

// ---- opinions -------------------------------------------------------------------------------

TEST_F(Assignment, AskingAnOpinionIsRefusedLikeAForwardAndForBadTargets) {
    // These rows run one after the other against the same data. That works because a refusal
    // changes nothing, so no row depends on the one before. "NoQuestion" leaves the message key
    // out altogether, while the blank message is covered by the forward rows.
    const std::vector<Refusal> refusals{
        {"NotAnActor", "diego.solicitante", "/api/tasks/tsk-carla/opinions", handover("usr-ana"),
         403, "forbidden", ""},
        {"ClosedTask", "carla.executora", "/api/tasks/tsk-done/opinions", handover("usr-ana"), 409,
         "task_not_pending", ""},
        {"OtherOrganisation", "carla.executora", "/api/tasks/tsk-other/opinions",
         handover("usr-ana"), 404, "not_found", ""},
        {"Herself", "carla.executora", "/api/tasks/tsk-carla/opinions", handover("usr-carla"), 400,
         "validation", "toUserId"},
        {"Inactive", "carla.executora", "/api/tasks/tsk-carla/opinions", handover("usr-helena"),
         400, "validation", "toUserId"},
        {"NotAMember", "carla.executora", "/api/tasks/tsk-carla/opinions", handover("usr-igor"),
         400, "validation", "toUserId"},
        {"NoQuestion", "carla.executora", "/api/tasks/tsk-carla/opinions",
         json{{"toUserId", "usr-diego"}}, 400, "validation", "message"},
    };
    for (const Refusal& refusal : refusals) {
        // Adds the row's name to failure messages, which would otherwise not say which pass of the
        // loop went wrong.
        SCOPED_TRACE(refusal.name);
        const httplib::Result result = send(refusal.login, refusal.path, refusal.body);
        EXPECT_EQ(result->status, refusal.status) << result->body;
        EXPECT_EQ(error_code_of(result), refusal.code);
        if (!refusal.field.empty()) {
            EXPECT_TRUE(field_errors(result).contains(refusal.field)) << result->body;
        }
    }
    // Diego is the person asked in the "NoQuestion" row, so a total of 0 shows that the refused
    // question was not stored for him.
    EXPECT_EQ(data_of(get("/api/task-opinions/paginator", token("diego.solicitante")))["total"], 0);
}

TEST_F(Assignment, AnOpinionIsAnsweredOnceAndOnlyByThePersonAsked) {
    // Diego cannot execute tasks and is refused as the target of a forward, yet he can be asked:
    // giving an opinion does not need that right.
    const httplib::Result asked = send("carla.executora", "/api/tasks/tsk-carla/opinions",
                                       handover("usr-diego", " O fornecedor é o habitual? "));
    ASSERT_EQ(asked->status, 201) << asked->body;
    const json opinion = data_of(asked);
    EXPECT_EQ(opinion["question"], "O fornecedor é o habitual?");
    EXPECT_EQ(opinion["status"], "pending");
    EXPECT_EQ(opinion["requestedBy"]["name"], "Carla Executora");
    EXPECT_EQ(opinion["requestedTo"]["name"], "Diego Solicitante");
    EXPECT_TRUE(opinion["answer"].is_null());
    // The opinion is answered through its own id, not through the task's, so the path is built
    // from the create response.
    const std::string answer_path =
        "/api/task-opinions/" + opinion["id"].get<std::string>() + "/answer";

    // These three come before the real answer, while the opinion is still pending, so each refusal
    // has its own reason: Carla asked but was not asked, Joana is in another organisation, and
    // Diego's text is blank. None of them may use up the single answer, which the success below
    // confirms.
    EXPECT_EQ(send("carla.executora", answer_path, json{{"message", "Eu mesma respondo."}})->status,
              403);
    EXPECT_EQ(send("joana.segunda", answer_path, json{{"message", "Sim."}})->status, 404);
    EXPECT_EQ(send("diego.solicitante", answer_path, json{{"message", "  "}})->status, 400);

    const httplib::Result answered =
        send("diego.solicitante", answer_path, json{{"message", " Sim, o de sempre. "}});
    ASSERT_EQ(answered->status, 200) << answered->body;
    EXPECT_EQ(data_of(answered)["status"], "answered");
    EXPECT_EQ(data_of(answered)["answer"], "Sim, o de sempre.");
    EXPECT_TRUE(data_of(answered)["answeredAt"].is_string());

    // Sent by the right person with a valid text, so the 409 can only come from the opinion having
    // been answered already.
    const httplib::Result again =
        send("diego.solicitante", answer_path, json{{"message", "Mudei de ideia."}});
    EXPECT_EQ(again->status, 409) << again->body;
    EXPECT_EQ(error_code_of(again), "opinion_already_answered");

    // The task's detail lists it with the first answer.
    const std::vector<requests::assignment::OpinionRow> of_task =
        database().read([](db::Connection& connection) {
            // Calls the service function directly on a connection instead of going through an
            // endpoint.
            return requests::assignment::opinions_of_task(connection, "tsk-carla");
        });
    ASSERT_EQ(of_task.size(), 1u);
    // Still the first answer: the refused "Mudei de ideia." must not have replaced it.
    EXPECT_EQ(of_task[0].answer, "Sim, o de sempre.");

    // Exactly two events are expected, so neither the three refused answers nor the repeated one
    // may leave a trace on the timeline.
    std::vector<std::string> types;
    for (const Event& event : events_after_start("req-compras")) {
        types.push_back(event.type);
        EXPECT_EQ(event.task_id, "tsk-carla");
    }
    EXPECT_EQ(types, (std::vector<std::string>{"task.opinion_requested", "task.opinion_answered"}));
}

// Sets up one opinion per task for Diego and answers the middle one, so that the three filters
// give three different lists.
TEST_F(Assignment, TheOpinionsAskedOfMeFilterByStatus) {
    std::vector<std::string> ids;
    // ids keeps the order of asking, so ids[0] is the oldest and ids[2] the newest. The listing is
    // expected the other way round.
    for (const std::string task : {"tsk-carla", "tsk-ferias", "tsk-shared"}) {
        const httplib::Result asked = send("carla.executora", "/api/tasks/" + task + "/opinions",
                                           handover("usr-diego", "Pergunta sobre " + task));
        ASSERT_EQ(asked->status, 201) << asked->body;
        ids.push_back(data_of(asked)["id"]);
        advance(std::chrono::seconds(60));  // newest first is then a clear order
    }
    // Asked of someone else: never in Diego's list.
    ASSERT_EQ(send("carla.executora", "/api/tasks/tsk-carla/opinions", handover("usr-ana"))->status,
              201);
    // Answers just the second opinion: "pending" must then give ids[2] and ids[0], and "answered"
    // ids[1] alone.
    ASSERT_EQ(send("diego.solicitante", "/api/task-opinions/" + ids[1] + "/answer",
                   json{{"message", "Respondido."}})
                  ->status,
              200);

    // The expected ids are in listing order, newest first. An empty status is sent as "?status="
    // and must behave like no filter.
    struct Filter {
        std::string status;
        std::vector<std::string> expected;
    };
    for (const Filter& filter :
         {Filter{"", {ids[2], ids[1], ids[0]}}, Filter{"pending", {ids[2], ids[0]}},
          Filter{"answered", {ids[1]}}}) {
        SCOPED_TRACE("status=" + filter.status);
        const std::string query = "?status=" + filter.status;
        std::vector<std::string> listed;
        for (const json& opinion :
             data_of(get("/api/task-opinions" + query + "&page=1", token("diego.solicitante")))) {
            listed.push_back(opinion["id"]);
        }
        // Compared as vectors, so a list with the right opinions in the wrong order fails too.
        EXPECT_EQ(listed, filter.expected);
        // The paginator gets the same query as the list, and its total must agree with it: 3, 2
        // and 1 for the three filters.
        EXPECT_EQ(data_of(get("/api/task-opinions/paginator" + query,
                              token("diego.solicitante")))["total"],
                  filter.expected.size());
    }
    // A status outside the known ones is an error, not an empty list.
    EXPECT_EQ(get("/api/task-opinions?status=late", token("diego.solicitante"))->status, 400);
}

// ---- redistribution -------------------------------------------------------------------------

json to_user(std::vector<std::string> tasks, const std::string& user) {
    return json{{"taskIds", std::move(tasks)}, {"toUserId", user}};
}

// Names a team and leaves toUserId out. The endpoint wants exactly one of the two targets; the
// rows "BothTargets" and "NoTarget" build their bodies by hand because neither helper can express
// them.
json to_team(std::vector<std::string> tasks, const std::string& team) {
    return json{{"taskIds", std::move(tasks)}, {"toTeamId", team}};
}

// One refused redistribution. Unlike Refusal it has no path, since there is a single endpoint and
// the task ids travel in the body.
struct RedistributionRefusal {
    std::string name;
    std::string login;
    json body;
    int status;
    std::string code;
    std::string named;  // the task the error names in taskId, or the field of a 400
};

std::ostream& operator<<(std::ostream& out, const RedistributionRefusal& refusal) {
    return out << refusal.name;
}

class RedistributeRefusal : public Assignment,
                            public ::testing::WithParamInterface<RedistributionRefusal> {};

// A redistribution is all or nothing. In "OneClosedTask" the tasks tsk-carla and tsk-ferias could
// be moved by themselves, but tsk-done cannot, so all three stay and the two open ones keep
// version 1.
TEST_P(RedistributeRefusal, MovesNothing) {
    const RedistributionRefusal& refusal = GetParam();
    const httplib::Result result = send(refusal.login, "/api/tasks/redistribute", refusal.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, refusal.status) << result->body;
    EXPECT_EQ(error_code_of(result), refusal.code);
    const json error = error_of(result);
    // An error about a task names it in taskId, while a 400 lists the wrong field under fields.
    // Accepting either lets one check serve both kinds of row, and the value in `named` tells
    // which was meant.
    EXPECT_TRUE(error.value("taskId", "") == refusal.named ||
                field_errors(result).contains(refusal.named))
        << result->body;
    // Checked for rows that did not send these tasks as well; there the values are simply those
    // from SetUp.
    for (const std::string task : {"tsk-carla", "tsk-ferias"}) {
        EXPECT_EQ(holding(task).assignee, "usr-carla") << task;
        EXPECT_EQ(holding(task).version, 1) << task;
    }
    // tsk-shared has no assignee to compare, so its untouched state shows in its two candidates.
    EXPECT_EQ(holding("tsk-shared").candidates,
              (std::vector<std::string>{"usr-carla", "usr-elisa"}));
    EXPECT_TRUE(events_after_start("req-compras").empty());
    EXPECT_TRUE(events_after_start("req-ferias").empty());
}

// In the rows that mix good and bad tasks the bad one comes last, so a server that moved tasks
// while still checking the others would already have changed the earlier ones and fail the test.
// Carla holds tsk-carla but does not monitor, so holding a task is not enough to redistribute it.
// A missing target and a double target are both reported under toUserId.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedistributeRefusal,
    ::testing::Values(
        RedistributionRefusal{"WithoutMonitor", "carla.executora",
                              to_user({"tsk-carla"}, "usr-ana"), 403, "forbidden", "tsk-carla"},
        RedistributionRefusal{"OneTaskOfAnApplicationNotMonitored", "elisa.monitora",
                              to_user({"tsk-carla", "tsk-shared", "tsk-ferias"}, "usr-ana"), 403,
                              "forbidden", "tsk-ferias"},
        RedistributionRefusal{"OneTaskOfAnotherOrganisation", "ana.admin",
                              to_user({"tsk-carla", "tsk-other"}, "usr-fabio"), 404, "not_found",
                              "tsk-other"},
        RedistributionRefusal{"OneClosedTask", "ana.admin",
                              to_user({"tsk-carla", "tsk-ferias", "tsk-done"}, "usr-fabio"), 409,
                              "task_not_pending", "tsk-done"},
        RedistributionRefusal{"PersonWithoutExecute", "ana.admin",
                              to_user({"tsk-carla", "tsk-ferias"}, "usr-diego"), 400, "validation",
                              "toUserId"},
        RedistributionRefusal{"InactivePerson", "ana.admin", to_user({"tsk-carla"}, "usr-helena"),
                              400, "validation", "toUserId"},
        RedistributionRefusal{"InactiveTeam", "ana.admin",
                              to_team({"tsk-carla"}, "team-demo-arquivo"), 400, "validation",
                              "toTeamId"},
        RedistributionRefusal{"TeamOfAnotherOrganisation", "ana.admin",
                              to_team({"tsk-carla"}, "team-segunda-legal"), 400, "validation",
                              "toTeamId"},
        RedistributionRefusal{"BothTargets", "ana.admin",
                              json{{"taskIds", {"tsk-carla"}},
                                   {"toUserId", "usr-fabio"},
                                   {"toTeamId", "team-demo-operacoes"}},
                              400, "validation", "toUserId"},
        RedistributionRefusal{"NoTarget", "ana.admin", json{{"taskIds", {"tsk-carla"}}}, 400,
                              "validation", "toUserId"},
        RedistributionRefusal{"OnlyBlankIds", "ana.admin", to_user({" ", ""}, "usr-fabio"), 400,
                              "validation", "taskIds"}),
    [](const ::testing::TestParamInfo<RedistributionRefusal>& row) { return row.param.name; });

TEST_F(Assignment, RedistributingToATeamSharesEachTaskOnceWithItsActiveMembers) {
    // Three ids are sent but two tasks are meant: " tsk-carla " is the first id again once
    // trimmed. The count must therefore be 2.
    const httplib::Result result =
        send("ana.admin", "/api/tasks/redistribute",
             to_team({"tsk-carla", " tsk-carla ", "tsk-ferias"}, "team-demo-operacoes"));
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(data_of(result)["count"], 2);

    for (const std::string task : {"tsk-carla", "tsk-ferias"}) {
        SCOPED_TRACE(task);
        const Holding held = holding(task);
        // Carla held both tasks before. Giving them to the team clears her as assignee, and she
        // stays on as one of the candidates.
        EXPECT_EQ(held.assignee, std::nullopt);
        EXPECT_EQ(held.candidates, (std::vector<std::string>{"usr-carla", "usr-gabi"}));
        // Version 2 and not 3 for tsk-carla, although its id was sent twice: the duplicate must
        // not move the task a second time.
        EXPECT_EQ(held.version, 2);
    }
    // Collects the task of each event over both requests. Comparing the whole list shows one event
    // per task, placed on the timeline of the request the task belongs to.
    std::vector<std::string> moved;
    for (const std::string request : {"req-compras", "req-ferias"}) {
        for (const Event& event : events_after_start(request)) {
            EXPECT_EQ(event.type, "task.redistributed");
            EXPECT_EQ(event.actor, "usr-ana");
            EXPECT_EQ(event.payload["toTeamId"], "team-demo-operacoes");
            moved.push_back(event.task_id);
        }
    }
    EXPECT_EQ(moved, (std::vector<std::string>{"tsk-carla", "tsk-ferias"}));
    // Still in Carla's inbox, now as one of the team.
    std::optional<json> in_inbox;
    // Searches the inbox for the whole task object and not just its id, because the shared flag is
    // what matters here.
    for (const json& task : data_of(get("/api/tasks", token("carla.executora")))) {
        if (task["id"] == "tsk-carla") {
            in_inbox = task;
        }
    }
    // The optional is dereferenced next, so the test has to stop here if the task was not in the
    // inbox.
    ASSERT_TRUE(in_inbox);
    EXPECT_EQ((*in_inbox)["shared"], true);
}

// Elisa may do this because she monitors Compras, the application of this task; the refusal rows
// show her failing on tsk-ferias.
TEST_F(Assignment, RedistributingASharedTaskToAPersonEndsItsSharing) {
    const httplib::Result result =
        send("elisa.monitora", "/api/tasks/redistribute", to_user({"tsk-shared"}, "usr-ana"));
    ASSERT_EQ(result->status, 200) << result->body;

    const Holding held = holding("tsk-shared");
    EXPECT_EQ(held.assignee, "usr-ana");
    // With the candidate rows gone, Ana alone holds the task. Carla was a candidate, so her inbox
    // must no longer show it, and Ana's shows it once.
    EXPECT_TRUE(held.candidates.empty());
    EXPECT_EQ(std::ranges::count(inbox_ids("carla.executora"), "tsk-shared"), 0);
    EXPECT_EQ(std::ranges::count(inbox_ids("ana.admin"), "tsk-shared"), 1);
}

}  // namespace
}  // namespace devserver::testing
