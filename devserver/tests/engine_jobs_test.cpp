#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/engine/backends.h"

// Claims, the worker, and what the engine refuses, on both stores.
namespace engine::testing {
namespace {

json element(const std::string& id, const std::string& type, json config = json::object()) {
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

json link(const std::string& id, const std::string& source, const std::string& target) {
    return json{{"id", id}, {"sourceId", source}, {"targetId", target}};
}

// s → svc (a service step) → e.
json service_flow() {
    return json{
        {"elements",
         {element("s", "startEvent"), element("svc", "serviceTask"), element("e", "endEvent")}},
        {"connections", {link("c1", "s", "svc"), link("c2", "svc", "e")}}};
}

// s → p → svc | t (a task of `assignment`) → e (process end): the task ends the request.
json service_beside_task(json assignment) {
    return json{{"elements",
                 {element("s", "startEvent"), element("p", "parallelGateway"),
                  element("svc", "serviceTask"), element("t", "humanTask", std::move(assignment)),
                  element("e", "endEvent", {{"scope", "process"}})}},
                {"connections",
                 {link("c1", "s", "p"), link("c2", "p", "svc"), link("c3", "p", "t"),
                  link("c4", "svc", "e"), link("c5", "t", "e")}}};
}

std::vector<std::string> due(Backend& backend, const TestClock& clock) {
    std::vector<std::string> ids;
    backend.transact()(
        [&](Store& store, Directory&) { ids = store.due_jobs(db::time_text(clock.now()), 10); });
    return ids;
}

bool claim(Backend& backend, const std::string& job, const TestClock& clock,
           const std::string& claimant) {
    bool won = false;
    backend.transact()([&](Store& store, Directory&) {
        won = store.claim_job(job, db::time_text(clock.now()), claimant);
    });
    return won;
}

TEST(EngineJobs, OnlyOneOfTwoClaimantsThatSawTheJobQueuedWinsIt) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        start_request(engine, *backend, service_flow());

        // Both look before either claims, as two servers polling at once would.
        const std::vector<std::string> seen_by_first = due(*backend, clock);
        const std::vector<std::string> seen_by_second = due(*backend, clock);
        ASSERT_EQ(seen_by_first.size(), 1U);
        ASSERT_EQ(seen_by_first, seen_by_second);

        EXPECT_TRUE(claim(*backend, seen_by_first.front(), clock, "server-a"));
        EXPECT_FALSE(claim(*backend, seen_by_second.front(), clock, "server-b"));
        const Job job = *backend->store().load_job(seen_by_first.front());
        EXPECT_EQ(job.status, JobStatus::running);
        EXPECT_EQ(job.claimed_by, "server-a");
        EXPECT_EQ(job.attempts, 1);
        EXPECT_TRUE(due(*backend, clock).empty());
    }
}

TEST(EngineJobs, AJobIsNotClaimedBeforeItIsDue) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const std::string request =
            start_request(engine, *backend,
                          json{{"elements",
                                {element("s", "startEvent"),
                                 element("tm", "intermediateTimerEvent", {{"value", "PT10M"}}),
                                 element("e", "endEvent")}},
                               {"connections", {link("c1", "s", "tm"), link("c2", "tm", "e")}}});
        const std::string job = backend->store().load_live_tokens(request).front().wait_ref;

        EXPECT_FALSE(claim(*backend, job, clock, "server-a"));
        clock.advance(std::chrono::minutes{10});
        EXPECT_TRUE(claim(*backend, job, clock, "server-a"));
    }
}

// The handler finishes the request's other branch while it runs: the request ends, its job is
// cancelled, and the handler's outcome has nowhere to go.
TEST(EngineJobs, AnOutcomeForARequestThatEndedMeanwhileIsDropped) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        Engine engine(clock.source());
        const std::string request =
            start_request(engine, *backend,
                          service_beside_task({{"assigneeType", "user"}, {"assignee", "usr-ana"}}));
        std::string job_id;
        engine.register_handler("serviceTask", [&](const Job& job) {
            job_id = job.id;
            backend->transact()([&](Store& store, Directory& directory) {
                const Task task = store.load_open_tasks(request).front();
                engine.complete_task(store, directory,
                                     TaskCompletion{task.id, "usr-ana", "complete", nullptr});
            });
            return JobOutcome::success({{"late", true}});
        });

        EXPECT_EQ(engine.run_due_jobs(backend->transact(), clock.now(), "server-a"), 1U);

        Store& store = backend->store();
        EXPECT_EQ(store.load_request(request)->status, RequestStatus::completed);
        EXPECT_FALSE(store.load_request(request)->data.contains("late"));
        EXPECT_EQ(store.load_job(job_id)->status, JobStatus::cancelled);
        const std::vector<std::string> types = event_types(store, request);
        EXPECT_EQ(types.back(), "request.completed");
        EXPECT_EQ(std::count(types.begin(), types.end(), "job.completed"), 0);
    }
}

