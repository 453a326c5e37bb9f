#include "requests/tasks/repository.h"

namespace requests::tasks {

std::vector<TaskRow> TaskRepository::list(const TaskFilters& filters, std::int64_t limit,
                                          std::int64_t offset) {
    db::Statement query = m_connection->prepare(
        "SELECT t.id, t.title, t.code, t.assignee_id, u.name AS assignee_name, t.status, t.due_at,"
        " t.created_at FROM tasks t LEFT JOIN users u ON u.id = t.assignee_id"
        " WHERE t.organization_id = ?1 AND t.assignee_id = ?2"
        " ORDER BY t.created_at DESC, t.id LIMIT ?3 OFFSET ?4");
    query.bind(filters.organization_id, filters.assignee_id, limit, offset);
    std::vector<TaskRow> rows;
    while (query.step()) {
        rows.push_back(TaskRow{query.text("id"), query.text("title"), query.optional_text("code"),
                               query.optional_text("assignee_id"),
                               query.optional_text("assignee_name"), query.text("status"),
                               query.optional_text("due_at"), query.text("created_at")});
    }
    return rows;
}

std::int64_t TaskRepository::count(const TaskFilters& filters) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM tasks WHERE organization_id = ?1 AND assignee_id = ?2");
    query.bind(filters.organization_id, filters.assignee_id);
    query.step();
    return query.integer("total");
}

}  // namespace requests::tasks
