#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "requests/tasks/repository.h"

namespace requests::tasks {

// [ { id, request{id,number}, app{id,name}, stepName, dueAt, status, deadlineStatus,
//     assignee{id,name}, shared, version, title, code? } ]: request, app, dueAt and assignee are
// null when there is none; code is the request's number, left out without a request.
nlohmann::json tasks_json(const std::vector<TaskRow>& rows);

}  // namespace requests::tasks
