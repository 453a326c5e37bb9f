#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "requests/tasks/repository.h"
#include "requests/tasks/service.h"

namespace requests::tasks {

// { id, request{id,number}, app{id,name}, stepName, dueAt, status, deadlineStatus,
//   assignee{id,name}, shared, version, title, code? }: request, app, dueAt and assignee are
// null when there is none; code is the request's number, left out without a request;
// deadlineStatus as deadline_status() gives it at `now` ("on_time" while paused for an opinion).
nlohmann::json task_json(const TaskRow& row, db::Clock::time_point now);
nlohmann::json tasks_json(const std::vector<TaskRow>& rows, db::Clock::time_point now);

// { id, text, instructions, order, required, checked, checkedBy, checkedByName, checkedAt }:
// who checked it and when only while it is checked, else null.
nlohmann::json checklist_entry_json(const ChecklistEntry& entry);

// { actionId, actionType, label, result, justification, user{id,name}, at }
nlohmann::json decision_json(const DecisionRow& decision);

// { task, form{definition, data, rules}, actions, checklist, opinions, decision,
//   classificationReview }: decision null until the task is completed by an action;
// classificationReview null, as no step of this server classifies. The task also carries
// deadline (left out when its step has none), deadlineIssue (or null) and deadlineHistory, as
// requests/deadlines/json.h writes them.
nlohmann::json task_detail_json(const TaskDetail& detail, db::Clock::time_point now);

}  // namespace requests::tasks
