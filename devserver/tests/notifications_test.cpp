#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "auth/crypto.h"
#include "db/clock.h"
#include "engine/sql_store.h"
#include "requests/notifications/deadline_signals.h"
#include "requests/notifications/producer.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Delivered notifications as (person, event, link type, link id).
using Delivered = std::tuple<std::string, std::string, std::string, std::string>;

// One running request of Compras in the demo organisation and one of Contratos in the second,
// with no notification left from the seed:
//   tsk-carla   Carla's            tsk-shared  offered to Carla and Elisa
//   tsk-joana   Joana's, second organisation
class Notifications : public ServerTest {
  protected:
    void SetUp() override {
        // The tests run the producer and the deadline sweep themselves, step by step: the
        // server's own worker must not take the events first.
        Options options = test_options();
        options.clock = [clock = m_clock] { return clock->now(); };
        options.notification_sweep = NotificationSweep::off;
        m_server = std::make_unique<RunningServer>(options);
        const std::string now = db::time_text(this->now());
        database().write([&](db::Connection& connection) {
            run(connection, "DELETE FROM notifications");
            const auto request = [&](const std::string& id, const std::string& organization,
                                     const std::string& application, const std::string& number) {
                db::Statement version = connection.prepare(
                    "SELECT id FROM app_versions WHERE application_id = ?1 ORDER BY number");
                version.bind(application);
                ASSERT_TRUE(version.step()) << application;
                run(connection,
                    "INSERT INTO requests (id, organization_id, application_id, version_id,"
                    " number, status, created_at, updated_at)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, 'running', ?6, ?6)",
                    id, organization, application, version.text("id"), number, now);
            };
            request("req-compras", "org-demo", "app-compras", "2027-000007");
            request("req-contratos", "org-segunda", "app-contratos", "2027-000001");
            add_task(connection, "tsk-carla", "req-compras", "org-demo", "usr-carla", {});
            add_task(connection, "tsk-shared", "req-compras", "org-demo", std::nullopt,
                     {"usr-carla", "usr-elisa"});
            add_task(connection, "tsk-joana", "req-contratos", "org-segunda", "usr-joana", {});
        });
    }

    template <typename... Values>
    static void run(db::Connection& connection, const std::string& sql, const Values&... values) {
        connection.prepare(sql).bind(values...).run();
    }

    void add_task(db::Connection& connection, const std::string& id, const std::string& request,
                  const std::string& organization, const std::optional<std::string>& assignee,
                  const std::vector<std::string>& candidates,
                  const std::optional<std::string>& due_at = std::nullopt) {
        run(connection,
            "INSERT INTO tasks (id, organization_id, request_id, element_id, token_id, title,"
            " status, assignment_mode, assignee_id, version, due_at, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, 'conferir', 'tok', 'Conferir nota', 'pending', 'shared', ?4, 1,"
            " ?5, ?6, ?6)",
            id, organization, request, assignee, due_at, db::time_text(now()));
        for (const std::string& user : candidates) {
            run(connection, "INSERT INTO task_candidates (task_id, user_id) VALUES (?1, ?2)", id,
                user);
        }
    }

    db::Database& database() { return m_server->server().database(); }

    void append(const std::string& request, const std::string& type, const std::string& task,
                const json& payload, const std::optional<std::string>& actor = std::nullopt) {
        database().write([&](db::Connection& connection) {
            engine::TimelineEvent event;
            event.id = auth::new_id("evt");
            event.request_id = request;
            event.type = type;
            event.task_id = task;
            event.actor_id = actor;
            event.payload = payload;
            event.at = db::time_text(now());
            engine::SqlStore(connection).append_event(event);
        });
    }

    std::size_t produce() { return m_server->server().notifications().run(now()); }

    std::set<Delivered> delivered() {
        return database().read([](db::Connection& connection) {
            std::set<Delivered> rows;
            db::Statement query =
                connection.prepare("SELECT user_id, event, link_type, link_id FROM notifications");
            while (query.step()) {
                rows.emplace(query.text("user_id"), query.text("event"),
                             query.optional_text("link_type").value_or(""),
                             query.optional_text("link_id").value_or(""));
            }
            return rows;
        });
    }

    std::int64_t count(const std::string& sql) {
        return database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(sql);
            query.step();
            return query.integer(0);
        });
    }

    std::size_t mail_to(const std::string& login) const {
        return m_server->server().mailbox().messages_to(login + "@demo.varnel.dev").size();
    }

    const std::string& token(const std::string& login,
                             const std::optional<std::string>& organization = std::nullopt) {
        const std::string key = login + "@" + organization.value_or("");
        auto found = m_tokens.find(key);
        if (found == m_tokens.end()) {
            std::string session = sign_in(login);
            if (organization) {
                const httplib::Result switched =
                    post("/api/auth/switch-organization", json{{"orgId", *organization}}.dump(),
                         session);
                EXPECT_EQ(switched->status, 200) << switched->body;
                session = data_of(switched)["token"];
            }
            found = m_tokens.emplace(key, session).first;
        }
        return found->second;
    }

    std::map<std::string, std::string> m_tokens;
};

