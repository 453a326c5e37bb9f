#pragma once

// What the engine benchmark's parts share: the organisation and flows they run, the raw SQLite
// baseline's connection, the rows a request leaves, and the measuring.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace engine_bench {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double k_target_p99_ms = 100.0;
constexpr double k_target_ratio = 4.0;
constexpr const char* k_org = "org-bench";
constexpr const char* k_application = "app-bench";
// Script step, exclusive gateway, a task shared with the team.
constexpr const char* k_version = "ver-bench";
// Two tasks one after the other, each for one person.
constexpr const char* k_two_task_version = "ver-bench-two";
constexpr const char* k_team = "team-bench";
constexpr const char* k_requester = "usr-bench-0";
constexpr int k_team_size = 5;

struct Settings {
    int starts = 2000;
    int seconds = 3;
    int clients = 8;
    int ramp_max = 12800;
};

json bench_flow();
json two_task_flow();
json start_data(int i);
std::string member(int i);  // "usr-bench-{i}"

// Migrations, one organisation with its people, a team of them and the published versions.
void set_up(db::Connection& connection);

// A plain sqlite3 connection opened as the server opens its writer, its statements prepared once.
class RawSqlite {
  public:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using Prepared = std::unique_ptr<sqlite3_stmt, Finalize>;

    // Sets the database up (set_up) before opening it.
    explicit RawSqlite(const fs::path& file);

    Prepared prepare(const char* sql) const;
    // Text values, none as NULL.
    static void bind(const Prepared& statement,
                     std::initializer_list<std::optional<std::string>> values);
    // Runs it once and resets it; true when it gave a row, whose first column is `first`.
    bool step(const Prepared& statement, std::int64_t* first = nullptr) const;
    void begin() const { step(m_begin); }
    void commit() const { step(m_commit); }

  private:
    struct Close {
        void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
    };
    [[noreturn]] void fail(std::string_view what) const;

    std::unique_ptr<sqlite3, Close> m_handle;
    Prepared m_begin, m_commit;
};

// The rows a request has at one moment, read back so that the raw loop writes the same ones.
struct RequestRows {
    struct Token {
        std::string id, element_id, status, wait_kind, wait_ref, arrived_by;
    };
    struct Event {
        std::int64_t sequence = 0;
        std::string type, element_id, task_id, payload;
        std::optional<std::string> actor_id;
    };
    struct Task {
        std::string id, element_id, token_id, title, status, mode, result;
        std::optional<std::string> assignee_id, completed_by, outcome;
        std::int64_t version = 1;
        std::vector<std::string> candidates;
    };
    std::string status;
    std::string data;
    std::int64_t data_revision = 0;
    std::vector<Token> tokens;
    std::vector<Event> events;
    std::vector<Task> tasks;

    std::size_t candidate_count() const;
};

RequestRows rows_of(db::Database& database, const std::string& request_id);

// The baseline of a request: the rows the engine left after each of its transactions (phases),
// written again with statements prepared once, one transaction per phase. A phase inserts the
// tasks, tokens and events that are new since the one before, updates the tasks and tokens that
// changed and the request; the first one also takes a number and inserts the request.
class RawRequests {
  public:
    RawRequests(const fs::path& file, std::string version, std::vector<RequestRows> phases);

    std::size_t phases() const { return m_phases.size(); }
    // Phase k of request i, in a transaction of its own.
    void write(int i, std::size_t k);

  private:
    void insert_task(const RequestRows::Task& task, const std::string& request_id,
                     const std::string& suffix, const std::string& now) const;

    RawSqlite m_db;
    std::string m_version;
    std::vector<RequestRows> m_phases;
    RawSqlite::Prepared m_counter, m_request, m_request_update, m_token, m_token_update, m_event,
        m_task, m_task_update, m_candidate;
};

double percentile(std::vector<double> values, double p);
// The rates of the ramp, up to `max`.
std::vector<int> ramp_rates(int max);

