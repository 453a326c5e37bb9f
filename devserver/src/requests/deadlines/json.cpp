/*
 * Turns deadline data into the JSON shapes described in the header. Absence takes three forms: a
 * whole object becomes null when its marking field is empty, an optional text becomes null, and a
 * list without rows stays an empty array.
 */
#include "requests/deadlines/json.h"

namespace requests::deadlines {

using nlohmann::json;

namespace {

json text_or_null(const std::optional<std::string>& text) {
    return text ? json(*text) : json();
}

}  // namespace

json deadline_json(const engine::TaskDeadline& deadline) {
    // The origin marks whether there is a deadline at all; when it is empty the other fields are
    // not looked at.
    if (deadline.origin.empty()) {
        return nullptr;
    }
    // The paused flag is derived from pausedAt, so the two cannot disagree.
    return json{{"origin", deadline.origin},
                {"calendarId", deadline.calendar_id},
                {"calendarRevision", deadline.calendar_revision},
                {"timezone", deadline.timezone},
                {"computedAt", deadline.computed_at},
                {"businessTime", deadline.business_time},
                {"fallback", deadline.fallback},
                {"paused", deadline.paused_at.has_value()},
                {"pausedAt", text_or_null(deadline.paused_at)},
                {"pausedSeconds", deadline.paused_seconds}};
}

json issue_json(const engine::DeadlineIssue& issue) {
    // An empty code means no issue, even if a message is set.
    if (issue.code.empty()) {
        return nullptr;
    }
    return json{{"code", issue.code}, {"message", issue.message}, {"blocking", issue.blocking}};
}

json history_json(const std::vector<DeadlineChange>& changes) {
    // Starts as an array explicitly, since a default json value would give null for no changes.
    json list = json::array();
    for (const DeadlineChange& change : changes) {
        // A change without a user keeps its "by" object, with empty strings for id and name, while
        // missing due dates become null.
        list.push_back(
            {{"previousDueAt", text_or_null(change.previous_due_at)},
             {"newDueAt", text_or_null(change.new_due_at)},
             {"justification", change.justification},
             {"by", {{"id", change.user_id.value_or("")}, {"name", change.user_name.value_or("")}}},
             {"at", change.at},
             {"kind", change.kind == ChangeKind::recalculated ? "recalculated" : "changed"}});
    }
    return list;
}

json issue_rows_json(const std::vector<IssueRow>& rows) {
    // As in history_json, no rows must give [] and not null.
    json list = json::array();
    for (const IssueRow& row : rows) {
        list.push_back({{"taskId", row.task_id},
                        {"request", {{"id", row.request_id}, {"number", row.request_number}}},
                        {"app", {{"id", row.application_id}, {"name", row.application_name}}},
                        {"stepName", row.step_name},
                        {"code", row.code},
                        {"message", row.message},
                        {"blocking", row.blocking}});
    }
    return list;
}

}  // namespace requests::deadlines