struct ProductionCase {
    std::string name;
    std::string request;
    std::string type;
    std::string task;
    json payload;
    std::optional<std::string> actor;
    std::set<Delivered> expected;
};

std::ostream& operator<<(std::ostream& out, const ProductionCase& c) {
    return out << c.name;
}

class Production : public Notifications, public ::testing::WithParamInterface<ProductionCase> {};

// Only active members of the request's organisation hear of it, and nobody of what they did
// themselves.
TEST_P(Production, NotifiesThePeopleTheEventConcerns) {
    const ProductionCase& c = GetParam();
    append(c.request, c.type, c.task, c.payload, c.actor);
    produce();
    EXPECT_EQ(delivered(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, Production,
    ::testing::Values(
        ProductionCase{"CreatedForAnAssignee",
                       "req-compras",
                       "task.created",
                       "tsk-carla",
                       json{{"taskId", "tsk-carla"},
                            {"assigneeId", "usr-carla"},
                            {"candidates", json::array()}},
                       std::nullopt,
                       {{"usr-carla", "task.assigned", "task", "tsk-carla"}}},
        ProductionCase{"CreatedForEachCandidateOfASharedTask",
                       "req-compras",
                       "task.created",
                       "tsk-shared",
                       json{{"taskId", "tsk-shared"}, {"candidates", {"usr-carla", "usr-elisa"}}},
                       std::nullopt,
                       {{"usr-carla", "task.assigned", "task", "tsk-shared"},
                        {"usr-elisa", "task.assigned", "task", "tsk-shared"}}},
        ProductionCase{"CandidatesOutsideTheOrganisationOrInactiveAreLeftOut",
                       "req-compras",
                       "task.created",
                       "tsk-shared",
                       json{{"candidates", {"usr-carla", "usr-joana", "usr-helena"}}},
                       std::nullopt,
                       {{"usr-carla", "task.assigned", "task", "tsk-shared"}}},
        ProductionCase{
            "ForwardedToTheNewAssignee",
            "req-compras",
            "task.forwarded",
            "tsk-carla",
            json{{"taskId", "tsk-carla"}, {"fromUserId", "usr-carla"}, {"toUserId", "usr-elisa"}},
            "usr-carla",
            {{"usr-elisa", "task.transferred", "task", "tsk-carla"}}},
        ProductionCase{"RedistributedToATeamReachesEachCandidate",
                       "req-compras",
                       "task.redistributed",
                       "tsk-shared",
                       json{{"toUserId", nullptr}, {"candidates", {"usr-carla", "usr-elisa"}}},
                       "usr-ana",
                       {{"usr-carla", "task.transferred", "task", "tsk-shared"},
                        {"usr-elisa", "task.transferred", "task", "tsk-shared"}}},
        ProductionCase{"RedistributedToOneselfTellsNobody",
                       "req-compras",
                       "task.redistributed",
                       "tsk-carla",
                       json{{"toUserId", "usr-ana"}, {"candidates", json::array()}},
                       "usr-ana",
                       {}},
        ProductionCase{"ApproachingReachesTheCurrentCandidates",
                       "req-compras",
                       "deadline.approaching",
                       "tsk-shared",
                       json{{"taskId", "tsk-shared"}, {"dueAt", "2030-01-01T12:00:00Z"}},
                       std::nullopt,
                       {{"usr-carla", "deadline.approaching", "task", "tsk-shared"},
                        {"usr-elisa", "deadline.approaching", "task", "tsk-shared"}}},
        ProductionCase{"OverdueReachesTheAssignee",
                       "req-contratos",
                       "deadline.overdue",
                       "tsk-joana",
                       json{{"taskId", "tsk-joana"}, {"dueAt", "2020-01-01T12:00:00Z"}},
                       std::nullopt,
                       {{"usr-joana", "deadline.overdue", "task", "tsk-joana"}}},
        ProductionCase{"MentionsReachThoseNamedButTheAuthor",
                       "req-compras",
                       "comment.created",
                       "",
                       json{{"mentions", {"usr-carla", "usr-ana", "usr-carla", "usr-joana"}}},
                       "usr-ana",
                       {{"usr-carla", "mention", "request", "req-compras"}}},
        ProductionCase{"OtherEventsNotifyNobody",
                       "req-compras",
                       "task.opinion_requested",
                       "tsk-carla",
                       json{{"toUserId", "usr-elisa"}},
                       "usr-carla",
                       {}}),
    [](const auto& test) { return test.param.name; });

TEST_F(Notifications, TextsNameTheStepAndTheRequestNumber) {
    append("req-compras", "task.forwarded", "tsk-carla", json{{"toUserId", "usr-elisa"}},
           "usr-carla");
    produce();
    const json page = data_of(get("/api/notifications", token("elisa.monitora")));
    ASSERT_EQ(page.size(), 1U) << page;
    EXPECT_EQ(page[0]["title"], "Tarefa transferida: Conferir nota");
    EXPECT_EQ(page[0]["body"],
              "A tarefa “Conferir nota” da solicitação 2027-000007 foi transferida para você por "
              "Carla Executora.");
    EXPECT_EQ(page[0]["link"], json({{"type", "task"}, {"id", "tsk-carla"}}));
    EXPECT_EQ(page[0]["organizationId"], "org-demo");
    EXPECT_EQ(page[0]["unread"], true);
    EXPECT_EQ(page[0]["readAt"], nullptr);
}

TEST_F(Notifications, DeadlineTextsGiveTheDueTimeOnTheOrganisationsClock) {
    append("req-compras", "deadline.overdue", "tsk-carla", json{{"dueAt", "2027-01-10T15:30:00Z"}});
    append("req-compras", "deadline.approaching", "tsk-carla",
           json{{"dueAt", "2027-01-11T02:05:00Z"}});
    produce();
    std::set<std::string> bodies;
    for (const json& notification : data_of(get("/api/notifications", token("carla.executora")))) {
        bodies.insert(notification["body"].get<std::string>());
    }
    EXPECT_EQ(bodies, (std::set<std::string>{
                          "A tarefa “Conferir nota” da solicitação 2027-000007 venceu em "
                          "10/01/2027 às 12:30.",
                          "A tarefa “Conferir nota” da solicitação 2027-000007 vence em "
                          "10/01/2027 às 23:05."}));
}

TEST_F(Notifications, AReplayedTimelineWritesNothingTwice) {
    append("req-compras", "task.created", "tsk-shared",
           json{{"candidates", {"usr-carla", "usr-elisa"}}});
    produce();
    ASSERT_EQ(count("SELECT COUNT(*) FROM notifications"), 2);
    ASSERT_EQ(mail_to("elisa.monitora"), 1U);

    database().write([](db::Connection& connection) {
        run(connection, "UPDATE timeline_cursors SET position = 0");
    });
    produce();
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notification_emails"), 2);
    EXPECT_EQ(mail_to("elisa.monitora"), 1U);
}

TEST_F(Notifications, ANewProducerResumesAfterTheCursor) {
    append("req-compras", "task.created", "tsk-carla", json{{"assigneeId", "usr-carla"}});
    produce();
    // Gone rows would come back if the next producer read the timeline from its start.
    database().write(
        [](db::Connection& connection) { run(connection, "DELETE FROM notifications"); });
    append("req-compras", "task.forwarded", "tsk-carla", json{{"toUserId", "usr-elisa"}},
           "usr-carla");

    mail::Mailbox mailbox(std::nullopt);
    const requests::notifications::NotificationProducer restarted(
        database(), mailbox, "restarted", [] { return std::string{"http://pagina"}; });
    EXPECT_EQ(restarted.run(now()), 1U);
    EXPECT_EQ(delivered(),
              (std::set<Delivered>{{"usr-elisa", "task.transferred", "task", "tsk-carla"}}));
    EXPECT_EQ(restarted.run(now()), 0U);
}

TEST_F(Notifications, ABatchThatFailsLeavesTheCursorAndWritesNothing) {
    database().write([](db::Connection& connection) {
        run(connection,
            "CREATE TEMP TRIGGER refuse_elisa BEFORE INSERT ON notifications"
            " WHEN NEW.user_id = 'usr-elisa' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    append("req-compras", "task.created", "tsk-shared",
           json{{"candidates", {"usr-carla", "usr-elisa"}}});
    const std::int64_t before =
        count("SELECT position FROM timeline_cursors WHERE name = 'notifications'");
    EXPECT_THROW(produce(), db::Error);
    EXPECT_EQ(count("SELECT position FROM timeline_cursors WHERE name = 'notifications'"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notification_emails"), 0);

    database().write(
        [](db::Connection& connection) { run(connection, "DROP TRIGGER temp.refuse_elisa"); });
    produce();
    EXPECT_EQ(delivered(),
              (std::set<Delivered>{{"usr-carla", "task.assigned", "task", "tsk-shared"},
                                   {"usr-elisa", "task.assigned", "task", "tsk-shared"}}));
}

TEST_F(Notifications, ABatchFullOfEventsLeavesTheRestForTheNext) {
    for (int i = 0; i < 5; ++i) {
        append("req-compras", "task.forwarded", "tsk-carla",
               json{{"toUserId", i % 2 == 0 ? "usr-elisa" : "usr-carla"}}, "usr-ana");
        append("req-compras", "data.changed", "", json::object(), "usr-ana");
    }
    mail::Mailbox mailbox(std::nullopt);
    const requests::notifications::NotificationProducer small(database(), mailbox, "small", {}, 2);
    EXPECT_EQ(small.consume_batch(now()), 2U);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 2);
    EXPECT_EQ(small.run(now()), 3U);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 5);
    EXPECT_EQ(count("SELECT position FROM timeline_cursors WHERE name = 'notifications'"),
              count("SELECT MAX(position) FROM timeline_events"));
}

TEST_F(Notifications, TheTimelineKeepsItsOrderAndItsPositionsAreNeverGivenAgain) {
    append("req-compras", "task.created", "tsk-carla", json{{"assigneeId", "usr-carla"}});
    const std::int64_t last = count("SELECT MAX(position) FROM timeline_events");
    database().write([&](db::Connection& connection) {
        run(connection, "DELETE FROM timeline_events WHERE position = ?1", last);
    });
    append("req-compras", "task.created", "tsk-shared", json{{"candidates", {"usr-elisa"}}});
    EXPECT_GT(count("SELECT MAX(position) FROM timeline_events"), last);
}

class Deadlines : public Notifications {
  protected:
    void set_due(const std::string& task, db::Clock::time_point due) {
        database().write([&](db::Connection& connection) {
            run(connection, "UPDATE tasks SET due_at = ?2 WHERE id = ?1", task, db::time_text(due));
        });
    }

    std::size_t sweep() { return requests::notifications::signal_deadlines(database(), now()); }

    std::vector<std::string> signals_of(const std::string& task) {
        return database().read([&](db::Connection& connection) {
            std::vector<std::string> types;
            db::Statement query = connection.prepare(
                "SELECT type FROM timeline_events WHERE task_id = ?1 AND type LIKE 'deadline.%'"
                " ORDER BY position");
            query.bind(task);
            while (query.step()) {
                types.push_back(query.text("type"));
            }
            return types;
        });
    }
};

TEST_F(Deadlines, ApproachingThenOverdueOnceEachAndAgainForANewDueDate) {
    using std::chrono::hours;
    set_due("tsk-carla", now() + hours{30});
    sweep();
    EXPECT_TRUE(signals_of("tsk-carla").empty()) << "outside the near window";

    advance(hours{7});  // due in 23 hours
    sweep();
    sweep();
    EXPECT_EQ(signals_of("tsk-carla"), std::vector<std::string>{"deadline.approaching"});

    advance(hours{24});  // an hour past it
    sweep();
    sweep();
    EXPECT_EQ(signals_of("tsk-carla"),
              (std::vector<std::string>{"deadline.approaching", "deadline.overdue"}));

    set_due("tsk-carla", now() + hours{2});
    sweep();
    advance(hours{3});
    sweep();
    EXPECT_EQ(signals_of("tsk-carla"),
              (std::vector<std::string>{"deadline.approaching", "deadline.overdue",
                                        "deadline.approaching", "deadline.overdue"}));

    produce();
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE user_id = 'usr-carla'"
                    " AND event = 'deadline.overdue'"),
              2);
}

TEST_F(Deadlines, ATaskFirstSeenPastItsDueDateIsOnlyOverdue) {
    set_due("tsk-shared", now() - std::chrono::hours{1});
    sweep();
    EXPECT_EQ(signals_of("tsk-shared"), std::vector<std::string>{"deadline.overdue"});
    produce();
    EXPECT_EQ(delivered(),
              (std::set<Delivered>{{"usr-carla", "deadline.overdue", "task", "tsk-shared"},
                                   {"usr-elisa", "deadline.overdue", "task", "tsk-shared"}}));
}

TEST_F(Deadlines, ClosedTasksAndTasksWithoutADueDateAreNotSignalled) {
    set_due("tsk-carla", now() - std::chrono::hours{1});
    database().write([](db::Connection& connection) {
        run(connection, "UPDATE tasks SET status = 'completed' WHERE id = 'tsk-carla'");
    });
    EXPECT_EQ(sweep(), 0U);
    EXPECT_TRUE(signals_of("tsk-carla").empty());
    EXPECT_TRUE(signals_of("tsk-shared").empty());
}

TEST_F(Deadlines, APausedDeadlineIsSignalledOnlyOnceItResumes) {
    set_due("tsk-carla", now() - std::chrono::hours{1});
    database().write([&](db::Connection& connection) {
        run(connection, "UPDATE tasks SET deadline_paused_at = ?2 WHERE id = ?1", "tsk-carla",
            db::time_text(now()));
    });
    EXPECT_EQ(sweep(), 0U);
    EXPECT_TRUE(signals_of("tsk-carla").empty());

    database().write([](db::Connection& connection) {
        run(connection, "UPDATE tasks SET deadline_paused_at = NULL WHERE id = 'tsk-carla'");
    });
    sweep();
    EXPECT_EQ(signals_of("tsk-carla"), std::vector<std::string>{"deadline.overdue"});
}

TEST_F(Deadlines, ManyTasksAreSignalledAcrossChunks) {
    database().write([&](db::Connection& connection) {
        for (int i = 0; i < 25; ++i) {
            add_task(connection, "tsk-many-" + std::to_string(i), "req-compras", "org-demo",
                     "usr-carla", {}, db::time_text(now() - std::chrono::minutes{i + 1}));
        }
    });
    requests::notifications::signal_deadlines(database(), now(), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM timeline_events WHERE type = 'deadline.overdue'"
                    " AND task_id LIKE 'tsk-many-%'"),
              25);
    EXPECT_EQ(requests::notifications::signal_deadlines(database(), now(), 10), 0U);
}

// Preferences and channels.

json preference_of(const json& events, const std::string& event) {
    for (const json& entry : events) {
        if (entry["event"] == event) {
            return entry;
        }
    }
    return nullptr;
}

TEST_F(Notifications, PreferencesListEveryEventInOrderWithDefaults) {
    const json events =
        data_of(get("/api/notifications/preferences", token("elisa.monitora")))["events"];
    EXPECT_EQ(events, json::parse(R"([
        {"event": "task.assigned", "label": "Tarefa atribuída", "email": true, "inApp": true, "mandatory": false},
        {"event": "task.transferred", "label": "Tarefa transferida", "email": true, "inApp": true, "mandatory": false},
        {"event": "deadline.approaching", "label": "Prazo se aproximando", "email": true, "inApp": true, "mandatory": false},
        {"event": "deadline.overdue", "label": "Prazo vencido", "email": true, "inApp": true, "mandatory": true},
        {"event": "mention", "label": "Menção", "email": true, "inApp": true, "mandatory": false}])"));
}

TEST_F(Notifications, SavingOneEventLeavesTheOthersAsTheyWere) {
    const std::string& elisa = token("elisa.monitora");
    const auto save = [&](const json& events) {
        return put("/api/notifications/preferences", json{{"events", events}}.dump(), elisa);
    };
    ASSERT_EQ(
        save(json::array({{{"event", "mention"}, {"email", false}, {"inApp", true}}}))->status,
        200);
    const httplib::Result second =
        save(json::array({{{"event", "task.assigned"}, {"email", true}, {"inApp", false}}}));
    ASSERT_EQ(second->status, 200) << second->body;
    const json events = data_of(second)["events"];
    ASSERT_EQ(events.size(), 5U);
    EXPECT_EQ(preference_of(events, "mention")["email"], false);
    EXPECT_EQ(preference_of(events, "mention")["inApp"], true);
    EXPECT_EQ(preference_of(events, "task.assigned")["inApp"], false);
    EXPECT_EQ(preference_of(events, "task.transferred")["email"], true);
    EXPECT_EQ(data_of(get("/api/notifications/preferences", elisa))["events"], events);
    // Another person's choices are theirs alone.
    EXPECT_EQ(preference_of(data_of(get("/api/notifications/preferences",
                                        token("carla.executora")))["events"],
                            "mention")["email"],
              true);
}

TEST_F(Notifications, RefusedPreferencesStoreNothing) {
    const std::string& elisa = token("elisa.monitora");
    struct Refusal {
        json events;
        int status;
        std::string code;
    };
    const std::vector<Refusal> refusals{
        {json::array({{{"event", "mention"}, {"email", false}, {"inApp", false}},
                      {{"event", "deadline.overdue"}, {"email", false}, {"inApp", true}}}),
         409, "mandatory_notification"},
        {json::array({{{"event", "deadline.overdue"}, {"email", true}, {"inApp", false}}}), 409,
         "mandatory_notification"},
        {json::array({{{"event", "mention"}, {"email", false}, {"inApp", false}},
                      {{"event", "task.closed"}, {"email", true}, {"inApp", true}}}),
         400, "validation"},
        {json::array({{{"event", "mention"}, {"email", "no"}, {"inApp", true}}}), 400,
         "validation"},
        {json::array({{{"event", "mention"}, {"email", false}, {"inApp", true}},
                      {{"event", "mention"}, {"email", true}, {"inApp", true}}}),
         400, "validation"},
        {json::object(), 400, "validation"},
    };
    for (const Refusal& refusal : refusals) {
        const httplib::Result result =
            put("/api/notifications/preferences", json{{"events", refusal.events}}.dump(), elisa);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, refusal.status) << refusal.events;
        EXPECT_EQ(error_code_of(result), refusal.code) << result->body;
    }
    const httplib::Result mandatory =
        put("/api/notifications/preferences", json{{"events", refusals[1].events}}.dump(), elisa);
    EXPECT_EQ(body_of(mandatory)["error"]["message"],
              "Este aviso é obrigatório e não pode ser desativado.");
    const httplib::Result unknown =
        put("/api/notifications/preferences", json{{"events", refusals[2].events}}.dump(), elisa);
    EXPECT_TRUE(body_of(unknown)["error"]["fields"].contains("events[1].event")) << unknown->body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM notification_preferences"), 0);
    // Both channels on is what a mandatory event has anyway.
    EXPECT_EQ(
        put("/api/notifications/preferences",
            json{{"events",
                  json::array({{{"event", "deadline.overdue"}, {"email", true}, {"inApp", true}}})}}
                .dump(),
            elisa)
            ->status,
        200);
}

