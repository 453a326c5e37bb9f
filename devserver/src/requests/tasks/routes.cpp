#include "requests/tasks/routes.h"

#include "auth/checks.h"
#include "http/paging.h"
#include "requests/tasks/json.h"
#include "requests/tasks/service.h"

namespace requests::tasks {
namespace {

// The signed-in person's open tasks in the session's organisation.
TaskFilters task_filters(const http::Call& call) {
    return TaskFilters{auth::require_organization_of(call).id, call.who().user.id};
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    http::add_paged(
        router, context.database, "/api/tasks",
        http::PagedList<TaskFilters>{auth::require_organization_of, task_filters,
                                     [](db::Connection& connection, const TaskFilters& filters,
                                        const http::PageWindow& window) {
                                         return tasks_json(list_tasks(connection, filters, window));
                                     },
                                     count_tasks});
}

}  // namespace requests::tasks