TEST(EngineJobs, AHandlerThatThrowsCountsAsAFailedAttempt) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        Engine engine(clock.source());
        engine.register_handler("serviceTask",
                                [](const Job&) -> JobOutcome { throw std::runtime_error("boom"); });
        const std::string request = start_request(engine, *backend, service_flow());

        engine.run_due_jobs(backend->transact(), clock.now(), "server-a");

        const std::vector<Failure> failures = backend->store().load_failures(request);
        ASSERT_EQ(failures.size(), 1U);
        EXPECT_EQ(failures.front().message, "boom");
        EXPECT_EQ(backend->store().load_request(request)->status, RequestStatus::failed);
    }
}

// A handler's outcome can overrule the step's failure handling: s → svc (retry 3 times, error
// connection c3 to the end "err") → e.
TEST(EngineJobs, AFailureRouteOverrulesTheStepsOwnHandling) {
    struct Case {
        const char* name;
        JobOutcome outcome;
        RequestStatus status;
        const char* last_event;
    };
    const std::vector<Case> cases{
        {"retryable: another attempt is queued", JobOutcome::failure("falhou"),
         RequestStatus::running, "job.retry_scheduled"},
        {"final: the retried step's error path at once",
         JobOutcome::failure("incerto", FailureRoute::step, false), RequestStatus::completed,
         "request.completed"},
        {"error path", JobOutcome::failure("falhou", FailureRoute::error_path, false),
         RequestStatus::completed, "request.completed"},
        {"fail", JobOutcome::failure("falhou", FailureRoute::fail, false), RequestStatus::failed,
         "request.failed"},
        {"review: waits on an unresolved failure",
         JobOutcome::failure("falhou", FailureRoute::review, false), RequestStatus::running,
         "token.waiting"},
    };
    const json flow{
        {"elements",
         {element("s", "startEvent"),
          element("svc", "serviceTask",
                  {{"onError", "retry"}, {"maxAttempts", 3}, {"errorConnectionId", "c3"}}),
          element("e", "endEvent"), element("err", "endEvent")}},
        {"connections",
         {link("c1", "s", "svc"), link("c2", "svc", "e"), link("c3", "svc", "err")}}};
    for (const auto& backend : both_backends()) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(backend->name()) + ": " + test.name);
            TestClock clock;
            Engine engine(clock.source());
            engine.register_handler("serviceTask", [&](const Job&) { return test.outcome; });
            const std::string request = start_request(engine, *backend, flow);

            EXPECT_EQ(engine.run_due_jobs(backend->transact(), clock.now(), "server-a"), 1U);

            Store& store = backend->store();
            EXPECT_EQ(store.load_request(request)->status, test.status);
            EXPECT_EQ(event_types(store, request).back(), test.last_event);
            if (test.outcome.route == FailureRoute::review) {
                const std::vector<Token> tokens = store.load_live_tokens(request);
                ASSERT_EQ(tokens.size(), 1U);
                EXPECT_EQ(tokens.front().wait_kind, WaitKind::failure);
                EXPECT_FALSE(store.load_failures(request).front().resolved);
            }
        }
    }
}

// ---- What the engine refuses, writing nothing

template <typename Call>
void expect_refusal(Backend& backend, ErrorCode code, Call call) {
    try {
        backend.transact()(call);
        ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

TEST(EngineRefusals, TaskCompletionsOutsideTheRules) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const std::string request = start_request(
            engine, *backend,
            service_beside_task({{"assigneeType", "team"}, {"assignee", "team-ops"}}));
        Store& store = backend->store();
        const Task task = store.load_open_tasks(request).front();
        const std::size_t events = store.load_events(request).size();
        const auto completing = [&](TaskCompletion completion) {
            return [&engine, completion](Store& s, Directory& d) {
                engine.complete_task(s, d, completion);
            };
        };

        expect_refusal(*backend, ErrorCode::not_assignee,
                       completing({task.id, "usr-caio", "complete", nullptr}));
        expect_refusal(*backend, ErrorCode::task_changed,
                       completing({task.id, "usr-bia", "complete", nullptr, task.version + 1}));
        expect_refusal(*backend, ErrorCode::unknown_element,
                       completing({task.id, "usr-bia", "return", nullptr, std::nullopt, "nada"}));
        expect_refusal(*backend, ErrorCode::task_not_found,
                       completing({"tsk-nenhuma", "usr-bia", "complete", nullptr}));
        EXPECT_EQ(store.load_task(task.id)->status, TaskStatus::pending);
        EXPECT_EQ(store.load_events(request).size(), events) << "a refusal wrote events";

        // A candidate of the shared task takes it by completing it; then it is closed.
        backend->transact()(completing({task.id, "usr-bia", "complete", nullptr, task.version}));
        const Task done = *store.load_task(task.id);
        EXPECT_EQ(done.status, TaskStatus::completed);
        EXPECT_EQ(done.assignee_id, "usr-bia");
        EXPECT_EQ(done.completed_by, "usr-bia");
        EXPECT_EQ(done.version, task.version + 1);
        expect_refusal(*backend, ErrorCode::task_not_open,
                       completing({task.id, "usr-bia", "complete", nullptr}));
    }
}