TEST_F(Notifications, ARepeatedPreferenceSaveReplaysItsAnswer) {
    const std::string& elisa = token("elisa.monitora");
    const auto save = [&](bool email) {
        return client().Put(
            "/api/notifications/preferences",
            httplib::Headers{{"Authorization", "Bearer " + elisa}, {"Idempotency-Key", "pref-1"}},
            json{{"events",
                  json::array({{{"event", "mention"}, {"email", email}, {"inApp", true}}})}}
                .dump(),
            "application/json");
    };
    const httplib::Result first = save(false);
    ASSERT_EQ(first->status, 200) << first->body;
    database().write([](db::Connection& connection) {
        run(connection, "UPDATE notification_preferences SET email = 1");
    });
    const httplib::Result again = save(false);
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(count("SELECT email FROM notification_preferences WHERE event = 'mention'"), 1);
    EXPECT_EQ(save(true)->status, 409);
}

TEST_F(Notifications, ThePersonsChannelsDecideForEventsThatAreNotMandatory) {
    const httplib::Result saved = put(
        "/api/notifications/preferences",
        json{{"events",
              json::array({{{"event", "task.assigned"}, {"email", true}, {"inApp", false}},
                           {{"event", "task.transferred"}, {"email", false}, {"inApp", true}}})}}
            .dump(),
        token("elisa.monitora"));
    ASSERT_EQ(saved->status, 200) << saved->body;
    // A mandatory event ignores a row that says otherwise.
    database().write([](db::Connection& connection) {
        run(connection,
            "INSERT INTO notification_preferences (user_id, organization_id, event, email, in_app,"
            " updated_at) VALUES ('usr-elisa', 'org-demo', 'deadline.overdue', 0, 0, 'x')");
    });
    append("req-compras", "task.created", "tsk-shared", json{{"candidates", {"usr-elisa"}}});
    append("req-compras", "task.forwarded", "tsk-carla", json{{"toUserId", "usr-elisa"}},
           "usr-carla");
    append("req-compras", "deadline.overdue", "tsk-shared",
           json{{"dueAt", "2020-01-01T00:00:00Z"}});
    produce();
    EXPECT_EQ(delivered(),
              (std::set<Delivered>{{"usr-carla", "deadline.overdue", "task", "tsk-shared"},
                                   {"usr-elisa", "task.transferred", "task", "tsk-carla"},
                                   {"usr-elisa", "deadline.overdue", "task", "tsk-shared"}}));
    std::vector<std::string> subjects;
    for (const mail::Message& message :
         m_server->server().mailbox().messages_to("elisa.monitora@demo.varnel.dev")) {
        subjects.push_back(message.subject);
        EXPECT_EQ(message.links.size(), 1U);
        EXPECT_NE(message.body.find(message.links.at(0)), std::string::npos);
    }
    std::ranges::sort(subjects);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Nova tarefa: Conferir nota",
                                                  "Prazo vencido: Conferir nota"}));
}

