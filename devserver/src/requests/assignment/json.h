#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "requests/assignment/service.h"

namespace requests::assignment {

// TaskOpinion: { id, taskId, question, answer, status, requestedBy{id,name}, requestedTo{id,name},
// requestedAt, answeredAt } and, to show where it was asked, requestId, requestNumber, stepName.
nlohmann::json opinion_json(const OpinionRow& opinion);
nlohmann::json opinions_json(const std::vector<OpinionRow>& opinions);
// { id, version, assignee{id,name} or null, shared, candidates }
nlohmann::json moved_task_json(const MovedTask& task);
// { count, tasks[moved task] }
nlohmann::json redistribution_json(const std::vector<MovedTask>& tasks);

}  // namespace requests::assignment
