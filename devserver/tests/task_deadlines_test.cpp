/*
 * Runs the deadline rules end to end against a real server whose clock belongs to the fixture.
 * Each test writes a published application straight into the database, opens a request over HTTP
 * so that the engine creates the task, and then works on that task with the tokens of different
 * users. Results are read back through the task detail, and through SQL where the test needs the
 * timeline, the creation time or the failure rows. The server is built with the fixture's clock
 * before anyone signs in, so due dates can be compared as exact text and time moves when a test
 * advances it.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/clock.h"
#include "engine/deadline.h"
#include "engine/sql_store.h"
#include "server_fixture.h"
#include "worktime/worktime.h"

// Due dates of tasks as monitors handle them over HTTP: changes, recalculation, history,
// pauses during opinions and the list of deadline issues.
namespace devserver::testing {
namespace {

using nlohmann::json;

// Applications of Demo with one step, "Analisar", given to Carla, whose requests Diego opens;
// Elisa monitors them, Bruno does not.
class TaskDeadlines : public ServerTest {
  protected:
    // Builds a server on the fixture's clock, then signs in the four users; the tokens last for
    // the whole test.
    void SetUp() override {
        Options options = test_options();
        // The lambda keeps its own copy of the clock handle, so the server and the tests read the
        // same time. Expectations such as computedAt being equal to now() depend on this, and it
        // has to be set before the server is built from the options.
        options.clock = [clock = m_clock] { return clock->now(); };
        m_server = std::make_unique<RunningServer>(options);
        m_diego = sign_in("diego.solicitante");
        m_carla = sign_in("carla.executora");
        m_bruno = sign_in("bruno.modelador");
        m_elisa = sign_in("elisa.monitora");
    }

    // A new application whose step has the deadline; returns its id.
    std::string publish(const json& deadline) {
        // The counter keeps ids apart when one test publishes several applications: the first is
        // app-prazo-1, the second app-prazo-2. The issue list test relies on that numbering.
        const std::string app = "app-prazo-" + std::to_string(++m_apps);
        const std::string version = "ver-" + app;
        // The extra braces around the action matter: a list of key and value pairs becomes an
        // object, and one more level makes it an array with that object in it.
        json config{
            {"assigneeType", "user"},
            {"assignee", "usr-carla"},
            {"actions", {{{"id", "concluir"}, {"type", "complete"}, {"label", "Concluir"}}}}};
        // A null deadline leaves the key out of the step's config altogether, instead of storing a
        // null under it.
        if (!deadline.is_null()) {
            config["deadline"] = deadline;
        }
        // The smallest flow that makes a task: start, the human task, end. With one human task in
        // it, a new request has a single task for open_task to find.
        const json flow{
            {"elements",
             {{{"id", "inicio"}, {"type", "startEvent"}, {"name", "Início"}},
              {{"id", "analisar"}, {"type", "humanTask"}, {"name", "Analisar"}, {"config", config}},
              {{"id", "fim"},
               {"type", "endEvent"},
               {"name", "Fim"},
               {"config", {{"scope", "process"}}}}}},
            {"connections",
             {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "analisar"}},
              {{"id", "c2"}, {"sourceId", "analisar"}, {"targetId", "fim"}}}}};
        // "limite" is the date field a dynamic deadline can point at. It is not marked as
        // required, so a request may be opened without it, which is how the issue list test gets
        // its missing value.
        const json form{{"fields",
                         {{{"id", "assunto"}, {"type", "text"}, {"label", "Assunto"}},
                          {{"id", "limite"}, {"type", "date"}, {"label", "Limite"}}}},
                        {"groups", json::array()}};
        const std::string now = db::time_text(this->now());
        // The rows are written directly, so a deadline config reaches the engine exactly as the
        // test gives it, even when it names a calendar that does not exist.
        m_server->server().database().write([&](db::Connection& connection) {
            // Values are bound in the order of the numbered parameters, and a number may be used
            // more than once: below, ?1 serves as id, name and code.
            const auto run = [&](const std::string& sql, const auto&... values) {
                connection.prepare(sql).bind(values...).run();
            };
            run("INSERT INTO applications (id, organization_id, name, code, status,"
                " version_selection, created_at, updated_at)"
                " VALUES (?1, 'org-demo', ?1, ?1, 'published', 'default', ?2, ?2)",
                app, now);
            // The application selects its version by 'default', so its one version is both
            // published and marked as the default.
            run("INSERT INTO app_versions (id, application_id, organization_id, number, status,"
                " is_default, created_at, published_at, form_json, flow_json)"
                " VALUES (?1, ?2, 'org-demo', 1, 'published', 1, ?3, ?3, ?4, ?5)",
                version, app, now, form.dump(), flow.dump());
            run("INSERT INTO version_audiences (version_id, position, type) VALUES (?1, 0, 'all')",
                version);
            // The monitor grant is scoped to one application, so it is repeated for each one
            // published. Elisa's rights in these tests come from it, and Bruno's refusals show
            // that he gains nothing by it.
            run("INSERT INTO access_group_grants (group_id, operation, scope, application_id,"
                " effect) VALUES ('grp-demo-monitoria-compras', 'monitor', 'application', ?1,"
                " 'allow')",
                app);
        });
        return app;
    }

    // Opens a request of the application and returns its task's id.
    std::string open_task(const std::string& app, const json& data = json::object()) {
        // Each opening gets its own key (abrir-1, abrir-2 and so on), since a repeated key could
        // replay an earlier answer instead of creating another request.
        const httplib::Result created =
            post("/api/requests", json{{"appId", app}, {"data", data}}.dump(), m_diego,
                 {{"Idempotency-Key", "abrir-" + std::to_string(++m_opened)}});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one. After a failure here the lookup below still runs.
        EXPECT_EQ(created->status, 201) << created->body;
        return text("SELECT id FROM tasks WHERE request_id = ?1", data_of(created)["id"]);
    }

    // First column of the first row, read as text; the value is bound to ?1. A query without rows
    // fails the test and prints its SQL.
    std::string text(const std::string& sql, const std::string& value) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(sql);
            query.bind(value);
            EXPECT_TRUE(query.step()) << sql;
            return query.text(0);
        });
    }

    // The types of the task's timeline events, in order.
    std::vector<std::string> events_of(const std::string& task_id) const {
        // Ordered by the stored sequence and not by time, because with a clock that stands still
        // several events can carry the same instant.
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(
                "SELECT type FROM timeline_events WHERE task_id = ?1 ORDER BY sequence");
            query.bind(task_id);
            std::vector<std::string> types;
            while (query.step()) {
                types.push_back(query.text("type"));
            }
            return types;
        });
    }

    // Fetches the detail anew on each call, so a test has to call it again after a change to see
    // the new version or due date. The token decides whose view is read.
    json task(const std::string& task_id, const std::string& token) const {
        const httplib::Result detail = get("/api/tasks/" + task_id, token);
        EXPECT_EQ(detail->status, 200) << detail->body;
        return data_of(detail)["task"];
    }

    // The fixture's time plus the hours, in the text form the API uses, so the result can be
    // compared with a dueAt directly. Negative hours give a past instant.
    std::string in(std::chrono::hours hours) const { return db::time_text(now() + hours); }

    // Sends the change with an optional idempotency key. The request is put together by hand so
    // that the extra header can go with it.
    httplib::Result change(const std::string& task_id, const json& body, const std::string& token,
                           const std::string& key = {}) const {
        httplib::Client http = client();
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        // Without a key the header is left out, not sent empty, so calls that pass none are
        // independent of each other.
        if (!key.empty()) {
            headers.emplace("Idempotency-Key", key);
        }
        return http.Put("/api/tasks/" + task_id + "/deadline", headers, body.dump(),
                        "application/json");
    }

    // Unlike a change, the tests' recalculation bodies carry a justification alone: no due date,
    // as the server works it out, and no version.
    httplib::Result recalculate(const std::string& task_id, const json& body,
                                const std::string& token) const {
        return post("/api/tasks/" + task_id + "/deadline/recalculate", body.dump(), token);
    }

    std::string m_diego;
    std::string m_carla;
    std::string m_bruno;
    std::string m_elisa;
    // GoogleTest builds a new fixture object for each test, so both counters start from zero again
    // and the generated ids are predictable within a test.
    int m_apps = 0;
    int m_opened = 0;
};

// One day of business time, so the due date depends on the working hours and holidays of a
// calendar. The recalculation test needs that dependency to be able to move the date.
const json k_one_business_day = json::parse(
    R"({"type": "fixed_duration", "calendarId": "", "duration": {"value": 1, "unit": "day", "businessTime": true}})");

// The deadline block records the calendar and its revision next to the due date, so a later change
// of the calendar can be told apart from what the task was counted with.
TEST_F(TaskDeadlines, ATaskShowsWhatItsDueDateWasCountedWith) {
    const std::string id = open_task(publish(k_one_business_day));
    const json shown = task(id, m_carla);
    EXPECT_TRUE(shown["dueAt"].is_string());
    EXPECT_EQ(shown["deadline"]["origin"], "fixed_duration");
    EXPECT_EQ(shown["deadline"]["calendarId"], "cal-demo-comercial");
    EXPECT_EQ(shown["deadline"]["calendarRevision"], 2);  // the seed added its holidays
    EXPECT_EQ(shown["deadline"]["calendarName"], "Comercial");
    EXPECT_EQ(shown["deadline"]["timezone"], "America/Sao_Paulo");
    // Exact equality holds because the server takes its time from the fixture and no test step has
    // moved it.
    EXPECT_EQ(shown["deadline"]["computedAt"], db::time_text(now()));
    EXPECT_TRUE(shown["deadlineIssue"].is_null());
    EXPECT_EQ(shown["deadlineHistory"], json::array());

    // A step without a deadline has no "deadline" key at all, while dueAt and deadlineStatus are
    // present and null. The difference matters to clients, and reading a key that is absent from a
    // const json is not allowed either.
    const json without = task(open_task(publish(nullptr)), m_carla);
    EXPECT_FALSE(without.contains("deadline"));
    EXPECT_TRUE(without["dueAt"].is_null());
    EXPECT_TRUE(without["deadlineStatus"].is_null());
}

// Each row departs from one acceptable request in a single respect, so the refusal can be put down
// to that respect. The task is read again at the end to show that none of the attempts left a
// trace.
TEST_F(TaskDeadlines, AChangeIsRefusedUntilEverythingChecksOut) {
    const std::string id = open_task(publish(k_one_business_day));
    const json before = task(id, m_elisa);
    const std::int64_t version = before["version"];
    const json good{{"dueAt", in(std::chrono::hours{48})},
                    {"justification", "Cliente pediu mais prazo"},
                    {"version", version}};
    // Copies the good body and replaces one key, or removes it when given a discarded value. Null
    // could not mark the removal, as it is a value a body may really contain.
    const auto with = [&](const char* key, json value) {
        json body = good;
        if (value.is_discarded()) {
            body.erase(key);
        } else {
            body[key] = std::move(value);
        }
        return body;
    };
    struct Case {
        const char* name;
        std::string task_id;
        // Points at a token member of the fixture, which outlives the table.
        const std::string* token;
        json body;
        int status;
        const char* code;
        const char* field;  // the field error expected, or ""
    };
    // A discarded json is a state that parsing uses for failures and that no real document value
    // has, so it is free to mean "leave this key out".
    const json gone = json(json::value_t::discarded);
    // Status and code tell the refusals apart: an unknown task is 404, a user without the
    // operation 403, a malformed body 400 with the field named. A well-formed but different
    // version is 409, because the request conflicts with the task's state and is not invalid in
    // itself. The assignee's row shows that working on a task gives no right to move its deadline.
    const std::vector<Case> cases{
        {"not a task of the organisation", "tsk-nada", &m_elisa, good, 404, "not_found", ""},
        {"no monitor operation", id, &m_bruno, good, 403, "forbidden", ""},
        {"the assignee only works it", id, &m_carla, good, 403, "forbidden", ""},
        {"no due date", id, &m_elisa, with("dueAt", gone), 400, "validation", "dueAt"},
        {"not an instant", id, &m_elisa, with("dueAt", "amanhã"), 400, "validation", "dueAt"},
        {"in the past", id, &m_elisa, with("dueAt", in(std::chrono::hours{-1})), 400, "validation",
         "dueAt"},
        {"blank justification", id, &m_elisa, with("justification", "   "), 400, "validation",
         "justification"},
        {"justification too long", id, &m_elisa, with("justification", std::string(1001, 'a')), 400,
         "validation", "justification"},
        {"no version", id, &m_elisa, with("version", gone), 400, "validation", "version"},
        {"another version", id, &m_elisa, with("version", version + 1), 409, "task_changed", ""},
    };
    // EXPECT keeps the loop going after a failure, so one run reports all the rows that differ, by
    // name.
    for (const Case& row : cases) {
        const httplib::Result answer = change(row.task_id, row.body, *row.token);
        EXPECT_EQ(answer->status, row.status) << row.name << ": " << answer->body;
        EXPECT_EQ(error_code_of(answer), row.code) << row.name;
        // The rows for 403, 404 and 409 name no field, so the error's field list is looked at for
        // validation errors alone.
        if (*row.field != '\0') {
            EXPECT_TRUE(body_of(answer)["error"]["fields"].contains(row.field))
                << row.name << ": " << answer->body;
        }
    }
    // The due date alone could hide a write that was undone or repeated; the unchanged version and
    // the empty history rule that out.
    const json after = task(id, m_elisa);
    EXPECT_EQ(after["dueAt"], before["dueAt"]);
    EXPECT_EQ(after["version"], version);
    EXPECT_EQ(after["deadlineHistory"], json::array());
}

// Completes the task first, then tries both ways of moving its deadline. Each has to fail because
// of the task's state, though Elisa has the right to do both on an open task.
TEST_F(TaskDeadlines, AClosedTaskKeepsItsDeadline) {
    const std::string id = open_task(publish(k_one_business_day));
    const std::int64_t version = task(id, m_carla)["version"];
    const httplib::Result done =
        post("/api/tasks/" + id + "/actions",
             json{{"actionId", "concluir"}, {"data", json::object()}, {"version", version}}.dump(),
             m_carla, {{"Idempotency-Key", "concluir-1"}});
    ASSERT_EQ(done->status, 200) << done->body;

    // The version sent is one above the one completed, to allow for the completion having raised
    // it. The expected code is task_not_pending and not task_changed, so the refusal is about the
    // state and not about a stale version.
    const httplib::Result changed = change(id,
                                           json{{"dueAt", in(std::chrono::hours{48})},
                                                {"justification", "Tarde demais"},
                                                {"version", version + 1}},
                                           m_elisa);
    EXPECT_EQ(changed->status, 409) << changed->body;
    EXPECT_EQ(error_code_of(changed), "task_not_pending");
    const httplib::Result recalculated =
        recalculate(id, json{{"justification", "Refazer"}}, m_elisa);
    EXPECT_EQ(recalculated->status, 409) << recalculated->body;
    EXPECT_EQ(error_code_of(recalculated), "task_not_pending");
    EXPECT_EQ(task(id, m_elisa)["deadlineHistory"], json::array());
}

// Sends the same change twice under one key and looks for a single effect in the task, the history
// and the timeline.
TEST_F(TaskDeadlines, AChangeIsKeptInTheHistoryAndTheTimelineOnce) {
    const std::string id = open_task(publish(k_one_business_day));
    const json before = task(id, m_elisa);
    const std::string due = in(std::chrono::hours{72});
    // The spaces around the justification are deliberate: the history entry further down must hold
    // the trimmed text.
    const json body{{"dueAt", due},
                    {"justification", "  Cliente pediu mais prazo  "},
                    {"version", before["version"]}};

    const httplib::Result first = change(id, body, m_elisa, "prazo-1");
    ASSERT_EQ(first->status, 200) << first->body;
    // The parentheses around the json are needed: braces do not protect commas in a macro call, so
    // without them the preprocessor would see too many arguments.
    EXPECT_EQ(data_of(first),
              (json{{"dueAt", due}, {"version", before["version"].get<int>() + 1}}));
    // A retry under the same key replays the answer and changes nothing more.
    const httplib::Result again = change(id, body, m_elisa, "prazo-1");
    // The body still carries the version from before the first change. Were the request carried
    // out again, that version would be out of date and the answer a 409, so a 200 can come from
    // the replay alone.
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(data_of(again), data_of(first));

    const json after = task(id, m_elisa);
    EXPECT_EQ(after["dueAt"], due);
    EXPECT_EQ(after["deadline"]["origin"], "manual");
    // ASSERT, because the entry is taken by index on the next line.
    ASSERT_EQ(after["deadlineHistory"].size(), 1U);
    const json& entry = after["deadlineHistory"][0];
    EXPECT_EQ(entry["previousDueAt"], before["dueAt"]);
    EXPECT_EQ(entry["newDueAt"], due);
    EXPECT_EQ(entry["justification"], "Cliente pediu mais prazo");
    EXPECT_EQ(entry["by"], (json{{"id", "usr-elisa"}, {"name", "Elisa Monitora"}}));
    EXPECT_EQ(entry["at"], db::time_text(now()));
    // The count is what matters: a retry that ran a second time would leave two events of this
    // type.
    const std::vector<std::string> events = events_of(id);
    EXPECT_EQ(std::count(events.begin(), events.end(), "task.deadline_changed"), 1);
}

// Changes the calendar after the task was created, shows that the task is unaffected until someone
// recalculates it, and compares the new due date with one counted here by the same worktime
// library.
TEST_F(TaskDeadlines, RecalculationTakesTheCalendarAsItIsNow) {
    const std::string id = open_task(publish(k_one_business_day));
    const json before = task(id, m_elisa);
    const std::int64_t revision = before["deadline"]["calendarRevision"];

    // The day the task is due becomes a holiday of the calendar.
    std::optional<worktime::Calendar> calendar;
    // The calendar is read before its holidays change and copied out of the lambda, because the
    // store is bound to a connection that is lent for the duration of the read.
    m_server->server().database().read([&](db::Connection& connection) {
        engine::SqlStore store(connection);
        calendar = engine::calendar_of(*store.current_calendar("org-demo", "cal-demo-comercial"));
    });
    const db::Clock::time_point due = *db::parse_time_text(before["dueAt"].get<std::string>());
    // The holiday has to be the local date, not the UTC one. For example, 2025-06-02T01:00:00Z is
    // still 22:00 on 2025-06-01 in São Paulo, and taking the UTC date would close the wrong day.
    const auto day = *worktime::local_date("America/Sao_Paulo", due);
    char date[32];
    // Padded to the YYYY-MM-DD form, so 5 June 2025 gives 2025-06-05. The casts are needed because
    // the date's parts are types of their own and not integers.
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    // The list sent takes the place of the calendar's holidays instead of adding to them, which is
    // why the expected calendar below holds this one day and no yearly holidays.
    const httplib::Result holidays = put(
        "/api/calendars/cal-demo-comercial/holidays",
        json{{"holidays", {{{"date", date}, {"name", "Ponto facultativo"}, {"recurring", false}}}}}
            .dump(),
        sign_in("ana.admin"));
    ASSERT_EQ(holidays->status, 200) << holidays->body;

    // The task keeps counting with the revision it was created under.
    EXPECT_EQ(task(id, m_elisa)["deadline"]["calendarRevision"], revision);

    // The two refusals come before the real call and must leave nothing behind: the history is
    // later expected to hold one entry, and the version to have risen by one.
    const httplib::Result refused = recalculate(id, json{{"justification", " "}}, m_elisa);
    EXPECT_EQ(refused->status, 400) << refused->body;
    EXPECT_EQ(recalculate(id, json{{"justification", "Feriado novo"}}, m_bruno)->status, 403);

    const httplib::Result answer =
        recalculate(id, json{{"justification", "Feriado novo"}}, m_elisa);
    ASSERT_EQ(answer->status, 200) << answer->body;
    // The expected calendar is the old one with its holidays replaced. The day is not recurring,
    // so the yearly list is empty.
    worktime::Calendar changed = *calendar;
    changed.holidays = {day};
    changed.yearly_holidays.clear();
    // The count starts from the creation time stored with the task, as the first count did, and
    // uses the same one day as the step's rule.
    const db::Clock::time_point created =
        *db::parse_time_text(text("SELECT created_at FROM tasks WHERE id = ?1", id));
    const auto expected = worktime::add_business_time(changed, created, 1, worktime::Unit::day);
    ASSERT_TRUE(expected);
    // Guards the test itself: if the holiday did not move the date, the comparisons that follow
    // would hold even without a recalculation.
    EXPECT_NE(*expected, due);
    EXPECT_EQ(data_of(answer)["dueAt"], db::time_text(*expected));

    const json after = task(id, m_elisa);
    EXPECT_EQ(after["dueAt"], db::time_text(*expected));
    // One change of the holidays makes one new revision, so a task counted with revision 2 now
    // shows 3.
    EXPECT_EQ(after["deadline"]["calendarRevision"], revision + 1);
    // The origin is still the step's rule. A due date typed in by a monitor would read "manual"
    // here.
    EXPECT_EQ(after["deadline"]["origin"], "fixed_duration");
    EXPECT_EQ(after["version"], before["version"].get<int>() + 1);
    ASSERT_EQ(after["deadlineHistory"].size(), 1U);
    EXPECT_EQ(after["deadlineHistory"][0]["previousDueAt"], before["dueAt"]);
    EXPECT_EQ(after["deadlineHistory"][0]["newDueAt"], db::time_text(*expected));
    EXPECT_EQ(after["deadlineHistory"][0]["justification"], "Feriado novo");
    const std::vector<std::string> events = events_of(id);
    EXPECT_EQ(std::count(events.begin(), events.end(), "task.deadline_recalculated"), 1);
}

// Uses a fixed date already in the past, so the status shows at once whether the clock is running:
// overdue while it runs, on_time while it is paused.
TEST_F(TaskDeadlines, AnOpinionPausesTheClockUntilItIsAnswered) {
    // Due an hour ago: the task starts overdue.
    const std::string due = in(std::chrono::hours{-1});
    const std::string id = open_task(
        publish(json{{"type", "fixed_date"}, {"dueAt", due}, {"pauseDuringOpinion", true}}));
    EXPECT_EQ(task(id, m_carla)["deadlineStatus"], "overdue");

    const httplib::Result asked =
        post("/api/tasks/" + id + "/opinions",
             json{{"toUserId", "usr-bruno"}, {"message", "Confere os valores?"}}.dump(), m_carla);
    ASSERT_EQ(asked->status, 201) << asked->body;
    const json paused = task(id, m_carla);
    // Pausing changes how the task is judged and not its due date: dueAt stays an hour in the
    // past, and is moved when the answer arrives.
    EXPECT_EQ(paused["deadline"]["paused"], true);
    EXPECT_EQ(paused["deadlineStatus"], "on_time");
    EXPECT_EQ(paused["dueAt"], due);

    // Two hours between question and answer, hence the 7200 paused seconds expected below (2 x
    // 3600).
    advance(std::chrono::hours{2});
    const httplib::Result answered =
        post("/api/task-opinions/" + data_of(asked)["id"].get<std::string>() + "/answer",
             json{{"message", "Conferi."}}.dump(), m_bruno);
    ASSERT_EQ(answered->status, 200) << answered->body;
    const json resumed = task(id, m_carla);
    EXPECT_EQ(resumed["deadline"]["paused"], false);
    EXPECT_EQ(resumed["deadline"]["pausedSeconds"], 7200);
    // Calendar time: moved by the two hours elapsed, so still an hour past.
    EXPECT_EQ(resumed["dueAt"], db::time_text(*db::parse_time_text(due) + std::chrono::hours{2}));
    EXPECT_EQ(resumed["deadlineStatus"], "overdue");
    const std::vector<std::string> events = events_of(id);
    EXPECT_EQ(std::count(events.begin(), events.end(), "deadline.paused"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "deadline.resumed"), 1);
}

// Makes one issue that blocks, one that does not and one task without an issue, then checks the
// order of the list, who sees it and how the blocking one is settled.
TEST_F(TaskDeadlines, DeadlineIssuesAreListedForMonitorsOfTheOrganisation) {
    // The calendar named does not exist. The deadline is still counted, with another calendar, and
    // the issue is a notice that does not block.
    const std::string fallback = open_task(
        publish(json{{"type", "fixed_duration"},
                     {"calendarId", "cal-nada"},
                     {"duration", {{"value", 2}, {"unit", "hour"}, {"businessTime", true}}}}));
    // The request is opened with no data, so "limite" has no value to take the date from, and
    // fail_task turns that into a blocking issue.
    const std::string failing = open_task(publish(json{
        {"type", "dynamic"},
        {"dynamic", {{"fieldId", "limite"}, {"format", "date"}, {"onMissing", "fail_task"}}}}));
    open_task(publish(k_one_business_day));  // no issue

    const httplib::Result listed = get("/api/deadline-issues", m_elisa);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const json rows = data_of(listed);
    ASSERT_EQ(rows.size(), 2U) << rows.dump();
    EXPECT_EQ(rows[0]["taskId"], failing);  // the blocking one first
    EXPECT_EQ(rows[0]["code"], "deadline_value_missing");
    EXPECT_EQ(rows[0]["blocking"], true);
    EXPECT_EQ(rows[0]["stepName"], "Analisar");
    // The failing task's application was the second one published in this test, hence the number
    // 2.
    EXPECT_EQ(rows[0]["app"]["id"], "app-prazo-2");
    EXPECT_TRUE(rows[0]["request"]["number"].is_string());
    EXPECT_EQ(rows[1]["taskId"], fallback);
    EXPECT_EQ(rows[1]["code"], "deadline_calendar_fallback");
    EXPECT_EQ(rows[1]["blocking"], false);
    EXPECT_EQ(task(failing, m_elisa)["deadlineIssue"]["blocking"], true);

    // Users who may not monitor these tasks get an empty list and not an error, so the expectation
    // is on the data and not on a status.
    EXPECT_EQ(data_of(get("/api/deadline-issues", m_bruno)), json::array());
    EXPECT_EQ(data_of(get("/api/deadline-issues", sign_in("joana.segunda"))), json::array());

    // A due date given by hand settles the blocking issue and its failure.
    const httplib::Result changed = change(failing,
                                           json{{"dueAt", in(std::chrono::hours{24})},
                                                {"justification", "Prazo combinado"},
                                                {"version", task(failing, m_elisa)["version"]}},
                                           m_elisa);
    ASSERT_EQ(changed->status, 200) << changed->body;
    EXPECT_TRUE(task(failing, m_elisa)["deadlineIssue"].is_null());
    // What remains is the fallback issue: settling one task's deadline leaves the issues of other
    // tasks alone.
    EXPECT_EQ(data_of(get("/api/deadline-issues", m_elisa)).size(), 1U);
    // The failure row is kept and marked as resolved, not deleted. The flag is read as text, hence
    // "1".
    EXPECT_EQ(
        text("SELECT resolved FROM failures WHERE task_id = ?1 AND kind = 'deadline'", failing),
        "1");
}

}  // namespace
}  // namespace devserver::testing