struct ChannelCase {
    std::string name;
    bool email;
    bool in_app;
    std::int64_t rows;
    std::size_t mails;
};

std::ostream& operator<<(std::ostream& out, const ChannelCase& c) {
    return out << c.name;
}

class OrganisationChannels : public Notifications,
                             public ::testing::WithParamInterface<ChannelCase> {};

// The organisation's switch holds for mandatory events too.
TEST_P(OrganisationChannels, AChannelSwitchedOffCarriesNothing) {
    const ChannelCase& c = GetParam();
    database().write([&](db::Connection& connection) {
        run(connection,
            "INSERT INTO organization_notification_channels (organization_id, email_enabled,"
            " in_app_enabled, updated_at) VALUES ('org-demo', ?1, ?2, 'x')",
            c.email, c.in_app);
    });
    append("req-compras", "deadline.overdue", "tsk-carla", json{{"dueAt", "2020-01-01T00:00:00Z"}});
    append("req-contratos", "deadline.overdue", "tsk-joana",
           json{{"dueAt", "2020-01-01T00:00:00Z"}});
    produce();
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE user_id = 'usr-carla'"), c.rows);
    EXPECT_EQ(mail_to("carla.executora"), c.mails);
    // The other organisation keeps its own channels.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE user_id = 'usr-joana'"), 1);
    EXPECT_EQ(mail_to("joana.segunda"), 1U);
}

