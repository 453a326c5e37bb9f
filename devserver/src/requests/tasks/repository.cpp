/*
 * Reads and writes tasks, their checklist ticks and the decisions taken on them through one
 * borrowed connection. The list and single-task queries share their columns and joins, and one row
 * mapper reads both by column name; the list and its count share their condition, so the total
 * matches the pages. Nothing here opens a transaction or checks permissions: callers combine a
 * tick with its version change, or a decision with the task's completion, inside their own.
 */
#include "requests/tasks/repository.h"

namespace requests::tasks {
namespace {

// The text ends without a comma or trailing space because find appends more columns to it. The
// aliases are the names task_row reads, so the two change together. offered asks whether the task
// has candidates at all, whoever is reading.
constexpr const char* k_task_columns =
    "SELECT t.id, t.title, t.status, t.due_at, t.version, t.assignee_id,"
    " u.name AS assignee_name, r.id AS request_id, r.number AS request_number,"
    " a.id AS application_id, a.name AS application_name, t.created_at,"
    " EXISTS (SELECT 1 FROM task_candidates o WHERE o.task_id = t.id) AS offered,"
    " t.deadline_paused_at";

// Left joins keep a task without an assignee or a request in the result, with nulls in those
// columns. The application is reached through the request, so a task of no request has no
// application either.
constexpr const char* k_task_joins =
    " FROM tasks t LEFT JOIN users u ON u.id = t.assignee_id"
    " LEFT JOIN requests r ON r.id = t.request_id"
    " LEFT JOIN applications a ON a.id = r.application_id";

// ?1 is the organisation and ?2 the person. A task offered to two candidates is listed for both
// until it has an assignee, then only for that one. It names no joined table, which lets count use
// it without the joins.
constexpr const char* k_open_for_user =
    " WHERE t.organization_id = ?1 AND t.status = 'pending'"
    " AND (t.assignee_id = ?2 OR (t.assignee_id IS NULL AND EXISTS ("
    "SELECT 1 FROM task_candidates c WHERE c.task_id = t.id AND c.user_id = ?2)))";

TaskRow task_row(const db::Statement& query) {
    return TaskRow{query.text("id"),
                   query.text("title"),
                   query.text("status"),
                   query.optional_text("due_at"),
                   query.integer("version"),
                   query.optional_text("assignee_id"),
                   query.optional_text("assignee_name"),
                   query.optional_text("request_id"),
                   query.optional_text("request_number"),
                   query.optional_text("application_id"),
                   query.optional_text("application_name"),
                   query.text("created_at"),
                   query.flag("offered"),
                   !query.is_null("deadline_paused_at")};
}

}  // namespace

std::vector<TaskRow> TaskRepository::list(const TaskFilters& filters, std::int64_t limit,
                                          std::int64_t offset) {
    // The id breaks ties between tasks created at the same time. Without it their order could
    // differ between two queries, and a task could show up on two pages or on none.
    db::Statement query =
        m_connection->prepare(std::string{k_task_columns} + k_task_joins + k_open_for_user +
                              " ORDER BY t.created_at DESC, t.id LIMIT ?3 OFFSET ?4");
    query.bind(filters.organization_id, filters.user_id, limit, offset);
    std::vector<TaskRow> rows;
    while (query.step()) {
        rows.push_back(task_row(query));
    }
    return rows;
}

std::int64_t TaskRepository::count(const TaskFilters& filters) {
    db::Statement query = m_connection->prepare(
        std::string{"SELECT COUNT(*) AS total FROM tasks t"} + k_open_for_user);
    query.bind(filters.organization_id, filters.user_id);
    // An aggregate without GROUP BY yields exactly one row even when nothing matches, so the
    // result of step needs no check and the total is then 0.
    query.step();
    return query.integer("total");
}

std::optional<TaskRecord> TaskRepository::find(std::string_view organization_id,
                                               std::string_view id, std::string_view user_id) {
    // The parameters are numbered, so ?3 may stand before ?1 in the text while bind keeps the
    // order organisation, task, person. A task of another organisation gives nullopt, just like an
    // unknown id. Unlike offered, candidate is about this one person.
    db::Statement query = m_connection->prepare(
        std::string{k_task_columns} +
        ", r.version_id, t.element_id, t.completed_by, cu.name AS completed_by_name,"
        " t.completed_at, t.result_json,"
        " EXISTS (SELECT 1 FROM task_candidates c WHERE c.task_id = t.id AND c.user_id = ?3)"
        " AS candidate" +
        k_task_joins +
        " LEFT JOIN users cu ON cu.id = t.completed_by"
        " WHERE t.organization_id = ?1 AND t.id = ?2");
    query.bind(organization_id, id, user_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return TaskRecord{task_row(query),
                      query.optional_text("version_id"),
                      query.optional_text("element_id"),
                      query.optional_text("completed_by"),
                      query.optional_text("completed_by_name"),
                      query.optional_text("completed_at"),
                      query.optional_text("result_json"),
                      query.flag("candidate")};
}

std::vector<ChecklistTick> TaskRepository::ticks(std::string_view task_id) {
    db::Statement query = m_connection->prepare(
        "SELECT k.item_id, k.checked, k.changed_by, u.name AS changed_by_name, k.changed_at"
        " FROM task_checklist_ticks k LEFT JOIN users u ON u.id = k.changed_by"
        " WHERE k.task_id = ?1 ORDER BY k.item_id");
    query.bind(task_id);
    std::vector<ChecklistTick> ticks;
    while (query.step()) {
        ticks.push_back(ChecklistTick{
            query.text("item_id"), query.flag("checked"), query.optional_text("changed_by"),
            query.optional_text("changed_by_name"), query.text("changed_at")});
    }
    return ticks;
}

// Keeps one row per task and item, which needs a unique key on that pair for the conflict clause.
// Unticking updates the row instead of deleting it, so who unticked the item and when stays
// recorded.
void TaskRepository::set_tick(std::string_view task_id, std::string_view item_id, bool checked,
                              std::string_view user_id, std::string_view at) {
    m_connection
        ->prepare(
            "INSERT INTO task_checklist_ticks (task_id, item_id, checked, changed_by, changed_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT (task_id, item_id) DO UPDATE SET checked = excluded.checked,"
            " changed_by = excluded.changed_by, changed_at = excluded.changed_at")
        .bind(task_id, item_id, checked, user_id, at)
        .run();
}

void TaskRepository::raise_version(std::string_view task_id, std::string_view at) {
    // The increment happens in SQL on the stored value, so the caller does not pass a version that
    // could be out of date.
    m_connection->prepare("UPDATE tasks SET version = version + 1, updated_at = ?2 WHERE id = ?1")
        .bind(task_id, at)
        .run();
}

// The sequence is worked out inside the insert. The aggregate select yields a row even for a task
// without decisions, where COALESCE turns the null maximum into 0 and the first decision gets 1;
// after 1 and 2 the next gets 3. user_name is not written, as reading joins it from users.
void TaskRepository::insert_decision(const DecisionRow& decision) {
    m_connection
        ->prepare(
            "INSERT INTO task_decisions (task_id, sequence, action_id, action_type, label,"
            " result_json, justification, user_id, signature_evidence_id, at)"
            " SELECT ?1, COALESCE(MAX(sequence), 0) + 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9"
            " FROM task_decisions WHERE task_id = ?1")
        .bind(decision.task_id, decision.action_id, decision.action_type, decision.label,
              decision.result_json, decision.justification, decision.user_id,
              decision.signature_evidence_id, decision.at)
        .run();
}

std::optional<DecisionRow> TaskRepository::decision(std::string_view task_id) {
    // A task sent back and later completed has several decisions; the highest sequence is the
    // latest, whatever the times say.
    db::Statement query = m_connection->prepare(
        "SELECT d.task_id, d.action_id, d.action_type, d.label, d.result_json, d.justification,"
        " d.user_id, u.name AS user_name, d.signature_evidence_id, d.at"
        " FROM task_decisions d LEFT JOIN users u ON u.id = d.user_id WHERE d.task_id = ?1"
        " ORDER BY d.sequence DESC LIMIT 1");
    query.bind(task_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return DecisionRow{query.text("task_id"),
                       query.text("action_id"),
                       query.text("action_type"),
                       query.text("label"),
                       query.text("result_json"),
                       query.text("justification"),
                       query.optional_text("user_id"),
                       query.optional_text("user_name"),
                       query.optional_text("signature_evidence_id"),
                       query.text("at")};
}

}  // namespace requests::tasks
