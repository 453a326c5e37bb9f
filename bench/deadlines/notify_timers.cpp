// The "timers" case: tasks due at one instant become overdue notifications.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_deadlines.h"
#include "bench_support.h"
#include "db/clock.h"
#include "db/database.h"
#include "db/migrations.h"
#include "mail/mailbox.h"
#include "requests/notifications/deadline_signals.h"
#include "requests/notifications/producer.h"

namespace deadlines_bench {
namespace {

using Steady = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int k_people = 200;
constexpr int k_tasks_per_request = 100;
// The server runs the sweeper and the producer once a second (dev_server.cpp).
constexpr double k_sweep_period_ms = 1000.0;
constexpr double k_target_ms = 2000.0;

std::string person(int i) {
    return "usr-timer-" + std::to_string(i);
}

// An organisation of k_people, one application and version, and the tasks, spread over
// requests of k_tasks_per_request, each assigned to one person, all due at `due`.
void set_up(db::Connection& connection, int tasks, db::Clock::time_point due) {
    db::migrate(connection, db::embedded_migrations());
    const std::string now = db::time_text(due - std::chrono::hours{48});
    const auto run = [&](const std::string& sql, const auto&... values) {
        connection.prepare(sql).bind(values...).run();
    };
    db::Transaction transaction(connection);
    run("INSERT INTO organizations (id, code, name, status, timezone, locale, date_format,"
        " time_format, number_format, currency, created_at) VALUES ('org-timer', 'timer',"
        " 'Timer', 'active', 'America/Sao_Paulo', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', '1.234,56',"
        " 'BRL', ?1)",
        now);
    for (int i = 0; i < k_people; ++i) {
        run("INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
            " VALUES (?1, ?1, ?1 || '@example.com', ?1, 'x', 'active', ?2)",
            person(i), now);
        run("INSERT INTO memberships (user_id, organization_id, role, created_at)"
            " VALUES (?1, 'org-timer', 'member', ?2)",
            person(i), now);
    }
    run("INSERT INTO applications (id, organization_id, name) VALUES ('app-timer', 'org-timer',"
        " 'Prazos')");
    run("INSERT INTO app_versions (id, application_id, organization_id, number, status,"
        " created_at) VALUES ('ver-timer', 'app-timer', 'org-timer', 1, 'published', ?1)",
        now);
    const std::string due_text = db::time_text(due);
    for (int i = 0; i < tasks; ++i) {
        const std::string request = "req-timer-" + std::to_string(i / k_tasks_per_request);
        if (i % k_tasks_per_request == 0) {
            run("INSERT INTO requests (id, organization_id, application_id, version_id, number,"
                " status, created_at, updated_at) VALUES (?1, 'org-timer', 'app-timer',"
                " 'ver-timer', ?1, 'running', ?2, ?2)",
                request, now);
        }
        run("INSERT INTO tasks (id, organization_id, request_id, element_id, token_id, title,"
            " status, assignment_mode, assignee_id, version, due_at, created_at, updated_at)"
            " VALUES (?1, 'org-timer', ?2, 'analisar', 'tok', 'Analisar', 'pending',"
            " 'individual', ?3, 1, ?4, ?5, ?5)",
            "tsk-timer-" + std::to_string(i), request, person(i % k_people), due_text, now);
    }
    transaction.commit();
}

std::int64_t count_of(db::Database& database, const char* event) {
    return database.read([&](db::Connection& connection) {
        db::Statement query =
            connection.prepare("SELECT COUNT(*) AS total FROM notifications WHERE event = ?1");
        query.bind(event);
        query.step();
        return query.integer("total");
    });
}

struct Pass {
    double sweep_ms = 0;    // deadline events appended
    double produce_ms = 0;  // notifications and mail rows written
    double mail_ms = 0;     // mail handed to the mailbox folder
    double total_ms() const { return sweep_ms + produce_ms + mail_ms; }
};

// Sweeper then producer, as one pass of the server's worker.
Pass pass(db::Database& database, const requests::notifications::NotificationProducer& producer,
          db::Clock::time_point now) {
    Pass timing;
    Steady::time_point at = Steady::now();
    requests::notifications::signal_deadlines(database, now);
    timing.sweep_ms = Milliseconds(Steady::now() - at).count();
    at = Steady::now();
    while (producer.consume_batch(now) == requests::notifications::k_producer_batch) {
    }
    timing.produce_ms = Milliseconds(Steady::now() - at).count();
    at = Steady::now();
    producer.send_mail(now);
    timing.mail_ms = Milliseconds(Steady::now() - at).count();
    return timing;
}

void print_pass(const char* label, const Pass& timing, long long notifications) {
    std::printf(
        "  %-17s %8.1f ms (sweeper %.1f, producer %.1f, mailbox %.1f) for %lld "
        "notifications\n",
        label, timing.total_ms(), timing.sweep_ms, timing.produce_ms, timing.mail_ms,
        notifications);
}

// The baseline: as many notification rows by one prepared statement in one transaction.
double raw_inserts(const std::filesystem::path& file, int rows, db::Clock::time_point due) {
    db::Database database(file.string(),
                          [&](db::Connection& connection) { set_up(connection, 0, due); });
    const std::string at = db::time_text(due);
    const Steady::time_point began = Steady::now();
    database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        for (int i = 0; i < rows; ++i) {
            const std::string id = "ntf-raw-" + std::to_string(i);
            connection
                .prepare(
                    "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
                    " link_type, link_id, created_at, dedupe_key) VALUES (?1, 'org-timer', ?2,"
                    " 'deadline.overdue', 'Prazo vencido: Analisar', 'A tarefa venceu.', 'task',"
                    " ?3, ?4, ?1)")
                .bind(id, person(i % k_people), "tsk-timer-" + std::to_string(i), at)
                .run();
        }
        transaction.commit();
    });
    return Milliseconds(Steady::now() - began).count();
}

}  // namespace