INSTANTIATE_TEST_SUITE_P(Notifications, OrganisationChannels,
                         ::testing::Values(ChannelCase{"BothOn", true, true, 1, 1},
                                           ChannelCase{"InAppOff", true, false, 0, 1},
                                           ChannelCase{"EmailOff", false, true, 1, 0},
                                           ChannelCase{"BothOff", false, false, 0, 0}),
                         [](const auto& test) { return test.param.name; });

// The list and marking.

class Listing : public Notifications {
  protected:
    void SetUp() override {
        Notifications::SetUp();
        database().write([](db::Connection& connection) {
            // Elisa's, in the demo organisation (America/Sao_Paulo, UTC-3).
            const auto add = [&](const std::string& id, const std::string& event,
                                 const std::string& at, const std::optional<std::string>& read_at,
                                 const std::string& user = "usr-elisa",
                                 const std::string& organization = "org-demo") {
                run(connection,
                    "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
                    " link_type, link_id, created_at, read_at)"
                    " VALUES (?1, ?2, ?3, ?4, 't', 'b', 'task', 'tsk-carla', ?5, ?6)",
                    id, organization, user, event, at, read_at);
            };
            add("ntf-1", "task.assigned", "2027-01-01T10:00:00Z", std::nullopt);
            add("ntf-2", "mention", "2027-01-02T02:00:00Z", "2027-01-02T05:00:00Z");
            add("ntf-3", "task.assigned", "2027-01-02T12:00:00Z", std::nullopt);
            add("ntf-4", "deadline.overdue", "2027-01-03T02:59:00Z", std::nullopt);
            add("ntf-5", "deadline.overdue", "2027-01-03T03:00:00Z", std::nullopt);
            for (int i = 0; i < 12; ++i) {
                add("ntf-old-" + std::to_string(10 + i), "task.transferred",
                    "2026-12-01T10:" + std::to_string(10 + i) + ":00Z", "2026-12-02T00:00:00Z");
            }
            add("ntf-carla", "task.assigned", "2027-01-02T12:00:00Z", std::nullopt, "usr-carla");
            add("ntf-gabi-segunda", "task.assigned", "2027-01-02T12:00:00Z", std::nullopt,
                "usr-gabi", "org-segunda");
        });
    }

