/*
 * Builds the JSON replies for tasks, their checklist entries and their decisions out of rows and
 * details that were read before, without touching the database. The detail reply starts from the
 * same task object as the list and adds the deadline members to it, so both show a task alike.
 * Absent values mostly become null, so clients can count on the key being there.
 */
#include "requests/tasks/json.h"

#include "requests/deadlines/json.h"
#include "requests/tasks/deadline.h"

namespace requests::tasks {

using nlohmann::json;

namespace {

// The id alone decides between null and an object. With an id but no second text, as for an
// assignee whose name was not found, the second member is "" rather than null.
json pair_or_null(const std::optional<std::string>& id, const std::optional<std::string>& second,
                  const char* second_key) {
    if (!id) {
        return nullptr;
    }
    return json{{"id", *id}, {second_key, second.value_or("")}};
}

json text_or_null(const std::optional<std::string>& text) {
    // Parentheses matter here: json{*text} would give an array holding the text.
    return text ? json(*text) : json();
}

}  // namespace

json task_json(const TaskRow& row, db::Clock::time_point now) {
    json task{{"id", row.id},
              {"request", pair_or_null(row.request_id, row.request_number, "number")},
              {"app", pair_or_null(row.application_id, row.application_name, "name")},
              {"stepName", row.title},
              {"dueAt", text_or_null(row.due_at)},
              {"status", row.status},
              {"deadlineStatus", deadline_status(row.due_at, row.status, now,
                                                 row.deadline_paused ? DeadlineClock::paused
                                                                     : DeadlineClock::running)},
              {"assignee", pair_or_null(row.assignee_id, row.assignee_name, "name")},
              {"shared", row.shared},
              {"version", row.version},
              {"title", row.title}};
    if (row.request_number) {
        task["code"] = *row.request_number;
    }
    return task;
}

// One now serves all rows, so two tasks due at the same time cannot get different labels within
// one reply.
json tasks_json(const std::vector<TaskRow>& rows, db::Clock::time_point now) {
    json list = json::array();
    for (const TaskRow& row : rows) {
        list.push_back(task_json(row, now));
    }
    return list;
}

json checklist_entry_json(const ChecklistEntry& entry) {
    // Unticking leaves a tick behind with its own author and time. Reading the tick only while
    // checked is true hides those, and avoids opening an empty optional for an item that was never
    // ticked.
    const bool checked = entry.checked();
    return json{{"id", entry.item.id},
                {"text", entry.item.text},
                {"instructions", entry.item.instructions},
                {"order", entry.item.order},
                {"required", entry.item.required},
                {"checked", checked},
                {"checkedBy", checked ? text_or_null(entry.tick->changed_by) : json()},
                {"checkedByName", checked ? text_or_null(entry.tick->changed_by_name) : json()},
                {"checkedAt", checked ? json(entry.tick->changed_at) : json()}};
}

json decision_json(const DecisionRow& decision) {
    // Exceptions are off for this parse: unreadable text gives a discarded value, answered below
    // as null, so one bad result does not fail the whole reply.
    json result = json::parse(decision.result_json, nullptr, false);
    return json{
        {"actionId", decision.action_id},
        {"actionType", decision.action_type},
        {"label", decision.label},
        {"result", result.is_discarded() ? json() : result},
        {"justification", decision.justification},
        {"user",
         {{"id", decision.user_id.value_or("")}, {"name", decision.user_name.value_or("")}}},
        {"at", decision.at},
        // The evidence of the signature the action was taken with, kept with the request.
        {"signatureEvidenceId",
         decision.signature_evidence_id ? json(*decision.signature_evidence_id) : json()}};
}

json task_detail_json(const TaskDetail& detail, db::Clock::time_point now) {
    json actions = json::array();
    for (const StepAction& action : detail.actions) {
        actions.push_back(action_json(action));
    }
    json checklist = json::array();
    for (const ChecklistEntry& entry : detail.checklist) {
        checklist.push_back(checklist_entry_json(entry));
    }
    json task = task_json(detail.task.row, now);
    // A null deadline adds no key at all. The calendar's name is added here because the detail
    // carries it beside the deadline, not within it.
    if (json deadline = deadlines::deadline_json(detail.deadline); !deadline.is_null()) {
        deadline["calendarName"] = detail.calendar_name;
        task["deadline"] = std::move(deadline);
    }
    task["deadlineIssue"] = deadlines::issue_json(detail.deadline.issue);
    task["deadlineHistory"] = deadlines::history_json(detail.deadline_history);
    return json{
        {"task", std::move(task)},
        {"form",
         {{"definition", detail.definition}, {"data", detail.data}, {"rules", detail.states}}},
        {"actions", std::move(actions)},
        {"checklist", std::move(checklist)},
        {"opinions", detail.opinions},
        {"decision", detail.decision ? decision_json(*detail.decision) : json()},
        {"classificationReview", nullptr}};
}

}  // namespace requests::tasks
