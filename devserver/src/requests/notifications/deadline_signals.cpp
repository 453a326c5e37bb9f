/*
 * Turns the due dates of pending tasks into timeline events. Each pass of the loop is one write:
 * it selects a chunk of due tasks, records a row in deadline_signals for each and appends the
 * matching event, then commits. The recorded rows are what take those tasks out of the next pass,
 * so the loop moves forward until a chunk comes back short.
 */
#include "requests/notifications/deadline_signals.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "engine/sql_store.h"

namespace requests::notifications {
namespace {

struct DueTask {
    std::string id;
    std::string request_id;
    std::string element_id;
    std::string due_at;
};

// ?1 the end of the near window, ?2 now, ?3 how many. Reads tasks_open_by_due up to the window's
// end; a task whose signal of the kind it is due for was given for its due date is left out.
constexpr std::string_view k_due_tasks =
    "SELECT t.id, t.request_id, COALESCE(t.element_id, '') AS element_id, t.due_at FROM tasks t"
    " WHERE t.status = 'pending' AND t.due_at IS NOT NULL AND t.due_at <= ?1"
    " AND t.request_id IS NOT NULL"
    // A paused deadline (an opinion is pending) neither approaches nor passes.
    " AND t.deadline_paused_at IS NULL"
    " AND NOT EXISTS (SELECT 1 FROM deadline_signals s WHERE s.task_id = t.id"
    " AND s.due_at = t.due_at"
    " AND s.kind = CASE WHEN t.due_at < ?2 THEN 'overdue' ELSE 'approaching' END)"
    " ORDER BY t.due_at LIMIT ?3";

}  // namespace

std::size_t signal_deadlines(db::Database& database, db::Clock::time_point now, std::size_t chunk) {
    const std::string now_text = db::time_text(now);
    const std::string window_end = db::time_text(now + k_near_window);
    std::size_t appended = 0;
    for (;;) {
        const std::size_t found = database.write([&](db::Connection& connection) {
            db::Transaction transaction(connection);
            std::vector<DueTask> tasks;
            {
                // The inner block ends this statement before the writes below add to
                // deadline_signals, the table its NOT EXISTS reads.
                db::Statement query = connection.prepare(k_due_tasks);
                query.bind(window_end, now_text, static_cast<std::int64_t>(chunk));
                while (query.step()) {
                    tasks.push_back(DueTask{query.text("id"), query.text("request_id"),
                                            query.text("element_id"), query.text("due_at")});
                }
            }
            engine::SqlStore store(connection);
            for (const DueTask& task : tasks) {
                // Must pick the kind exactly as the CASE in k_due_tasks does, or the recorded row
                // would not exclude the task and it would be selected again. The times compare as
                // text; a task due exactly now is still "approaching".
                const std::string kind = task.due_at < now_text ? "overdue" : "approaching";
                connection
                    .prepare(
                        "INSERT INTO deadline_signals (task_id, kind, due_at, at)"
                        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (task_id, kind, due_at) DO NOTHING")
                    .bind(task.id, kind, task.due_at, now_text)
                    .run();
                // On a conflict nothing is inserted and the count is 0, so a signal already on
                // record adds no second event.
                if (connection.changes() != 1) {
                    continue;
                }
                engine::TimelineEvent event;
                event.id = auth::new_id("evt");
                event.request_id = task.request_id;
                event.type = "deadline." + kind;
                event.element_id = task.element_id;
                event.task_id = task.id;
                event.payload = nlohmann::json{{"taskId", task.id}, {"dueAt", task.due_at}};
                event.at = now_text;
                store.append_event(event);
                ++appended;
            }
            transaction.commit();
            return tasks.size();
        });
        // With a chunk of 1000, 1000 tasks found means another pass, while 999 ends the loop. The
        // chunk must be at least 1 for this test to end it.
        if (found < chunk) {
            return appended;
        }
    }
}

}  // namespace requests::notifications