    std::vector<std::string> ids(const std::string& query) {
        const httplib::Result result = get("/api/notifications" + query, token("elisa.monitora"));
        EXPECT_EQ(result->status, 200) << query << " " << result->body;
        std::vector<std::string> found;
        for (const json& notification : data_of(result)) {
            found.push_back(notification["id"]);
        }
        return found;
    }
};

TEST_F(Listing, FiltersApplyToTheListAndItsPaginator) {
    using Ids = std::vector<std::string>;
    struct FilterCase {
        std::string query;
        Ids first_page;
        int total;
    };
    const std::vector<FilterCase> cases{
        {"?unread=true", {"ntf-5", "ntf-4", "ntf-3", "ntf-1"}, 4},
        {"?unread=false&page=2", {"ntf-old-10"}, 13},
        {"?event=task.assigned", {"ntf-3", "ntf-1"}, 2},
        {"?event=mention&unread=true", {}, 0},
        // Days of the organisation's clock: 2 January runs from 03:00 UTC to 03:00 UTC.
        {"?from=2027-01-02&to=2027-01-02", {"ntf-4", "ntf-3"}, 2},
        {"?from=2027-01-03", {"ntf-5"}, 1},
        {"?to=2027-01-01",
         {"ntf-2", "ntf-1", "ntf-old-21", "ntf-old-20", "ntf-old-19", "ntf-old-18", "ntf-old-17",
          "ntf-old-16", "ntf-old-15", "ntf-old-14", "ntf-old-13", "ntf-old-12"},
         14},
        {"?from=2027-01-03&to=2027-01-02", {}, 0},
        {"?event=&unread=",
         {"ntf-5", "ntf-4", "ntf-3", "ntf-2", "ntf-1", "ntf-old-21", "ntf-old-20", "ntf-old-19",
          "ntf-old-18", "ntf-old-17", "ntf-old-16", "ntf-old-15"},
         17},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(ids(c.query), c.first_page) << c.query;
        const std::string paginator_query = c.query.substr(0, c.query.find("&page="));
        const json paginator =
            data_of(get("/api/notifications/paginator" + paginator_query, token("elisa.monitora")));
        EXPECT_EQ(paginator["total"], c.total) << c.query;
        EXPECT_EQ(paginator["perPage"], 12) << c.query;
    }
}

