#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "requests/tasks/repository.h"

namespace requests::tasks {

// [ { id, title, code?, assignee?, dueAt?, status } ]: absent members are left out.
nlohmann::json tasks_json(const std::vector<TaskRow>& rows);

}  // namespace requests::tasks
