// Requests worked to their end through the process engine, as the action route works them: a
// start, then an action on each of two tasks one after the other, each an Engine call on the SQL
// store inside one write transaction of the server's Database (the action reads the request's
// open task first, as the route reads the task it acts on).
//
// As for starts: the cost one after another against a raw SQLite loop that writes the same rows
// (copied from a request the engine worked, phase by phase), then a ramp of whole requests due at
// rising fixed rates, every start and action measured, the start from the moment it was due.
// Last, many people acting at once: ten actions on each of 100 tasks shared with a team, each
// action at the task version its actor saw; exactly one per task may succeed.

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include "bench_engine.h"
#include "db/clock.h"
#include "engine/engine.h"
#include "engine/sql_store.h"

namespace engine_bench {
namespace {

constexpr int k_shared_tasks = 100;
constexpr int k_actions_per_task = 10;
constexpr int k_racing_threads = 16;

class EngineRequests {
  public:
    explicit EngineRequests(const fs::path& file)
        : m_database(file.string(), set_up),
          m_engine(db::system_time()),
          m_transact(engine::sql_transact(m_database)),
          m_two_tasks(two_task_flow()),
          m_shared(bench_flow()) {}

    std::string start(int i) const { return start_on(k_two_task_version, m_two_tasks, i); }
    std::string start_shared(int i) const { return start_on(k_version, m_shared, i); }

    // The assignee of the request's first open task takes its first action.
    void act(const std::string& request_id) const {
        m_transact([&](engine::Store& store, engine::Directory& directory) {
            const std::vector<engine::Task> open = store.load_open_tasks(request_id);
            if (open.empty() || !open.front().assignee_id) {
                throw std::runtime_error("the request has no assigned open task");
            }
            const engine::Task& task = open.front();
            m_engine.complete_task(store, directory,
                                   engine::TaskCompletion{task.id, *task.assignee_id, "approve",
                                                          json{{"aprovado", true}}, task.version});
        });
    }

    // The request's open task: its id and version.
    std::pair<std::string, std::int64_t> open_task(const std::string& request_id) const {
        std::pair<std::string, std::int64_t> found;
        m_transact([&](engine::Store& store, engine::Directory&) {
            const std::vector<engine::Task> open = store.load_open_tasks(request_id);
            if (open.size() != 1) {
                throw std::runtime_error("the shared request has not one open task");
            }
            found = {open.front().id, open.front().version};
        });
        return found;
    }

    // A candidate acts on a shared task at the version they saw; the refusal's code, else none.
    std::optional<engine::ErrorCode> take(const std::string& task_id, std::int64_t version,
                                          const std::string& actor) const {
        try {
            m_transact([&](engine::Store& store, engine::Directory& directory) {
                m_engine.complete_task(
                    store, directory,
                    engine::TaskCompletion{task_id, actor, "approve", json(true), version});
            });
            return std::nullopt;
        } catch (const engine::Error& error) {
            return error.code();
        }
    }

    db::Database& database() { return m_database; }

  private:
    std::string start_on(const char* version, const json& flow, int i) const {
        std::string id;
        m_transact([&](engine::Store& store, engine::Directory& directory) {
            id = m_engine.start_request(
                store, directory, flow,
                engine::StartRequest{k_org, k_application, version, k_requester, start_data(i)});
        });
        return id;
    }