// São Paulo's clock went from 00:00 straight to 01:00 on 4 November 2018: that day began at
// 01:00 local time (03:00 UTC), and the minute before belonged to 3 November.
TEST_F(Listing, ADayWhoseMidnightWasSkippedStartsAtItsFirstHour) {
    database().write([](db::Connection& connection) {
        for (const auto& [id, at] : {std::pair{"ntf-gap-before", "2018-11-04T02:59:00Z"},
                                     std::pair{"ntf-gap-first", "2018-11-04T03:00:00Z"}}) {
            run(connection,
                "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
                " created_at) VALUES (?1, 'org-demo', 'usr-elisa', 'mention', 't', 'b', ?2)",
                id, at);
        }
    });
    EXPECT_EQ(ids("?from=2018-11-04&to=2018-11-04"), std::vector<std::string>{"ntf-gap-first"});
    EXPECT_EQ(ids("?from=2018-11-03&to=2018-11-03"), std::vector<std::string>{"ntf-gap-before"});
}

TEST_F(Listing, BadFilterValuesAreFieldErrors) {
    for (const std::string query :
         {"?unread=yes", "?from=2027-02-30", "?to=02/01/2027", "?from=2027-1-02"}) {
        const httplib::Result result = get("/api/notifications" + query, token("elisa.monitora"));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << query;
        EXPECT_EQ(error_code_of(result), "validation") << query;
    }
}

