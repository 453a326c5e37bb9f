// The "unread-count" case: the bell's count on a large notifications table, against the health
// route, through the server running in this process.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/passwords.h"
#include "bench_deadlines.h"
#include "bench_support.h"
#include "db/clock.h"
#include "dev_server.h"

namespace deadlines_bench {
namespace {

using Steady = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double k_target_p99_ms = 5.0;
constexpr const char* k_password = "senha-bench";
// A seeded person of the demo organisation who signs in without a second factor.
constexpr const char* k_login = "diego.solicitante";
constexpr const char* k_user = "usr-diego";

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(
        values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// people - 1 more members of the demo organisation beside the seeded person, and the
// notifications spread over all of them, one in three read.
void fill(db::Database& database, int notifications, int people) {
    database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const std::string now = db::now_text();
        std::vector<std::string> users{k_user};
        for (int i = 1; i < people; ++i) {
            const std::string id = "usr-bench-" + std::to_string(i);
            connection
                .prepare(
                    "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                    " VALUES (?1, ?1, ?1 || '@example.com', ?1, 'x', 'active', ?2)")
                .bind(id, now)
                .run();
            connection
                .prepare(
                    "INSERT INTO memberships (user_id, organization_id, role, created_at)"
                    " VALUES (?1, 'org-demo', 'member', ?2)")
                .bind(id, now)
                .run();
            users.push_back(id);
        }
        for (int i = 0; i < notifications; ++i) {
            const std::string id = "ntf-bench-" + std::to_string(i);
            connection
                .prepare(
                    "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
                    " link_type, link_id, created_at, read_at, dedupe_key)"
                    " VALUES (?1, 'org-demo', ?2, 'task.assigned', 'Nova tarefa: Analisar',"
                    " 'A tarefa “Analisar” foi atribuída a você.', 'task', 'tsk-bench', ?3, ?4, "
                    "?1)")
                .bind(id, users[static_cast<std::size_t>(i % people)], now,
                      i % 3 == 0 ? std::optional<std::string>{now} : std::nullopt)
                .run();
        }
        transaction.commit();
    });
}

}  // namespace

int run_unread_count(int argc, char** argv) {
    int notifications = 1000000;
    int people = 200;
    int requests = 2000;
    if (!bench::parse_options(argc, argv,
                              {{"--notifications", &notifications, 1000, 5000000},
                               {"--people", &people, 2, 10000},
                               {"--requests", &requests, 100, 100000}})) {
        return 2;
    }
    const bench::TempDir temporary("deadlines-unread");
    const std::filesystem::path& folder = temporary.path();
    devserver::Options options;
    options.port = 0;
    options.database = (folder / "unread.db").string();
    options.demo_password = k_password;
    options.hash_cost = auth::HashCost::minimal;
    devserver::DevServer server(options);

    const Steady::time_point filling = Steady::now();
    fill(server.database(), notifications, people);
    std::printf("unread-count: %d notifications over %d people written in %.1f s (file database)\n",
                notifications, people,
                std::chrono::duration<double>(Steady::now() - filling).count());

    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool good = false;
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        const httplib::Result login = client.Post(
            "/api/auth/login", nlohmann::json{{"login", k_login}, {"password", k_password}}.dump(),
            "application/json");
        const nlohmann::json answer =
            login ? nlohmann::json::parse(login->body, nullptr, false) : nlohmann::json();
        const std::string token = answer.is_object() && answer["data"].is_object()
                                      ? answer["data"].value("token", "")
                                      : "";
        if (token.empty()) {
            std::cerr << "unread-count: cannot sign in\n";
        } else {
            const httplib::Headers headers{{"Authorization", "Bearer " + token}};
            std::vector<double> health;
            std::vector<double> unread;
            std::int64_t count = -1;
            // Alternated, so both see the same state of the machine.
            for (int i = 0; i < requests; ++i) {
                Steady::time_point at = Steady::now();
                const httplib::Result h = client.Get("/api/health", headers);
                health.push_back(Milliseconds(Steady::now() - at).count());
                at = Steady::now();
                const httplib::Result u = client.Get("/api/notifications/unread-count", headers);
                unread.push_back(Milliseconds(Steady::now() - at).count());
                if (!h || h->status != 200 || !u || u->status != 200) {
                    std::cerr << "unread-count: a request failed\n";
                    count = -1;
                    break;
                }
                count = nlohmann::json::parse(u->body)["data"]["count"].get<std::int64_t>();
            }
            if (count >= 0) {
                const double p99 = percentile(unread, 0.99);
                const double health_p99 = percentile(health, 0.99);
                std::printf("  GET /api/health:                    p50 %7.3f ms   p99 %7.3f ms\n",
                            percentile(health, 0.50), health_p99);
                std::printf(
                    "  GET /api/notifications/unread-count: p50 %7.3f ms   p99 %7.3f ms"
                    "   (count %lld)\n",
                    percentile(unread, 0.50), p99, static_cast<long long>(count));
                std::printf("  ratio of p99 to the health route: %.2f; target p99 < %.0f ms: %s\n",
                            p99 / health_p99, k_target_p99_ms,
                            p99 < k_target_p99_ms ? "holds" : "does NOT hold");
                // Two of every three of the person's rows are unread (seeded ones aside).
                good = count >= (notifications / people) * 2 / 3;
            }
        }
    }
    server.stop();
    serving.join();
    return good ? 0 : 1;
}

}  // namespace deadlines_bench
