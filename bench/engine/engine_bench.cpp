// Request starts through the process engine on a file database, as a start route makes them:
// Engine::start_request on the SQL store inside one write transaction of the server's Database.
// The flow runs a script step, an exclusive gateway and stops at a human task shared with a team.
//
// First the cost of one start, one after another: the engine against a raw SQLite loop that
// writes the same rows (the counter, the request, its tokens, events, task and candidates, copied
// from a start the engine made) with statements prepared once, one transaction per start. Then a
// ramp: starts due at rising fixed rates from several client threads, each measured from the
// moment it was due, so that a writer that falls behind shows up as latency; the highest rate
// whose p99 stayed within 100 ms is the figure.
//
//   engine_bench [--starts N] [--seconds S] [--clients C] [--ramp-max M]

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"

#include "db/clock.h"
#include "db/database.h"
#include "db/migrations.h"
#include "engine/engine.h"
#include "engine/sql_store.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double k_target_p99_ms = 100.0;
constexpr double k_target_ratio = 4.0;
constexpr const char* k_org = "org-bench";
constexpr const char* k_application = "app-bench";
constexpr const char* k_version = "ver-bench";
constexpr const char* k_team = "team-bench";
constexpr const char* k_requester = "usr-bench-0";
constexpr int k_team_size = 5;

struct Settings {
    int starts = 2000;
    int seconds = 3;
    int clients = 8;
    int ramp_max = 12800;
};

std::optional<Settings> parse_settings(int argc, char** argv) {
    Settings settings;
    const bool parsed = bench::parse_options(argc, argv,
                                             {{"--starts", &settings.starts, 100, 100000},
                                              {"--seconds", &settings.seconds, 1, 20},
                                              {"--clients", &settings.clients, 1, 32},
                                              {"--ramp-max", &settings.ramp_max, 100, 51200}});
    return parsed ? std::optional<Settings>{settings} : std::nullopt;
}