struct Serial {
    std::vector<double> latencies_ms;
    double total_s = 0;
    double mean_ms() const { return total_s * 1000.0 / static_cast<double>(latencies_ms.size()); }
    void add(const Serial& other);
};

template <typename Run>
Serial one_after_another(int first, int count, Run&& run) {
    Serial result;
    const Clock::time_point began = Clock::now();
    for (int i = first; i < first + count; ++i) {
        const Clock::time_point at = Clock::now();
        run(i);
        result.latencies_ms.push_back(Milliseconds(Clock::now() - at).count());
    }
    result.total_s = std::chrono::duration<double>(Clock::now() - began).count();
    return result;
}

void print_serial(const char* label, const Serial& serial, const char* unit);
// "holds" or "does NOT hold" for a ratio against k_target_ratio.
const char* verdict(double ratio);

struct Step {
    std::vector<double> latencies_ms;  // of what each run measured
    int failures = 0;
    double elapsed_s = 0;
};

// `total` runs, run i due at begin + i / rate, spread over the clients; `run(i, due, latencies)`
// adds the latencies it measured (from `due` for what was due then). 5 s after the last was due,
// those not yet begun count as failures, with the time they waited as their latency.
template <typename Run>
Step drive(int first, int rate, int total, int clients, Run&& run) {
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point begin = Clock::now() + std::chrono::milliseconds(20);
    const Clock::time_point give_up = begin + interval * total + std::chrono::seconds(5);
    std::vector<std::vector<double>> measured(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            std::vector<double>& mine = measured[static_cast<std::size_t>(k)];
            for (int i = k; i < total; i += clients) {
                const Clock::time_point due = begin + interval * i;
                std::this_thread::sleep_until(due);
                if (Clock::now() < give_up) {
                    try {
                        run(first + i, due, mine);
                        continue;
                    } catch (const std::exception& error) {
                        std::cerr << "engine_bench: " << error.what() << '\n';
                    }
                }
                ++failures;
                mine.push_back(Milliseconds(Clock::now() - due).count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Step step;
    for (const std::vector<double>& part : measured) {
        step.latencies_ms.insert(step.latencies_ms.end(), part.begin(), part.end());
    }
    step.failures = failures;
    step.elapsed_s = std::chrono::duration<double>(Clock::now() - begin).count();
    return step;
}

// Drives `run` at the rising rates of the ramp until its p99 passes k_target_p99_ms or a run
// fails, printing each rate; `next` is the first run's number, moved past the runs made.
template <typename Run>
void ramp_up(const Settings& settings, int& next, const char* unit, Run&& run) {
    std::printf("ramp: %d s per rate, %d client threads, target p99 <= %.0f ms\n", settings.seconds,
                settings.clients, k_target_p99_ms);
    int highest = 0;
    bool passed = false;
    for (const int rate : ramp_rates(settings.ramp_max)) {
        const int total = rate * settings.seconds;
        const Step step = drive(next, rate, total, settings.clients, run);
        next += total;
        const double p99 = percentile(step.latencies_ms, 0.99);
        const bool kept = p99 <= k_target_p99_ms && step.failures == 0;
        std::printf("  %6d %s/s: p50 %8.3f ms   p99 %8.3f ms   done %8.0f/s   failures %d%s\n",
                    rate, unit, percentile(step.latencies_ms, 0.50), p99,
                    static_cast<double>(total - step.failures) / step.elapsed_s, step.failures,
                    kept ? "" : "   (target passed)");
        if (!kept) {
            passed = true;
            break;
        }
        highest = rate;
    }
    std::printf("highest rate with p99 <= %.0f ms: %s%d %s/s\n", k_target_p99_ms,
                passed ? "" : ">= ", highest, unit);
}

// Request starts (start → a task shared with a team). Returns false when the flow did not run
// as the benchmark expects.
bool run_starts(const Settings& settings, const fs::path& folder);
// Requests worked to their end (start, act, act), and many people acting on shared tasks at once.
bool run_completions(const Settings& settings, const fs::path& folder);

}  // namespace engine_bench
