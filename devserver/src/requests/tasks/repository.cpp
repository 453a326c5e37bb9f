#include "requests/tasks/repository.h"

namespace requests::tasks {
namespace {

constexpr const char* k_open_for_user =
    " WHERE t.organization_id = ?1 AND t.status = 'pending'"
    " AND (t.assignee_id = ?2 OR (t.assignee_id IS NULL AND EXISTS ("
    "SELECT 1 FROM task_candidates c WHERE c.task_id = t.id AND c.user_id = ?2)))";

}  // namespace

std::vector<TaskRow> TaskRepository::list(const TaskFilters& filters, std::int64_t limit,
                                          std::int64_t offset) {
    db::Statement query = m_connection->prepare(
        std::string{"SELECT t.id, t.title, t.status, t.due_at, t.version, t.assignee_id,"
                    " u.name AS assignee_name, r.id AS request_id, r.number AS request_number,"
                    " a.id AS application_id, a.name AS application_name, t.created_at"
                    " FROM tasks t LEFT JOIN users u ON u.id = t.assignee_id"
                    " LEFT JOIN requests r ON r.id = t.request_id"
                    " LEFT JOIN applications a ON a.id = r.application_id"} +
        k_open_for_user + " ORDER BY t.created_at DESC, t.id LIMIT ?3 OFFSET ?4");
    query.bind(filters.organization_id, filters.user_id, limit, offset);
    std::vector<TaskRow> rows;
    while (query.step()) {
        rows.push_back(
            TaskRow{query.text("id"), query.text("title"), query.text("status"),
                    query.optional_text("due_at"), query.integer("version"),
                    query.optional_text("assignee_id"), query.optional_text("assignee_name"),
                    query.optional_text("request_id"), query.optional_text("request_number"),
                    query.optional_text("application_id"), query.optional_text("application_name"),
                    query.text("created_at")});
    }
    return rows;
}

std::int64_t TaskRepository::count(const TaskFilters& filters) {
    db::Statement query = m_connection->prepare(
        std::string{"SELECT COUNT(*) AS total FROM tasks t"} + k_open_for_user);
    query.bind(filters.organization_id, filters.user_id);
    query.step();
    return query.integer("total");
}

}  // namespace requests::tasks
