/*
 * Runs the SQL behind due date changes, open deadline issues and the state that decides whether a
 * deadline may resume. Each method prepares its statement on the connection given to the
 * constructor and opens no transaction, so its writes join whatever transaction the caller has
 * open there.
 */
#include "requests/deadlines/repository.h"

namespace requests::deadlines {
namespace {

// The stored form of the kind; changes() compares against the same text when reading back.
std::string_view kind_text(ChangeKind kind) {
    return kind == ChangeKind::recalculated ? "recalculated" : "changed";
}

}  // namespace

// The subquery numbers the row within its task: the first change gets 0 + 1 = 1, and after a
// highest sequence of 3 comes 4. The user_name is not stored, as changes() takes it from the users
// table.
void DeadlineRepository::insert_change(const DeadlineChange& change) {
    m_connection
        ->prepare(
            "INSERT INTO task_deadline_changes (task_id, sequence, kind, previous_due_at,"
            " new_due_at, justification, user_id, at)"
            " VALUES (?1, (SELECT COALESCE(MAX(sequence), 0) + 1 FROM task_deadline_changes"
            " WHERE task_id = ?1), ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(change.task_id, kind_text(change.kind), change.previous_due_at, change.new_due_at,
              change.justification, change.user_id, change.at)
        .run();
}

std::vector<DeadlineChange> DeadlineRepository::changes(std::string_view task_id) {
    // The left join keeps changes that have no user, or whose user is not found; their user_name
    // is then empty.
    db::Statement query = m_connection->prepare(
        "SELECT c.task_id, c.kind, c.previous_due_at, c.new_due_at, c.justification, c.user_id,"
        " u.name AS user_name, c.at FROM task_deadline_changes c"
        " LEFT JOIN users u ON u.id = c.user_id WHERE c.task_id = ?1 ORDER BY c.sequence");
    query.bind(task_id);
    std::vector<DeadlineChange> changes;
    while (query.step()) {
        // Stored kinds other than "recalculated" read as changed.
        changes.push_back(DeadlineChange{
            query.text("task_id"),
            query.text("kind") == "recalculated" ? ChangeKind::recalculated : ChangeKind::changed,
            query.optional_text("previous_due_at"), query.optional_text("new_due_at"),
            query.text("justification"), query.optional_text("user_id"),
            query.optional_text("user_name"), query.text("at")});
    }
    return changes;
}

std::vector<IssueRow> DeadlineRepository::open_issues(std::string_view organization_id,
                                                      std::int64_t limit) {
    // Blocking is sorted descending so that 1 comes before 0, and the id settles equal creation
    // times, which keeps the rows cut off by the limit predictable.
    db::Statement query = m_connection->prepare(
        "SELECT t.id, t.title, r.id AS request_id, r.number, a.id AS application_id,"
        " a.name AS application_name, t.deadline_issue_code, t.deadline_issue_message,"
        " t.deadline_issue_blocking FROM tasks t JOIN requests r ON r.id = t.request_id"
        " JOIN applications a ON a.id = r.application_id"
        " WHERE t.organization_id = ?1 AND r.organization_id = ?1"
        " AND t.status IN ('pending', 'waiting_return') AND t.deadline_issue_code IS NOT NULL"
        " ORDER BY t.deadline_issue_blocking DESC, t.created_at, t.id LIMIT ?2");
    query.bind(organization_id, limit);
    std::vector<IssueRow> rows;
    while (query.step()) {
        // Filled by position, so the order must follow the fields of IssueRow: the task's title
        // lands in step_name. A missing message becomes an empty string.
        rows.push_back(IssueRow{query.text("id"), query.text("title"), query.text("request_id"),
                                query.text("number"), query.text("application_id"),
                                query.text("application_name"), query.text("deadline_issue_code"),
                                query.optional_text("deadline_issue_message").value_or(""),
                                query.flag("deadline_issue_blocking")});
    }
    return rows;
}

bool DeadlineRepository::has_pending_opinions(std::string_view task_id) {
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM task_opinions WHERE task_id = ?1 AND status = 'pending')"
        " AS waiting");
    query.bind(task_id);
    // SELECT EXISTS yields exactly one row, with 0 or 1, so the step is not tested for a row.
    query.step();
    return query.flag("waiting");
}

// The rows are kept and only marked. Failures of other kinds stay as they are, and a repeated call
// finds nothing left to update.
void DeadlineRepository::resolve_deadline_failures(std::string_view task_id) {
    m_connection
        ->prepare(
            "UPDATE failures SET resolved = 1 WHERE task_id = ?1 AND kind = 'deadline'"
            " AND resolved = 0")
        .bind(task_id)
        .run();
}

}  // namespace requests::deadlines