json element(const std::string& id, const std::string& type, json config = json::object()) {
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

json link(const std::string& id, const std::string& source, const std::string& target,
          json extra = json::object()) {
    json connection{{"id", id}, {"sourceId", source}, {"targetId", target}};
    connection.update(extra);
    return connection;
}

json team_task(const std::string& id) {
    return element(id, "humanTask", {{"assigneeType", "team"}, {"assignee", k_team}});
}

// s → total (script: valor × quantidade) → g (exclusive: total > 1000 goes to approval, else to
// review) → a human task shared with the team → e.
json bench_flow() {
    const json total_rule{
        {"*", json::array({json{{"var", "valor"}}, json{{"var", "quantidade"}}})}};
    return json{
        {"elements",
         json::array({element("s", "startEvent"),
                      element("total", "scriptTask",
                              {{"expression", total_rule}, {"targetField", "total"}}),
                      element("g", "exclusiveGateway"), team_task("aprovar"), team_task("revisar"),
                      element("e", "endEvent", {{"scope", "branch"}})})},
        {"connections",
         json::array({link("c1", "s", "total"), link("c2", "total", "g"),
                      link("c3", "g", "aprovar",
                           {{"condition", json{{">", json::array({json{{"var", "total"}}, 1000})}}},
                            {"order", 1}}),
                      link("c4", "g", "revisar", {{"isDefault", true}, {"order", 99}}),
                      link("c5", "aprovar", "e"), link("c6", "revisar", "e")})}};
}

json start_data(int i) {
    return json{{"valor", 150 + i % 10},
                {"quantidade", 4 + i % 5},
                {"descricao", "Compra de material de escritório"},
                {"centroCusto", "CC-1042"}};
}

// Migrations, one organisation with its people, a team of them and the published version.
void set_up(db::Connection& connection) {
    db::migrate(connection, db::embedded_migrations());
    const std::string now = db::now_text();
    connection
        .prepare(
            "INSERT INTO organizations (id, code, name, status, timezone, locale, date_format,"
            " time_format, number_format, currency, created_at) VALUES (?1, ?1, ?1, 'active',"
            " 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', ?2)")
        .bind(k_org, now)
        .run();
    connection
        .prepare(
            "INSERT INTO teams (id, organization_id, name, created_at) VALUES (?1, ?2, ?1, ?3)")
        .bind(k_team, k_org, now)
        .run();
    for (int i = 0; i < k_team_size; ++i) {
        const std::string user = "usr-bench-" + std::to_string(i);
        connection
            .prepare(
                "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                " VALUES (?1, ?1, ?1 || '@example.com', ?1, 'x', 'active', ?2)")
            .bind(user, now)
            .run();
        connection
            .prepare(
                "INSERT INTO memberships (user_id, organization_id, role, created_at)"
                " VALUES (?1, ?2, 'member', ?3)")
            .bind(user, k_org, now)
            .run();
        connection.prepare("INSERT INTO team_members (team_id, user_id) VALUES (?1, ?2)")
            .bind(k_team, user)
            .run();
    }
    connection.prepare("INSERT INTO applications (id, organization_id, name) VALUES (?1, ?2, ?1)")
        .bind(k_application, k_org)
        .run();
    connection
        .prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " flow_json, created_at) VALUES (?1, ?2, ?3, 1, 'published', ?4, ?5)")
        .bind(k_version, k_application, k_org, bench_flow().dump(), now)
        .run();
}

// The start a request start route makes.
class EngineStarts {
  public:
    explicit EngineStarts(const fs::path& file)
        : m_database(file.string(), set_up),
          m_engine(db::system_time()),
          m_transact(engine::sql_transact(m_database)),
          m_flow(bench_flow()) {}

    std::string start(int i) const {
        std::string id;
        m_transact([&](engine::Store& store, engine::Directory& directory) {
            id = m_engine.start_request(
                store, directory, m_flow,
                engine::StartRequest{k_org, k_application, k_version, k_requester, start_data(i)});
        });
        return id;
    }

    db::Database& database() { return m_database; }

  private:
    db::Database m_database;
    engine::Engine m_engine;
    engine::Transact m_transact;
    json m_flow;
};

// The rows one start left, read back so that the raw loop writes the same ones.
struct StartRows {
    struct Token {
        std::string id, element_id, status, wait_kind, wait_ref, arrived_by;
    };
    struct Event {
        std::string type, element_id, task_id, payload;
        std::optional<std::string> actor_id;
    };
    struct Task {
        std::string id, element_id, token_id, title, status, mode;
        std::optional<std::string> assignee_id;
        std::vector<std::string> candidates;
    };
    std::string status;
    std::string data;
    std::vector<Token> tokens;
    std::vector<Event> events;
    std::vector<Task> tasks;

    std::size_t candidate_count() const {
        std::size_t count = 0;
        for (const Task& task : tasks) {
            count += task.candidates.size();
        }
        return count;
    }
};

StartRows rows_of(db::Database& database, const std::string& request_id) {
    return database.read([&](db::Connection& connection) {
        StartRows rows;
        db::Statement request =
            connection.prepare("SELECT status, data_json FROM requests WHERE id = ?1");
        request.bind(request_id);
        if (!request.step()) {
            throw std::runtime_error("the probe start left no request");
        }
        rows.status = request.text("status");
        rows.data = request.text("data_json");
        db::Statement tokens = connection.prepare(
            "SELECT id, element_id, status, wait_kind, wait_ref, arrived_by FROM tokens"
            " WHERE request_id = ?1 ORDER BY created_at, id");
        tokens.bind(request_id);
        while (tokens.step()) {
            rows.tokens.push_back({tokens.text("id"), tokens.text("element_id"),
                                   tokens.text("status"), tokens.text("wait_kind"),
                                   tokens.text("wait_ref"), tokens.text("arrived_by")});
        }
        db::Statement events = connection.prepare(
            "SELECT type, element_id, task_id, actor_id, payload_json FROM timeline_events"
            " WHERE request_id = ?1 ORDER BY sequence");
        events.bind(request_id);
        while (events.step()) {
            rows.events.push_back({events.text("type"), events.text("element_id"),
                                   events.text("task_id"), events.text("payload_json"),
                                   events.optional_text("actor_id")});
        }
        db::Statement tasks = connection.prepare(
            "SELECT id, element_id, token_id, title, status, assignment_mode, assignee_id"
            " FROM tasks WHERE request_id = ?1 ORDER BY id");
        tasks.bind(request_id);
        while (tasks.step()) {
            rows.tasks.push_back({tasks.text("id"),
                                  tasks.text("element_id"),
                                  tasks.text("token_id"),
                                  tasks.text("title"),
                                  tasks.text("status"),
                                  tasks.text("assignment_mode"),
                                  tasks.optional_text("assignee_id"),
                                  {}});
        }
        for (StartRows::Task& task : rows.tasks) {
            db::Statement candidates = connection.prepare(
                "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
            candidates.bind(task.id);
            while (candidates.step()) {
                task.candidates.push_back(candidates.text("user_id"));
            }
        }
        return rows;
    });
}

// The baseline: plain sqlite3 calls on a connection opened as the server opens its writer, with
// every statement prepared once.
class RawStarts {
  public:
    RawStarts(const fs::path& file, StartRows rows) : m_rows(std::move(rows)) {
        {
            db::Connection connection = db::Connection::open(file.string());
            set_up(connection);
        }
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(file.string().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close_v2(handle);
            throw std::runtime_error("cannot open the raw database");
        }
        m_handle.reset(handle);
        sqlite3_busy_timeout(handle, 5000);
        for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                                   "PRAGMA synchronous = NORMAL"}) {
            execute(pragma);
        }
        m_begin = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
        m_counter = prepare(
            "INSERT INTO request_counters (organization_id, year, last_number) VALUES (?1, ?2, 1)"
            " ON CONFLICT (organization_id, year)"
            " DO UPDATE SET last_number = request_counters.last_number + 1"
            " RETURNING last_number");
        m_request = prepare(
            "INSERT INTO requests (id, organization_id, application_id, version_id, number,"
            " requester_id, status, data_json, data_revision, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?9)");
        m_token = prepare(
            "INSERT INTO tokens (id, request_id, element_id, status, wait_kind, wait_ref,"
            " arrived_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
        m_event = prepare(
            "INSERT INTO timeline_events (id, request_id, sequence, type, element_id, task_id,"
            " actor_id, payload_json, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        m_task = prepare(
            "INSERT INTO tasks (id, organization_id, request_id, element_id, token_id, title,"
            " status, assignment_mode, assignee_id, version, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?10)");
        m_candidate = prepare("INSERT INTO task_candidates (task_id, user_id) VALUES (?1, ?2)");
    }

    void start(int i) {
        const std::string now = db::now_text();
        const std::string suffix = std::to_string(i);
        const std::string request_id = "req-raw-" + suffix;
        step(m_begin);
        bind(m_counter, {k_org, "2026"});
        if (sqlite3_step(m_counter.get()) != SQLITE_ROW) {
            fail("counter");
        }
        const std::string number = std::to_string(sqlite3_column_int64(m_counter.get(), 0));
        step(m_counter);
        bind(m_request, {request_id, k_org, k_application, k_version, number, k_requester,
                         m_rows.status, m_rows.data, now});
        step(m_request);
        for (const StartRows::Token& token : m_rows.tokens) {
            bind(m_token, {token.id + "-" + suffix, request_id, token.element_id, token.status,
                           token.wait_kind, token.wait_ref, token.arrived_by, now});
            step(m_token);
        }
        for (const StartRows::Task& task : m_rows.tasks) {
            const std::string task_id = task.id + "-" + suffix;
            bind(m_task, {task_id, k_org, request_id, task.element_id, task.token_id + "-" + suffix,
                          task.title, task.status, task.mode, task.assignee_id, now});
            step(m_task);
            for (const std::string& user : task.candidates) {
                bind(m_candidate, {task_id, user});
                step(m_candidate);
            }
        }
        int sequence = 0;
        for (const StartRows::Event& event : m_rows.events) {
            const std::string task_id = event.task_id.empty() ? "" : event.task_id + "-" + suffix;
            bind(m_event, {"evt-raw-" + suffix + "-" + std::to_string(++sequence), request_id,
                           std::to_string(sequence), event.type, event.element_id, task_id,
                           event.actor_id, event.payload, now});
            step(m_event);
        }
        step(m_commit);
    }

  private:
    struct Close {
        void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using Prepared = std::unique_ptr<sqlite3_stmt, Finalize>;

    [[noreturn]] void fail(std::string_view what) const {
        throw std::runtime_error(std::string{"raw "} + std::string{what} + ": " +
                                 sqlite3_errmsg(m_handle.get()));
    }

    void execute(const char* sql) {
        Prepared statement = prepare(sql);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        }
    }

    Prepared prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_handle.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
            fail(sql);
        }
        return Prepared{statement};
    }

    static void bind(const Prepared& statement,
                     std::initializer_list<std::optional<std::string>> values) {
        int index = 0;
        for (const std::optional<std::string>& value : values) {
            ++index;
            if (value) {
                sqlite3_bind_text(statement.get(), index, value->data(),
                                  static_cast<int>(value->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement.get(), index);
            }
        }
    }

    void step(const Prepared& statement) const {
        const int code = sqlite3_step(statement.get());
        sqlite3_reset(statement.get());
        if (code != SQLITE_DONE && code != SQLITE_ROW) {
            fail(sqlite3_sql(statement.get()));
        }
    }

    StartRows m_rows;
    std::unique_ptr<sqlite3, Close> m_handle;
    Prepared m_begin, m_commit, m_counter, m_request, m_token, m_event, m_task, m_candidate;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The rates of the ramp, up to `max`.
std::vector<int> ramp_rates(int max) {
    std::vector<int> rates;
    for (const int rate : {100, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200, 4800, 6400, 9600,
                           12800, 19200, 25600, 38400, 51200}) {
        if (rate <= max) {
            rates.push_back(rate);
        }
    }
    return rates;
}

struct Serial {
    std::vector<double> latencies_ms;
    double total_s = 0;
    double mean_ms() const { return total_s * 1000.0 / static_cast<double>(latencies_ms.size()); }
};

template <typename Start>
Serial one_after_another(int first, int count, Start&& start) {
    Serial result;
    const Clock::time_point began = Clock::now();
    for (int i = first; i < first + count; ++i) {
        const Clock::time_point at = Clock::now();
        start(i);
        result.latencies_ms.push_back(Milliseconds(Clock::now() - at).count());
    }
    result.total_s = std::chrono::duration<double>(Clock::now() - began).count();
    return result;
}

struct Step {
    std::vector<double> latencies_ms;
    int failures = 0;
    double elapsed_s = 0;
};

// `total` starts, start i due at begin + i / rate, spread over the clients. 5 s after the last
// was due, those not yet begun count as failures, with the time they waited as their latency.
Step drive(const EngineStarts& starts, int first, int rate, int total, int clients) {
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point begin = Clock::now() + std::chrono::milliseconds(20);
    const Clock::time_point give_up = begin + interval * total + std::chrono::seconds(5);
    std::vector<double> latencies(static_cast<std::size_t>(total), NAN);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            for (int i = k; i < total; i += clients) {
                const Clock::time_point due = begin + interval * i;
                std::this_thread::sleep_until(due);
                if (Clock::now() < give_up) {
                    try {
                        starts.start(first + i);
                    } catch (const std::exception& error) {
                        std::cerr << "engine_bench: " << error.what() << '\n';
                        ++failures;
                    }
                } else {
                    ++failures;
                }
                latencies[static_cast<std::size_t>(i)] = Milliseconds(Clock::now() - due).count();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Step step;
    step.latencies_ms = std::move(latencies);
    step.failures = failures;
    step.elapsed_s = std::chrono::duration<double>(Clock::now() - begin).count();
    return step;
}

void print_serial(const char* label, const Serial& serial) {
    std::printf("%-34s mean %7.3f ms   p50 %7.3f ms   p99 %7.3f ms   %8.0f starts/s\n", label,
                serial.mean_ms(), percentile(serial.latencies_ms, 0.50),
                percentile(serial.latencies_ms, 0.99),
                static_cast<double>(serial.latencies_ms.size()) / serial.total_s);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Settings> settings = parse_settings(argc, argv);
    if (!settings) {
        std::cerr << "uso: engine_bench [--starts 100..100000] [--seconds 1..20] "
                     "[--clients 1..32] [--ramp-max 100..51200]\n";
        return 2;
    }
    try {
        const bench::TempDir folder("engine-bench");
        EngineStarts engine(folder.path() / "engine.db");
        const StartRows rows = rows_of(engine.database(), engine.start(0));
        if (rows.tasks.size() != 1 || rows.tasks.front().candidates.size() != k_team_size) {
            std::cerr << "engine_bench: the flow did not stop at one task shared with the team\n";
            return 1;
        }
        RawStarts raw(folder.path() / "raw.db", rows);
        std::printf(
            "engine benchmark: script step, exclusive gateway, a task shared with a team of %d; "
            "per start: 1 request, %zu tokens, %zu events, %zu task, %zu candidates\n",
            k_team_size, rows.tokens.size(), rows.events.size(), rows.tasks.size(),
            rows.candidate_count());

        // Warm-up of both, then the measured runs, alternated so that neither has the cooler
        // machine.
        one_after_another(1, 200, [&](int i) { engine.start(i); });
        one_after_another(1, 200, [&](int i) { raw.start(i); });
        int next = 1000;
        Serial engine_serial;
        Serial raw_serial;
        for (int half = 0; half < 2; ++half) {
            const int count = settings->starts / 2;
            const Serial e = one_after_another(next, count, [&](int i) { engine.start(i); });
            const Serial r = one_after_another(next, count, [&](int i) { raw.start(i); });
            next += count;
            for (const auto& [into, from] : {std::pair{&engine_serial, &e}, {&raw_serial, &r}}) {
                into->latencies_ms.insert(into->latencies_ms.end(), from->latencies_ms.begin(),
                                          from->latencies_ms.end());
                into->total_s += from->total_s;
            }
        }
        std::printf("one after another, %d starts each:\n", 2 * (settings->starts / 2));
        print_serial("  raw SQLite writes (baseline)", raw_serial);
        print_serial("  Engine::start_request", engine_serial);
        // The mean carries the checkpoints' disk waits, which both pay; the median is the work of a
        // start without them. The target is judged on each.
        const double mean_ratio = engine_serial.mean_ms() / raw_serial.mean_ms();
        const double median_ratio = percentile(engine_serial.latencies_ms, 0.50) /
                                    percentile(raw_serial.latencies_ms, 0.50);
        const auto verdict = [](double ratio) {
            return ratio <= k_target_ratio ? "holds" : "does NOT hold";
        };
        std::printf("engine / raw per start: mean x%.2f (%s)   p50 x%.2f (%s)   target <= x%.0f\n",
                    mean_ratio, verdict(mean_ratio), median_ratio, verdict(median_ratio),
                    k_target_ratio);

        std::printf("ramp: %d s per rate, %d client threads, target p99 <= %.0f ms\n",
                    settings->seconds, settings->clients, k_target_p99_ms);
        int highest = 0;
        bool passed = false;
        for (const int rate : ramp_rates(settings->ramp_max)) {
            const int total = rate * settings->seconds;
            const Step step = drive(engine, next, rate, total, settings->clients);
            next += total;
            const double p99 = percentile(step.latencies_ms, 0.99);
            const bool kept = p99 <= k_target_p99_ms && step.failures == 0;
            std::printf(
                "  %6d starts/s: p50 %8.3f ms   p99 %8.3f ms   done %8.0f/s   failures %d%s\n",
                rate, percentile(step.latencies_ms, 0.50), p99,
                static_cast<double>(total - step.failures) / step.elapsed_s, step.failures,
                kept ? "" : "   (target passed)");
            if (!kept) {
                passed = true;
                break;
            }
            highest = rate;
        }
        std::printf("highest rate with p99 <= %.0f ms: %s%d starts/s\n", k_target_p99_ms,
                    passed ? "" : ">= ", highest);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "engine_bench: " << error.what() << '\n';
        return 1;
    }
}
