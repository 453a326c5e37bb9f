/*
 * Runs the SQL behind moving tasks and asking for opinions. Lookups by organisation return nothing
 * for a row of another organisation, just as for an unknown id. The two conditional updates, for a
 * task's holder and for an opinion's answer, put their precondition in the WHERE clause and read
 * the number of changed rows to tell whether it held. Opinion reads are put together from shared
 * SQL pieces and one row mapper, so they return the same columns.
 */
#include "requests/assignment/repository.h"

namespace requests::assignment {
namespace {

// The aliases are the names opinion_of() looks up, so a column renamed or removed here must change
// there too.
constexpr const char* k_opinion_select =
    "SELECT o.id, o.organization_id, o.task_id, t.request_id, r.number AS request_number,"
    " t.title AS step_name, o.requested_by, rb.name AS requested_by_name, o.requested_to,"
    " rt.name AS requested_to_name, o.question, o.answer, o.status, o.requested_at,"
    " o.answered_at";
// The count reads the same rows as the list.
constexpr const char* k_opinion_from =
    " FROM task_opinions o JOIN tasks t ON t.id = o.task_id"
    " JOIN requests r ON r.id = t.request_id"
    " LEFT JOIN users rb ON rb.id = o.requested_by"
    " JOIN users rt ON rt.id = o.requested_to";

// ?1 organisation, ?2 person asked, ?3 status or NULL for every status.
constexpr const char* k_asked_of =
    " WHERE o.organization_id = ?1 AND o.requested_to = ?2 AND (?3 IS NULL OR o.status = ?3)";

// Maps the current row of a query built on k_opinion_select; the caller must have had a successful
// step() first.
OpinionRow opinion_of(const db::Statement& row) {
    OpinionRow opinion;
    opinion.id = row.text("id");
    opinion.organization_id = row.text("organization_id");
    opinion.task_id = row.text("task_id");
    opinion.request_id = row.text("request_id");
    opinion.request_number = row.text("request_number");
    opinion.step_name = row.text("step_name");
    // The requester comes through a LEFT JOIN and may be null, in which case the opinion is kept
    // without a person. The person asked comes through an inner join and needs no such check.
    if (!row.is_null("requested_by")) {
        opinion.requested_by = PersonRef{row.text("requested_by"), row.text("requested_by_name")};
    }
    opinion.requested_to = PersonRef{row.text("requested_to"), row.text("requested_to_name")};
    opinion.question = row.text("question");
    opinion.answer = row.optional_text("answer");
    opinion.status = row.text("status");
    opinion.requested_at = row.text("requested_at");
    opinion.answered_at = row.optional_text("answered_at");
    return opinion;
}

// Takes a query that is already bound and steps it to its end, keeping the order of its ORDER BY.
std::vector<OpinionRow> opinions_of(db::Statement& query) {
    std::vector<OpinionRow> opinions;
    while (query.step()) {
        opinions.push_back(opinion_of(query));
    }
    return opinions;
}

}  // namespace

// Works in two queries: the task with its request, then its candidates. The organisation is
// checked on both the task and the request, so a mismatch on either one gives no result.
std::optional<TaskHolding> AssignmentRepository::find_task(std::string_view organization_id,
                                                           std::string_view task_id) {
    db::Statement query = m_connection->prepare(
        "SELECT t.id, t.organization_id, t.request_id, r.number AS request_number,"
        " r.application_id, t.element_id, t.title, t.status, t.assignment_mode,"
        " t.assignee_id, t.version"
        " FROM tasks t JOIN requests r ON r.id = t.request_id"
        " WHERE t.id = ?1 AND t.organization_id = ?2 AND r.organization_id = ?2");
    query.bind(task_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    TaskHolding task;
    task.id = query.text("id");
    task.organization_id = query.text("organization_id");
    task.request_id = query.text("request_id");
    task.request_number = query.text("request_number");
    task.application_id = query.text("application_id");
    // A task without an element id is returned with an empty string, so callers can't tell null
    // from empty here.
    task.element_id = query.optional_text("element_id").value_or("");
    task.title = query.text("title");
    task.status = query.text("status");
    task.mode = query.text("assignment_mode");
    task.assignee_id = query.optional_text("assignee_id");
    task.version = query.integer("version");

    // Runs only for a task found above, which is why this query needs no organisation filter. The
    // ORDER BY keeps the promise in the header that candidates are sorted.
    db::Statement candidates = m_connection->prepare(
        "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
    candidates.bind(task.id);
    while (candidates.step()) {
        task.candidates.push_back(candidates.text("user_id"));
    }
    return task;
}

// The inner join makes membership a condition: a platform administrator who is not a member of
// this organisation is not found either.
std::optional<Member> AssignmentRepository::active_member(std::string_view organization_id,
                                                          std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT u.id, u.name, u.platform_admin, m.role FROM users u"
        " JOIN memberships m ON m.user_id = u.id AND m.organization_id = ?1"
        " WHERE u.id = ?2 AND u.status = 'active'");
    query.bind(organization_id, user_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return Member{query.text("id"), query.text("name"), query.flag("platform_admin"),
                  query.text("role") == "admin"};
}

// An inactive team, an unknown one and one of another organisation give the same empty result.
std::optional<std::string> AssignmentRepository::active_team_name(std::string_view organization_id,
                                                                  std::string_view team_id) {
    db::Statement query = m_connection->prepare(
        "SELECT name FROM teams WHERE id = ?1 AND organization_id = ?2 AND active = 1");
    query.bind(team_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text("name");
}

// Optimistic locking: the update matches only while the stored version is the one the caller read.
// With expected_version 4 and a stored 4, the row moves to 5 and the result is true; if another
// change has already made it 5, no row matches, and the candidates stay untouched. No transaction
// is opened here, so the update and the candidate rewrite are one unit only inside a transaction
// of the caller.
bool AssignmentRepository::reassign(std::string_view task_id, std::int64_t expected_version,
                                    const std::optional<std::string>& assignee_id,
                                    const std::vector<std::string>& candidates,
                                    std::string_view mode, std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE tasks SET assignee_id = ?3, assignment_mode = ?4, version = version + 1,"
            " updated_at = ?5 WHERE id = ?1 AND version = ?2")
        .bind(task_id, expected_version, assignee_id, mode, now)
        .run();
    // Must be read before the next statement, since the DELETE below would replace the count.
    if (m_connection->changes() != 1) {
        return false;
    }
    // The old candidates go entirely, so the list passed in is the full new set and not an
    // addition; an empty list leaves the task without candidates.
    m_connection->prepare("DELETE FROM task_candidates WHERE task_id = ?1").bind(task_id).run();
    // A user listed twice is stored once: the conflict clause skips the second insert instead of
    // failing.
    for (const std::string& user : candidates) {
        m_connection
            ->prepare(
                "INSERT INTO task_candidates (task_id, user_id) VALUES (?1, ?2)"
                " ON CONFLICT DO NOTHING")
            .bind(task_id, user)
            .run();
    }
    return true;
}

// The status is fixed to 'pending' in the SQL, the state that answer_opinion() requires; answer
// and answered_at are not set.
void AssignmentRepository::insert_opinion(const NewOpinion& opinion) {
    m_connection
        ->prepare(
            "INSERT INTO task_opinions (id, organization_id, task_id, requested_by, requested_to,"
            " question, status, requested_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7)")
        .bind(opinion.id, opinion.organization_id, opinion.task_id, opinion.requested_by,
              opinion.requested_to, opinion.question, opinion.requested_at)
        .run();
}

// The pieces are C string pointers, so the first one is wrapped in std::string to make + join
// them.
std::optional<OpinionRow> AssignmentRepository::find_opinion(std::string_view organization_id,
                                                             std::string_view opinion_id) {
    db::Statement query = m_connection->prepare(std::string{k_opinion_select} + k_opinion_from +
                                                " WHERE o.id = ?1 AND o.organization_id = ?2");
    query.bind(opinion_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return opinion_of(query);
}

// The status condition lets one answer win: a second call finds the row 'answered', changes
// nothing and returns false, and the first text stays. An unknown id also gives false. There is no
// organisation check, so the id should come from a lookup such as find_opinion().
bool AssignmentRepository::answer_opinion(std::string_view opinion_id, std::string_view answer,
                                          std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE task_opinions SET answer = ?2, status = 'answered', answered_at = ?3"
            " WHERE id = ?1 AND status = 'pending'")
        .bind(opinion_id, answer, now)
        .run();
    return m_connection->changes() == 1;
}

// The id breaks ties between opinions asked at the same moment, which keeps paging stable.
std::vector<OpinionRow> AssignmentRepository::opinions_asked(const OpinionFilters& filters,
                                                             std::int64_t limit,
                                                             std::int64_t offset) {
    db::Statement query =
        m_connection->prepare(std::string{k_opinion_select} + k_opinion_from + k_asked_of +
                              " ORDER BY o.requested_at DESC, o.id LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, filters.user_id, filters.status, limit, offset);
    return opinions_of(query);
}

// Uses the same joins and conditions as opinions_asked(), without limit and offset, so the total
// fits the pages. A count over no rows is still one row, with 0.
std::int64_t AssignmentRepository::count_opinions_asked(const OpinionFilters& filters) {
    db::Statement query = m_connection->prepare(std::string{"SELECT COUNT(*) AS total"} +
                                                k_opinion_from + k_asked_of);
    query.bind(filters.organization_id, filters.user_id, filters.status);
    query.step();
    return query.integer("total");
}

// Filters by task alone, so the caller must already have established that the task belongs to the
// right organisation.
std::vector<OpinionRow> AssignmentRepository::opinions_of_task(std::string_view task_id) {
    db::Statement query =
        m_connection->prepare(std::string{k_opinion_select} + k_opinion_from +
                              " WHERE o.task_id = ?1 ORDER BY o.requested_at, o.id");
    query.bind(task_id);
    return opinions_of(query);
}

}  // namespace requests::assignment
