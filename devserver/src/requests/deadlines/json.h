#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model.h"
#include "requests/deadlines/repository.h"

namespace requests::deadlines {

// { origin, calendarId, calendarRevision, timezone, computedAt, businessTime, fallback, paused,
//   pausedAt, pausedSeconds }; null for a task whose step has no deadline. calendarId is empty
// (revision 0) in calendar time and on the 24×7 fallback.
nlohmann::json deadline_json(const engine::TaskDeadline& deadline);

// { code, message, blocking }, or null without issue.
nlohmann::json issue_json(const engine::DeadlineIssue& issue);

// [{ previousDueAt, newDueAt, justification, by {id, name}, at, kind }], oldest first; the due
// dates are null when there was none.
nlohmann::json history_json(const std::vector<DeadlineChange>& changes);

// [{ taskId, request {id, number}, app {id, name}, stepName, code, message, blocking }]
nlohmann::json issue_rows_json(const std::vector<IssueRow>& rows);

}  // namespace requests::deadlines