    db::Database m_database;
    engine::Engine m_engine;
    engine::Transact m_transact;
    json m_two_tasks;
    json m_shared;
};

const char* code_text(engine::ErrorCode code) {
    switch (code) {
        case engine::ErrorCode::task_not_open:
            return "task_not_open";
        case engine::ErrorCode::task_changed:
            return "task_changed";
        case engine::ErrorCode::not_assignee:
            return "not_assignee";
        default:
            return "other";
    }
}

// Ten actions on each shared task from many threads in a shuffled order. True when exactly one
// per task succeeded.
bool race(EngineRequests& requests, int first) {
    struct Attempt {
        std::string task_id;
        std::int64_t version;
        std::string actor;
        std::size_t task;
    };
    std::vector<Attempt> attempts;
    for (int t = 0; t < k_shared_tasks; ++t) {
        const auto [task_id, version] = requests.open_task(requests.start_shared(first + t));
        for (int a = 0; a < k_actions_per_task; ++a) {
            attempts.push_back(
                {task_id, version, member(a % k_team_size), static_cast<std::size_t>(t)});
        }
    }
    std::ranges::shuffle(attempts, std::mt19937{42});
    std::vector<int> won(k_shared_tasks, 0);
    std::map<std::string, int> refusals;
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    const Clock::time_point began = Clock::now();
    for (int k = 0; k < k_racing_threads; ++k) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < attempts.size(); i = next++) {
                const Attempt& attempt = attempts[i];
                const std::optional<engine::ErrorCode> refused =
                    requests.take(attempt.task_id, attempt.version, attempt.actor);
                const std::scoped_lock lock(mutex);
                if (refused) {
                    ++refusals[code_text(*refused)];
                } else {
                    ++won[attempt.task];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const auto succeeded = static_cast<int>(std::ranges::count(won, 1));
    const bool exact = std::ranges::all_of(won, [](int n) { return n == 1; });
    std::printf(
        "%zu actions on %d shared tasks from %d threads in %.2f s: %d tasks completed "
        "once, %s refused\n",
        attempts.size(), k_shared_tasks, k_racing_threads, seconds, succeeded,
        [&] {
            static std::string text;
            text.clear();
            for (const auto& [code, count] : refusals) {
                text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + code;
            }
            return text.empty() ? std::string{"none"} : text;
        }()
            .c_str());
    std::printf("exactly one success per shared task: %s\n", exact ? "yes" : "NO");
    return exact;
}

}  // namespace

bool run_completions(const Settings& settings, const fs::path& folder) {
    EngineRequests engine(folder / "requests.db");
    std::vector<RequestRows> phases;
    const std::string probe = engine.start(0);
    phases.push_back(rows_of(engine.database(), probe));
    for (int action = 0; action < 2; ++action) {
        engine.act(probe);
        phases.push_back(rows_of(engine.database(), probe));
    }
    if (phases.back().status != "completed" || phases.back().tasks.size() != 2) {
        std::cerr << "engine_bench: the two-task flow did not end after its two actions\n";
        return false;
    }
    RawRequests raw(folder / "raw-requests.db", k_two_task_version, phases);
    std::printf(
        "\ntwo tasks worked to the end (start, act, act); per request: %zu tokens, %zu "
        "events, %zu tasks\n",
        phases.back().tokens.size(), phases.back().events.size(), phases.back().tasks.size());

    const auto engine_request = [&](int i) {
        const std::string id = engine.start(i);
        engine.act(id);
        engine.act(id);
    };
    const auto raw_request = [&](int i) {
        for (std::size_t k = 0; k < raw.phases(); ++k) {
            raw.write(i, k);
        }
    };
    one_after_another(1, 200, engine_request);
    one_after_another(1, 200, raw_request);
    int next = 1000;
    Serial engine_serial;
    Serial raw_serial;
    const int count = std::max(50, settings.starts / 6);
    for (int half = 0; half < 2; ++half) {
        engine_serial.add(one_after_another(next, count, engine_request));
        raw_serial.add(one_after_another(next, count, raw_request));
        next += count;
    }
    std::printf("one after another, %d requests each:\n", 2 * count);
    print_serial("  raw SQLite writes (baseline)", raw_serial, "requests");
    print_serial("  Engine start + 2 x complete_task", engine_serial, "requests");
    const double mean_ratio = engine_serial.mean_ms() / raw_serial.mean_ms();
    const double median_ratio =
        percentile(engine_serial.latencies_ms, 0.50) / percentile(raw_serial.latencies_ms, 0.50);
    std::printf("engine / raw per request: mean x%.2f (%s)   p50 x%.2f (%s)   target <= x%.0f\n",
                mean_ratio, verdict(mean_ratio), median_ratio, verdict(median_ratio),
                k_target_ratio);

    std::printf("every start and action measured (p99 over both):\n");
    ramp_up(settings, next, "requests",
            [&](int i, Clock::time_point due, std::vector<double>& latencies) {
                const std::string id = engine.start(i);
                latencies.push_back(Milliseconds(Clock::now() - due).count());
                for (int action = 0; action < 2; ++action) {
                    const Clock::time_point at = Clock::now();
                    engine.act(id);
                    latencies.push_back(Milliseconds(Clock::now() - at).count());
                }
            });
    return race(engine, next);
}

}  // namespace engine_bench
