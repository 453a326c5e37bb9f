#include "requests/tasks/service.h"

namespace requests::tasks {

std::vector<TaskRow> list_tasks(db::Connection& connection, const TaskFilters& filters,
                                const http::PageWindow& window) {
    return TaskRepository(connection).list(filters, window.limit, window.offset);
}

std::int64_t count_tasks(db::Connection& connection, const TaskFilters& filters) {
    return TaskRepository(connection).count(filters);
}

}  // namespace requests::tasks