int run_timers(int argc, char** argv) {
    int tasks = 10000;
    if (!bench::parse_options(argc, argv, {{"--tasks", &tasks, 100, 100000}})) {
        return 2;
    }
    const bench::TempDir temporary("deadlines-timers");
    const std::filesystem::path& folder = temporary.path();
    const db::Clock::time_point due =
        std::chrono::floor<std::chrono::seconds>(db::Clock::now()) + std::chrono::hours{240};
    db::Database database((folder / "timers.db").string(),
                          [&](db::Connection& connection) { set_up(connection, tasks, due); });
    mail::Mailbox mailbox(folder / "timers-mailbox");
    const requests::notifications::NotificationProducer producer(
        database, mailbox, "bench", [] { return std::string{"http://127.0.0.1:8080"}; });
    std::printf(
        "timers: %d tasks of %d people due at one instant (file database, mail to the "
        "development mailbox folder)\n",
        tasks, k_people);

    // An hour before: every task enters the near window at once.
    const Pass approaching_pass = pass(database, producer, due - std::chrono::hours{1});
    // A second after the instant, the pass that finds them overdue.
    const Pass overdue_pass = pass(database, producer, due + std::chrono::seconds{1});
    const std::int64_t approaching = count_of(database, "deadline.approaching");
    const std::int64_t overdue = count_of(database, "deadline.overdue");
    // The next pass finds nothing left to do.
    const Pass idle_pass = pass(database, producer, due + std::chrono::seconds{2});
    const double raw_ms = raw_inserts(folder / "timers-raw.db", tasks, due);

    // The notifications exist once the producer commits; the mail follows.
    const double ready_ms = overdue_pass.sweep_ms + overdue_pass.produce_ms;
    const double worst_ms = k_sweep_period_ms + ready_ms;
    print_pass("approaching pass:", approaching_pass, static_cast<long long>(approaching));
    print_pass("overdue pass:", overdue_pass, static_cast<long long>(overdue));
    print_pass("idle pass:", idle_pass, 0);
    std::printf("  baseline (raw INSERT of %d rows, one transaction): %.1f ms; ratio %.1f\n", tasks,
                raw_ms, ready_ms / raw_ms);
    std::printf(
        "  notifications from the instant, at worst: %.0f ms sweep period + %.1f ms = "
        "%.1f ms (target %.0f ms: %s); mail %.1f ms later\n",
        k_sweep_period_ms, ready_ms, worst_ms, k_target_ms,
        worst_ms <= k_target_ms ? "holds" : "does NOT hold", overdue_pass.mail_ms);
    return approaching == tasks && overdue == tasks ? 0 : 1;
}

}  // namespace deadlines_bench
