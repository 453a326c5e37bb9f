#pragma once

#include <cstdint>
#include <vector>

#include "db/database.h"
#include "http/paging.h"
#include "requests/tasks/repository.h"

// The task lists people work from.
namespace requests::tasks {

std::vector<TaskRow> list_tasks(db::Connection& connection, const TaskFilters& filters,
                                const http::PageWindow& window);
std::int64_t count_tasks(db::Connection& connection, const TaskFilters& filters);

}  // namespace requests::tasks