TEST(EngineRefusals, AFlowWithoutAStartEventOpensNoRequest) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const json no_start{{"elements", {element("e", "endEvent")}},
                            {"connections", json::array()}};
        backend->put_flow(no_start);
        const auto starting = [&](json data) {
            return [&engine, &no_start, data](Store& store, Directory& directory) {
                engine.start_request(
                    store, directory, no_start,
                    StartRequest{k_org, k_application, k_version, "usr-ana", data});
            };
        };
        expect_refusal(*backend, ErrorCode::no_start_event, starting(json::object()));
        expect_refusal(*backend, ErrorCode::invalid_data, starting(json::array()));

        // The refused calls used no tracking number.
        const std::string request = start_request(engine, *backend, service_flow());
        EXPECT_EQ(backend->store().load_request(request)->number, "2025-000001");

        // The application's code leads the number, upper-cased; the count goes on.
        std::string coded;
        backend->transact()([&](Store& store, Directory& directory) {
            coded = engine.start_request(store, directory, service_flow(),
                                         StartRequest{k_org, k_application, k_version, "usr-ana",
                                                      json::object(), "reembolso"});
        });
        EXPECT_EQ(backend->store().load_request(coded)->number, "REEMBOLSO-2025-000002");
    }
}

// A caller that moves a waiting token on through the store (as a message delivery could: past
// the catch, active) and then advances.
TEST(EngineAdvance, MovesTheTokensACallerMadeActive) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const std::string request =
            start_request(engine, *backend,
                          json{{"elements",
                                {element("s", "startEvent"),
                                 element("mc", "intermediateMessageEvent", {{"mode", "catch"}}),
                                 element("e", "endEvent")}},
                               {"connections", {link("c1", "s", "mc"), link("c2", "mc", "e")}}});
        const std::size_t events = backend->store().load_events(request).size();
        backend->transact()(
            [&](Store& store, Directory& directory) { engine.advance(store, directory, request); });
        EXPECT_EQ(backend->store().load_events(request).size(), events) << "moved a waiting token";

        backend->transact()([&](Store& store, Directory& directory) {
            Token token = store.load_live_tokens(request).front();
            token.element_id = "e";
            token.status = TokenStatus::active;
            token.wait_kind = WaitKind::none;
            store.update_token(token);
            engine.advance(store, directory, request);
        });
        EXPECT_EQ(backend->store().load_request(request)->status, RequestStatus::completed);
        expect_refusal(*backend, ErrorCode::request_not_found,
                       [&](Store& store, Directory& directory) {
                           engine.advance(store, directory, "req-nenhuma");
                       });
    }
}

// ---- The worker

// A folder of its own under the system's temporary one, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

TEST(EngineWorker, TwoWorkersRunEachJobOnce) {
    const TemporaryFolder folder;
    const std::string path = folder.file("engine.db");
    constexpr int k_requests = 12;
    std::vector<std::string> requests;
    TestClock clock;
    Engine engine(clock.source());
    {
        SqlBackend seeded(path);
        for (int i = 0; i < k_requests; ++i) {
            requests.push_back(start_request(engine, seeded, service_flow()));
        }
    }

    std::mutex mutex;
    std::map<std::string, int> runs;
    engine.register_handler("serviceTask", [&](const Job& job) {
        const std::lock_guard lock(mutex);
        ++runs[job.request_id];
        return JobOutcome::success();
    });
    {
        db::Database database(path);
        Worker first(engine, sql_transact(database), "worker-1", std::chrono::milliseconds{5});
        Worker second(engine, sql_transact(database), "worker-2", std::chrono::milliseconds{5});
        first.start();
        second.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        const auto completed = [&] {
            return database.read([&](db::Connection& connection) {
                db::Statement query = connection.prepare(
                    "SELECT COUNT(*) AS n FROM requests WHERE status = 'completed'");
                query.step();
                return query.integer("n");
            });
        };
        while (completed() < k_requests && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        first.stop();
        second.stop();
        EXPECT_EQ(completed(), k_requests);
    }

    EXPECT_EQ(runs.size(), static_cast<std::size_t>(k_requests));
    for (const auto& [request, count] : runs) {
        EXPECT_EQ(count, 1) << request;
    }
}

}  // namespace
}  // namespace engine::testing
