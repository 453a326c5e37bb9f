#include "requests/tasks/routes.h"
#include "auth/checks.h"
#include "http/paging.h"

namespace requests::tasks {
namespace {

// The signed-in person's tasks in the session's organisation.
struct TaskFilters {
    std::string organization_id;
    std::string user_id;
};

TaskFilters task_filters(const http::Call& call) {
    return TaskFilters{auth::require_organization_of(call).id, call.who().user.id};
}

// Newest first.
nlohmann::json list_tasks(db::Connection& connection, const TaskFilters& filters,
                          const http::PageWindow& window) {
    db::Statement query = connection.prepare(
        "SELECT t.id, t.title, t.code, u.name, t.due_at, t.status FROM tasks t"
        " LEFT JOIN users u ON u.id = t.assignee_id"
        " WHERE t.organization_id = ?1 AND t.assignee_id = ?2"
        " ORDER BY t.created_at DESC, t.id LIMIT ?3 OFFSET ?4");
    query.bind(filters.organization_id, filters.user_id, window.limit, window.offset);
    nlohmann::json list = nlohmann::json::array();
    while (query.step()) {
        nlohmann::json task{{"id", query.text(0)}, {"title", query.text(1)}};
        if (!query.is_null(2)) {
            task["code"] = query.text(2);
        }
        if (!query.is_null(3)) {
            task["assignee"] = query.text(3);
        }
        if (!query.is_null(4)) {
            task["dueAt"] = query.text(4);
        }
        task["status"] = query.text(5);
        list.push_back(std::move(task));
    }
    return list;
}

std::int64_t count_tasks(db::Connection& connection, const TaskFilters& filters) {
    db::Statement query = connection.prepare(
        "SELECT COUNT(*) FROM tasks WHERE organization_id = ?1 AND assignee_id = ?2");
    query.bind(filters.organization_id, filters.user_id);
    query.step();
    return query.integer(0);
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    http::add_paged(router, context.database, "/api/tasks",
                    http::PagedList<TaskFilters>{auth::require_organization_of, task_filters,
                                                 list_tasks, count_tasks});
}

}  // namespace requests::tasks