TEST_F(Listing, MarkingOneReadAnswersWhenAndOnlyForItsOwner) {
    const std::string& elisa = token("elisa.monitora");
    const httplib::Result first = post("/api/notifications/ntf-3/read", "", elisa);
    ASSERT_EQ(first->status, 200) << first->body;
    const json read_at = data_of(first)["readAt"];
    EXPECT_EQ(read_at, db::time_text(now()));
    advance(std::chrono::seconds{60});
    EXPECT_EQ(data_of(post("/api/notifications/ntf-3/read", "", elisa))["readAt"], read_at);
    EXPECT_EQ(data_of(post("/api/notifications/ntf-2/read", "", elisa))["readAt"],
              "2027-01-02T05:00:00Z");
    EXPECT_EQ(data_of(get("/api/notifications/unread-count", elisa))["count"], 3);

    for (const auto& [login, organization, id] :
         std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>{
             {"elisa.monitora", std::nullopt, "ntf-carla"},
             {"elisa.monitora", std::nullopt, "ntf-missing"},
             {"gabi.duas", "org-demo", "ntf-gabi-segunda"}}) {
        const httplib::Result result =
            post("/api/notifications/" + id + "/read", "", token(login, organization));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404) << login << " " << id;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE read_at IS NULL"
                    " AND id IN ('ntf-carla', 'ntf-gabi-segunda')"),
              2);
}

TEST_F(Listing, ReadAllLeavesOtherPeopleAlone) {
    const std::string& elisa = token("elisa.monitora");
    ASSERT_EQ(post("/api/notifications/read-all", "", elisa)->status, 200);
    EXPECT_EQ(data_of(get("/api/notifications/unread-count", elisa))["count"], 0);
    EXPECT_TRUE(ids("?unread=true").empty());
    EXPECT_EQ(data_of(get("/api/notifications/unread-count", token("carla.executora")))["count"],
              1);
}

TEST_F(Listing, UnreadCountIsAnsweredFromTheRecipientIndex) {
    const std::string plan = database().read([](db::Connection& connection) {
        db::Statement query = connection.prepare(
            "EXPLAIN QUERY PLAN SELECT COUNT(*) AS total FROM notifications WHERE user_id = ?1"
            " AND organization_id = ?2 AND read_at IS NULL");
        std::string text;
        while (query.step()) {
            text += query.text("detail") + "\n";
        }
        return text;
    });
    EXPECT_NE(plan.find("COVERING INDEX notifications_by_recipient"), std::string::npos) << plan;
}

}  // namespace
}  // namespace devserver::testing
