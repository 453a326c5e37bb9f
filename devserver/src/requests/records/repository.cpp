/*
 * Reads requests and the tasks around them through the connection it was given, without changing
 * anything. Only find checks the organisation. The two task queries take a bare request id, so
 * callers first find the request within the caller's organisation and then ask for its steps or
 * for a person's part in it.
 */
#include "requests/records/repository.h"

namespace requests::records {

std::optional<RequestRow> RequestRepository::find(std::string_view organization_id,
                                                  std::string_view id) {
    // The LEFT JOIN keeps a request whose requester is null or has no user row, leaving the name
    // empty. The inner join means a request without its application row is not found.
    db::Statement query = m_connection->prepare(
        "SELECT r.id, r.number, r.application_id, a.name AS application_name,"
        " r.version_id, r.status,"
        " r.requester_id, u.name AS requester_name, r.created_at, r.completed_at"
        " FROM requests r JOIN applications a ON a.id = r.application_id"
        " LEFT JOIN users u ON u.id = r.requester_id"
        " WHERE r.organization_id = ?1 AND r.id = ?2");
    query.bind(organization_id, id);
    if (!query.step()) {
        return std::nullopt;
    }
    return RequestRow{query.text("id"),
                      query.text("number"),
                      query.text("application_id"),
                      query.text("application_name"),
                      query.text("version_id"),
                      query.text("status"),
                      query.optional_text("requester_id"),
                      query.optional_text("requester_name"),
                      query.text("created_at"),
                      query.optional_text("completed_at")};
}

std::vector<CurrentStep> RequestRepository::current_steps(std::string_view request_id) {
    // Several pending tasks on one step become one row, dated by the oldest. With A created at
    // 10:00, B at 09:00 and A at 08:00, the result is A, B. Equal times fall back to the element
    // id, so the order is stable.
    db::Statement query = m_connection->prepare(
        "SELECT element_id, MIN(title) AS name, MIN(created_at) AS since FROM tasks"
        " WHERE request_id = ?1 AND status = 'pending'"
        " GROUP BY element_id ORDER BY since, element_id");
    query.bind(request_id);
    std::vector<CurrentStep> steps;
    while (query.step()) {
        steps.push_back(CurrentStep{query.text("element_id"), query.text("name")});
    }
    return steps;
}

TaskInvolvement RequestRepository::involvement(std::string_view request_id,
                                               std::string_view user_id) {
    // EXISTS yields one row per task however many candidates it has, where a join would repeat the
    // task.
    db::Statement query = m_connection->prepare(
        "SELECT t.status, t.assignee_id, t.completed_by,"
        " EXISTS (SELECT 1 FROM task_candidates c WHERE c.task_id = t.id AND c.user_id = ?2)"
        " AS candidate"
        " FROM tasks t WHERE t.request_id = ?1");
    query.bind(request_id, user_id);
    TaskInvolvement involvement;
    while (query.step()) {
        const std::optional<std::string> assignee = query.optional_text("assignee_id");
        const bool candidate = query.integer("candidate") != 0;
        // An empty assignee never equals a user id, so an unassigned task does not count as
        // assigned.
        const bool assigned = assignee == user_id;
        if (assigned || candidate || query.optional_text("completed_by") == user_id) {
            involvement.any = true;
        }
        // Once a task has an assignee, its other candidates lose the open flag but keep any.
        if (query.text("status") == "pending" && (assigned || (!assignee && candidate))) {
            involvement.open = true;
        }
    }
    return involvement;
}

}  // namespace requests::records
