// Request starts through the process engine, as a start route makes them: Engine::start_request
// on the SQL store inside one write transaction of the server's Database. The flow runs a script
// step, an exclusive gateway and stops at a human task shared with a team.
//
// First the cost of one start, one after another: the engine against a raw SQLite loop that
// writes the same rows (the counter, the request, its tokens, events, task and candidates, copied
// from a start the engine made) with statements prepared once, one transaction per start. Then a
// ramp: starts due at rising fixed rates from several client threads, each measured from the
// moment it was due, so that a writer that falls behind shows up as latency; the highest rate
// whose p99 stayed within 100 ms is the figure.

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "bench_engine.h"
#include "db/clock.h"
#include "engine/engine.h"
#include "engine/sql_store.h"

namespace engine_bench {
namespace {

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

}  // namespace

bool run_starts(const Settings& settings, const fs::path& folder) {
    EngineStarts engine(folder / "engine.db");
    const RequestRows rows = rows_of(engine.database(), engine.start(0));
    if (rows.tasks.size() != 1 || rows.tasks.front().candidates.size() != k_team_size) {
        std::cerr << "engine_bench: the flow did not stop at one task shared with the team\n";
        return false;
    }
    RawRequests raw(folder / "raw.db", k_version, {rows});
    std::printf(
        "engine benchmark: script step, exclusive gateway, a task shared with a team of %d; "
        "per start: 1 request, %zu tokens, %zu events, %zu task, %zu candidates\n",
        k_team_size, rows.tokens.size(), rows.events.size(), rows.tasks.size(),
        rows.candidate_count());

    // Warm-up of both, then the measured runs, alternated so that neither has the cooler
    // machine.
    one_after_another(1, 200, [&](int i) { engine.start(i); });
    one_after_another(1, 200, [&](int i) { raw.write(i, 0); });
    int next = 1000;
    Serial engine_serial;
    Serial raw_serial;
    for (int half = 0; half < 2; ++half) {
        const int count = settings.starts / 2;
        const Serial e = one_after_another(next, count, [&](int i) { engine.start(i); });
        const Serial r = one_after_another(next, count, [&](int i) { raw.write(i, 0); });
        next += count;
        engine_serial.add(e);
        raw_serial.add(r);
    }
    std::printf("one after another, %d starts each:\n", 2 * (settings.starts / 2));
    print_serial("  raw SQLite writes (baseline)", raw_serial, "starts");
    print_serial("  Engine::start_request", engine_serial, "starts");
    // The mean carries the checkpoints' disk waits, which both pay; the median is the work of a
    // start without them. The target is judged on each.
    const double mean_ratio = engine_serial.mean_ms() / raw_serial.mean_ms();
    const double median_ratio =
        percentile(engine_serial.latencies_ms, 0.50) / percentile(raw_serial.latencies_ms, 0.50);
    std::printf("engine / raw per start: mean x%.2f (%s)   p50 x%.2f (%s)   target <= x%.0f\n",
                mean_ratio, verdict(mean_ratio), median_ratio, verdict(median_ratio),
                k_target_ratio);

    ramp_up(settings, next, "starts",
            [&](int i, Clock::time_point due, std::vector<double>& latencies) {
                engine.start(i);
                latencies.push_back(Milliseconds(Clock::now() - due).count());
            });
    return true;
}

}  // namespace engine_bench
