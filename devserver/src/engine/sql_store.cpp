/*
 * Stores and reads the engine's requests, tokens, tasks, jobs, messages, calendars and timeline
 * through SQL, and answers which users are active members of an organization, team or role. Reads
 * prepare a statement, bind the values, step through the rows and turn them into plain structs by
 * column name; an absent row comes back as an empty optional, an empty list or a stated default.
 * Writes take a whole struct but store a chosen set of its columns. No store method opens or
 * commits a transaction: sql_transact builds a store and a directory on one connection, hands both
 * to the work and commits after it returns. Where two callers may compete for a row, the change is
 * a conditional UPDATE followed by a look at the number of changed rows.
 */
#include "engine/sql_store.h"

#include <algorithm>

namespace engine {
namespace {

// The order matters for insert_request, which pairs these 15 names with ?1 to ?15 by position.
// Reading goes by name, so a new column needs a change here, in the insert's placeholders and
// bind, and in request_of.
constexpr const char* k_request_columns =
    "id, organization_id, application_id, version_id, number, requester_id, status, data_json,"
    " data_revision, created_at, updated_at, completed_at, parent_request_id, parent_token_id,"
    " depth";
// Shared by load_live_tokens and insert_token. The insert binds its 11 values in exactly this
// order, which is why wait_key and returns_json come after the two times there too.
constexpr const char* k_token_columns =
    "id, request_id, element_id, status, wait_kind, wait_ref, arrived_by, created_at, updated_at,"
    " wait_key, returns_json";
// Used for reading only: insert_task spells out its own shorter list and leaves the deadline
// columns to update_task_deadline. A column added here must also be picked up in task_of.
constexpr const char* k_task_columns =
    "id, organization_id, request_id, element_id, token_id, title, status, assignment_mode,"
    " assignee_id, version, created_at, updated_at, completed_at, completed_by, outcome,"
    " result_json, due_at, deadline_origin, deadline_calendar_id, deadline_calendar_revision,"
    " deadline_timezone, deadline_computed_at, deadline_business_time, deadline_fallback,"
    " deadline_paused_at, deadline_paused_seconds, deadline_issue_code, deadline_issue_message,"
    " deadline_issue_blocking";
// insert_job binds its 15 values in this order, while job_of reads them back by name.
constexpr const char* k_job_columns =
    "id, kind, request_id, element_id, token_id, payload_json, status, attempts, max_attempts,"
    " run_at, claimed_by, claimed_at, last_error, created_at, updated_at";

// Joins the two texts as they are, without quoting. Callers pass constant SQL and hand their
// values over through bind.
std::string select(const char* columns, const char* rest) {
    return std::string{"SELECT "} + columns + " " + rest;
}

// SQL NULL and the stored JSON text null both end up as a null json value, so a reader can't tell
// them apart. Malformed text makes json::parse throw rather than give a null.
json json_column(const db::Statement& row, std::string_view column) {
    return row.is_null(column) ? json() : json::parse(row.text(column));
}

// The values fill Request by position, so they must follow the order in which the struct declares
// its fields. Swapping two neighbouring strings would still compile and mix up the data.
Request request_of(const db::Statement& row) {
    return Request{row.text("id"),
                   row.text("organization_id"),
                   row.text("application_id"),
                   row.text("version_id"),
                   row.text("number"),
                   row.optional_text("requester_id"),
                   request_status_from(row.text("status")),
                   json_column(row, "data_json"),
                   row.integer("data_revision"),
                   row.text("created_at"),
                   row.text("updated_at"),
                   row.optional_text("completed_at"),
                   row.optional_text("parent_request_id"),
                   row.text("parent_token_id"),
                   row.integer("depth")};
}

// returns_json has to hold a JSON array of strings. A NULL column becomes a null json, and the
// conversion to a vector throws on that; insert_token and update_token write [] when there are no
// returns.
Token token_of(const db::Statement& row) {
    return Token{row.text("id"),
                 row.text("request_id"),
                 row.text("element_id"),
                 token_status_from(row.text("status")),
                 wait_kind_from(row.text("wait_kind")),
                 row.text("wait_ref"),
                 row.text("arrived_by"),
                 row.text("created_at"),
                 row.text("updated_at"),
                 row.text("wait_key"),
                 json_column(row, "returns_json").get<std::vector<std::string>>()};
}

// Fills what the tasks row holds and leaves candidates empty, because they live in
// task_candidates. load_task and load_open_tasks add them afterwards.
Task task_of(const db::Statement& row) {
    Task task;
    task.id = row.text("id");
    task.organization_id = row.text("organization_id");
    task.request_id = row.text("request_id");
    task.element_id = row.text("element_id");
    task.token_id = row.text("token_id");
    task.title = row.text("title");
    task.status = task_status_from(row.text("status"));
    task.mode = assignment_mode_from(row.text("assignment_mode"));
    task.assignee_id = row.optional_text("assignee_id");
    task.version = row.integer("version");
    task.created_at = row.text("created_at");
    task.updated_at = row.text("updated_at");
    task.completed_at = row.optional_text("completed_at");
    task.completed_by = row.optional_text("completed_by");
    task.outcome = row.optional_text("outcome");
    task.result = json_column(row, "result_json");
    task.due_at = row.optional_text("due_at");
    TaskDeadline& deadline = task.deadline;
    // The texts of the deadline use an empty string for "not set" in memory and NULL in the table.
    // value_or("") undoes what nonempty does when update_task_deadline writes them.
    deadline.origin = row.optional_text("deadline_origin").value_or("");
    deadline.calendar_id = row.optional_text("deadline_calendar_id").value_or("");
    // Revision 0 stands for "no calendar": update_task_deadline writes NULL here whenever the
    // calendar id is empty.
    deadline.calendar_revision =
        row.is_null("deadline_calendar_revision") ? 0 : row.integer("deadline_calendar_revision");
    deadline.timezone = row.optional_text("deadline_timezone").value_or("");
    deadline.computed_at = row.optional_text("deadline_computed_at").value_or("");
    deadline.business_time = row.flag("deadline_business_time");
    deadline.fallback = row.flag("deadline_fallback");
    deadline.paused_at = row.optional_text("deadline_paused_at");
    deadline.paused_seconds = row.integer("deadline_paused_seconds");
    // An empty code means there is no issue; the message and the blocking flag count only next to
    // a code, as update_task_deadline stores them.
    deadline.issue = DeadlineIssue{row.optional_text("deadline_issue_code").value_or(""),
                                   row.optional_text("deadline_issue_message").value_or(""),
                                   row.flag("deadline_issue_blocking")};
    return task;
}

Job job_of(const db::Statement& row) {
    return Job{row.text("id"),
               row.text("kind"),
               row.text("request_id"),
               row.text("element_id"),
               row.text("token_id"),
               json_column(row, "payload_json"),
               job_status_from(row.text("status")),
               row.integer("attempts"),
               row.integer("max_attempts"),
               row.text("run_at"),
               row.optional_text("claimed_by"),
               row.optional_text("claimed_at"),
               row.optional_text("last_error"),
               row.text("created_at"),
               row.text("updated_at")};
}

// Collects the first column of the remaining rows, so the wanted value must be the first one
// selected. It steps the statement to its end, and no rows give an empty list.
std::vector<std::string> texts(db::Statement& query) {
    std::vector<std::string> values;
    while (query.step()) {
        values.push_back(query.text(0));
    }
    return values;
}

}  // namespace

// Looks the version up by id alone, whatever its status, and returns the parsed flow. Callers that
// care about publication get that from load_version.
std::optional<json> SqlStore::load_flow(const std::string& version_id) {
    db::Statement query = m_connection.prepare("SELECT flow_json FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return json::parse(query.text("flow_json"));
}

// Reduces the status to one flag: it is true for 'published' and false for any other text.
std::optional<VersionRef> SqlStore::load_version(const std::string& version_id) {
    db::Statement query = m_connection.prepare(
        "SELECT id, application_id, organization_id, status FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return VersionRef{query.text("id"), query.text("application_id"), query.text("organization_id"),
                      query.text("status") == "published"};
}

std::optional<ApplicationRef> SqlStore::find_application(const std::string& organization_id,
                                                         const std::string& id,
                                                         const std::string& code) {
    // A non-empty id decides alone and the code is then ignored; with an empty id the code is
    // used. Only the argument is lowered, not the column, so "HR" finds a stored "hr" but a stored
    // "HR" would not match. Both ways stay within the organization.
    db::Statement query = m_connection.prepare(
        "SELECT id, organization_id, code FROM applications WHERE organization_id = ?1"
        " AND (CASE WHEN ?2 = '' THEN code = lower(?3) ELSE id = ?2 END)");
    query.bind(organization_id, id, code);
    if (!query.step()) {
        return std::nullopt;
    }
    return ApplicationRef{query.text("id"), query.text("organization_id"),
                          query.is_null("code") ? std::string{} : query.text("code")};
}

std::optional<std::string> SqlStore::default_published_version(const std::string& application_id) {
    // Descending order puts a default version (1) before the others (0), and the number breaks
    // ties. With published versions 3 (default) and 5 the answer is 3; if neither is the default
    // it is 5. An application with nothing published gives an empty optional.
    db::Statement query = m_connection.prepare(
        "SELECT id FROM app_versions WHERE application_id = ?1 AND status = 'published'"
        " ORDER BY is_default DESC, number DESC LIMIT 1");
    query.bind(application_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text("id");
}

std::int64_t SqlStore::next_request_number(const std::string& organization_id, int year) {
    // One statement creates the counter or raises it, so no separate read can hand the same number
    // to two callers. The first request of an organization in a year inserts the row and gets 1;
    // the next one hits the conflict and gets 2. A new year starts again at 1.
    db::Statement query = m_connection.prepare(
        "INSERT INTO request_counters (organization_id, year, last_number) VALUES (?1, ?2, 1)"
        " ON CONFLICT (organization_id, year)"
        " DO UPDATE SET last_number = request_counters.last_number + 1"
        " RETURNING last_number");
    query.bind(organization_id, year);
    query.step();
    // Take the number while the statement stands on the returned row, before run() is called on
    // the same statement.
    const std::int64_t number = query.integer("last_number");
    query.run();
    return number;
}

// Binds in the order of k_request_columns. A null data value is stored as the JSON text null, not
// as SQL NULL, and json_column reads it back as a null json.
void SqlStore::insert_request(const Request& request) {
    m_connection
        .prepare(std::string{"INSERT INTO requests ("} + k_request_columns +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
        .bind(request.id, request.organization_id, request.application_id, request.version_id,
              request.number, request.requester_id, to_text(request.status), request.data.dump(),
              request.data_revision, request.created_at, request.updated_at, request.completed_at,
              request.parent_request_id, request.parent_token_id, request.depth)
        .run();
}

std::optional<Request> SqlStore::load_request(const std::string& request_id) {
    db::Statement query =
        m_connection.prepare(select(k_request_columns, "FROM requests WHERE id = ?1"));
    query.bind(request_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return request_of(query);
}

// Stores the status, the data with its revision, and the times. A change made in memory to the
// version, number, requester, parent or depth is not saved; those keep the values of
// insert_request. The caller sets data_revision and updated_at, as nothing is counted up here.
void SqlStore::update_request(const Request& request) {
    m_connection
        .prepare(
            "UPDATE requests SET status = ?2, data_json = ?3, data_revision = ?4,"
            " updated_at = ?5, completed_at = ?6 WHERE id = ?1")
        .bind(request.id, to_text(request.status), request.data.dump(), request.data_revision,
              request.updated_at, request.completed_at)
        .run();
}

// Live means 'active' or 'waiting'; tokens in another status are left out. The id as second sort
// key keeps the order the same from load to load when several tokens share a creation time.
std::vector<Token> SqlStore::load_live_tokens(const std::string& request_id) {
    db::Statement query = m_connection.prepare(
        select(k_token_columns,
               "FROM tokens WHERE request_id = ?1 AND status IN ('active', 'waiting')"
               " ORDER BY created_at, id"));
    query.bind(request_id);
    std::vector<Token> tokens;
    while (query.step()) {
        tokens.push_back(token_of(query));
    }
    return tokens;
}

// The values follow k_token_columns. The returns go into one text column as a JSON array, so their
// order survives the round trip.
void SqlStore::insert_token(const Token& token) {
    m_connection
        .prepare(std::string{"INSERT INTO tokens ("} + k_token_columns +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(token.id, token.request_id, token.element_id, to_text(token.status),
              to_text(token.wait_kind), token.wait_ref, token.arrived_by, token.created_at,
              token.updated_at, token.wait_key, json(token.returns).dump())
        .run();
}

// A token moves through the flow by having its element_id rewritten, while its request and
// creation time stay as inserted. The wait columns are replaced together with the status, so the
// caller must clear them itself when a wait ends.
void SqlStore::update_token(const Token& token) {
    m_connection
        .prepare(
            "UPDATE tokens SET element_id = ?2, status = ?3, wait_kind = ?4, wait_ref = ?5,"
            " arrived_by = ?6, updated_at = ?7, wait_key = ?8, returns_json = ?9 WHERE id = ?1")
        .bind(token.id, token.element_id, to_text(token.status), to_text(token.wait_kind),
              token.wait_ref, token.arrived_by, token.updated_at, token.wait_key,
              json(token.returns).dump())
        .run();
}

// Arrivals come back by the position the caller gave them in insert_arrival; this class neither
// assigns nor checks positions.
std::vector<JoinArrival> SqlStore::load_arrivals(const std::string& request_id) {
    db::Statement query = m_connection.prepare(
        "SELECT request_id, element_id, connection_id, token_id, position FROM join_arrivals"
        " WHERE request_id = ?1 ORDER BY position");
    query.bind(request_id);
    std::vector<JoinArrival> arrivals;
    while (query.step()) {
        arrivals.push_back(JoinArrival{query.text("request_id"), query.text("element_id"),
                                       query.text("connection_id"), query.text("token_id"),
                                       query.integer("position")});
    }
    return arrivals;
}

void SqlStore::insert_arrival(const JoinArrival& arrival) {
    m_connection
        .prepare(
            "INSERT INTO join_arrivals (request_id, element_id, connection_id, token_id, position)"
            " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(arrival.request_id, arrival.element_id, arrival.connection_id, arrival.token_id,
              arrival.position)
        .run();
}

// The token id is the whole condition, so this removes the token's arrivals at whatever element
// they were recorded.
void SqlStore::delete_arrival(const std::string& token_id) {
    m_connection.prepare("DELETE FROM join_arrivals WHERE token_id = ?1").bind(token_id).run();
}

// Writes a task in up to three steps: the base row, then the deadline, then the candidates. They
// are separate statements, so they need a surrounding transaction, such as the one from
// sql_transact, to appear together. Completion fields and the result are not written here; they
// come with update_task.
void SqlStore::insert_task(const Task& task) {
    m_connection
        .prepare(
            "INSERT INTO tasks (id, organization_id, request_id, element_id, token_id, title,"
            " status, assignment_mode, assignee_id, version, created_at, updated_at, due_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
        .bind(task.id, task.organization_id, task.request_id, task.element_id, task.token_id,
              task.title, to_text(task.status), to_text(task.mode), task.assignee_id, task.version,
              task.created_at, task.updated_at, task.due_at)
        .run();
    // The origin tells whether a deadline was worked out. Without one only due_at, already in the
    // insert, is stored. The row must exist first, since update_task_deadline is an UPDATE by id.
    if (!task.deadline.origin.empty()) {
        update_task_deadline(task);
    }
    // A user listed twice who collides with an existing row is skipped instead of failing the
    // insert.
    for (const std::string& user : task.candidates) {
        m_connection
            .prepare(
                "INSERT INTO task_candidates (task_id, user_id) VALUES (?1, ?2)"
                " ON CONFLICT DO NOTHING")
            .bind(task.id, user)
            .run();
    }
}

// Sorted by user id, so the order in which the candidates were listed at insert_task is not kept.
std::vector<std::string> SqlStore::candidates_of(const std::string& task_id) {
    db::Statement query = m_connection.prepare(
        "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
    query.bind(task_id);
    return texts(query);
}

// Only the tasks of requests: the others are no business of the engine.
std::optional<Task> SqlStore::load_task(const std::string& task_id) {
    db::Statement query = m_connection.prepare(
        select(k_task_columns, "FROM tasks WHERE id = ?1 AND request_id IS NOT NULL"));
    query.bind(task_id);
    if (!query.step()) {
        return std::nullopt;
    }
    Task task = task_of(query);
    // The row knows nothing of the candidates, so a second query fetches them; without it the task
    // would look as if it had none.
    task.candidates = candidates_of(task.id);
    return task;
}

// Open covers both 'pending' and 'waiting_return'. Tasks are listed oldest first, with the id
// settling equal times.
std::vector<Task> SqlStore::load_open_tasks(const std::string& request_id) {
    db::Statement query = m_connection.prepare(
        select(k_task_columns,
               "FROM tasks WHERE request_id = ?1 AND status IN ('pending', 'waiting_return')"
               " ORDER BY created_at, id"));
    query.bind(request_id);
    std::vector<Task> tasks;
    while (query.step()) {
        tasks.push_back(task_of(query));
    }
    // The candidates are fetched after the task query has been read to its end, with one more
    // query per task.
    for (Task& task : tasks) {
        task.candidates = candidates_of(task.id);
    }
    return tasks;
}

// Saves the progress of a task: status, assignee, version, completion and result. Title, mode,
// candidates, due_at and the deadline are left alone, so a changed deadline also needs
// update_task_deadline. The version is stored as the caller set it. Unlike the other JSON columns,
// a null result becomes SQL NULL rather than the text null.
void SqlStore::update_task(const Task& task) {
    m_connection
        .prepare(
            "UPDATE tasks SET status = ?2, assignee_id = ?3, version = ?4, updated_at = ?5,"
            " completed_at = ?6, completed_by = ?7, outcome = ?8, result_json = ?9"
            " WHERE id = ?1")
        .bind(task.id, to_text(task.status), task.assignee_id, task.version, task.updated_at,
              task.completed_at, task.completed_by, task.outcome,
              task.result.is_null() ? std::nullopt : std::optional{task.result.dump()})
        .run();
}

namespace {
// Turns the in-memory "not set" of the deadline texts into NULL; task_of turns it back into an
// empty string.
std::optional<std::string> nonempty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional{text};
}
}  // namespace

// Writes due_at and the deadline columns, along with version and updated_at, which update_task
// writes as well. Dependent values are stored only with their owner: the calendar revision needs a
// calendar id, and the issue's message and blocking flag need a code. With an empty code and
// blocking set to true, the row gets NULL, NULL and false. An empty message next to a code is kept
// as an empty text, not NULL.
void SqlStore::update_task_deadline(const Task& task) {
    const TaskDeadline& deadline = task.deadline;
    m_connection
        .prepare(
            "UPDATE tasks SET due_at = ?2, version = ?3, updated_at = ?4, deadline_origin = ?5,"
            " deadline_calendar_id = ?6, deadline_calendar_revision = ?7, deadline_timezone = ?8,"
            " deadline_computed_at = ?9, deadline_business_time = ?10, deadline_fallback = ?11,"
            " deadline_paused_at = ?12, deadline_paused_seconds = ?13, deadline_issue_code = ?14,"
            " deadline_issue_message = ?15, deadline_issue_blocking = ?16 WHERE id = ?1")
        .bind(task.id, task.due_at, task.version, task.updated_at, nonempty(deadline.origin),
              nonempty(deadline.calendar_id),
              deadline.calendar_id.empty() ? std::nullopt
                                           : std::optional{deadline.calendar_revision},
              nonempty(deadline.timezone), nonempty(deadline.computed_at), deadline.business_time,
              deadline.fallback, deadline.paused_at, deadline.paused_seconds,
              nonempty(deadline.issue.code),
              deadline.issue.code.empty() ? std::nullopt : std::optional{deadline.issue.message},
              !deadline.issue.code.empty() && deadline.issue.blocking)
        .run();
}

std::optional<std::string> SqlStore::last_due_at(const std::string& request_id,
                                                 const std::string& element_id) {
    // Finds the due date of the newest task at this element of the request, whatever that task's
    // status. Tasks without a due date are passed over, so an older task can supply the answer.
    db::Statement query = m_connection.prepare(
        "SELECT due_at FROM tasks WHERE request_id = ?1 AND element_id = ?2 AND due_at IS NOT NULL"
        " ORDER BY created_at DESC, id DESC LIMIT 1");
    query.bind(request_id, element_id);
    return query.step() ? std::optional{query.text("due_at")} : std::nullopt;
}

namespace {

// Turns "HH:MM" into minutes since midnight: "09:30" gives 9 * 60 + 30 = 570 and "24:00" gives
// 1440, which can serve as the end of a day. A value that isn't a string, or has another length or
// no colon in the middle, gives -1. The hour and minute are expected to be digits: std::stoi
// throws when it finds no number.
int minute_of_day(const json& text) {
    const std::string clock = text.is_string() ? text.get<std::string>() : std::string{};
    if (clock.size() != 5 || clock[2] != ':') {
        return -1;
    }
    return std::stoi(clock.substr(0, 2)) * 60 + std::stoi(clock.substr(3, 2));
}

// A calendar row with its revision's columns (timezone, workdays_json, holidays_json).
CalendarSnapshot snapshot_of(const db::Statement& row, std::int64_t revision) {
    CalendarSnapshot snapshot;
    snapshot.id = row.text("id");
    // The revision comes in as an argument because only current_calendar selects it as a column;
    // calendar_at already knows it from its caller.
    snapshot.revision = revision;
    snapshot.active = row.flag("active");
    snapshot.timezone = row.text("timezone");
    for (const json& day : json::parse(row.text("workdays_json"))) {
        CalendarWorkday workday{day.value("weekday", 0), {}};
        for (const json& period : day.value("periods", json::array())) {
            const int start = minute_of_day(period.value("start", json()));
            const int end = minute_of_day(period.value("end", json()));
            // Drops a period with an unreadable start or end: a start of -1 fails the first test,
            // an end of -1 the second. Empty periods and those that pass midnight are dropped too:
            // "22:00" to "06:00" is 1320 to 360, and 360 is not greater than 1320.
            if (start >= 0 && end > start) {
                workday.periods.push_back(CalendarPeriod{start, end});
            }
        }
        // A day is kept even when no period survived, so it shows up in the snapshot with an empty
        // list.
        snapshot.workdays.push_back(std::move(workday));
    }
    for (const json& holiday : json::parse(row.text("holidays_json"))) {
        // A holiday without a recurring entry counts for its one date only.
        snapshot.holidays.push_back(
            CalendarHoliday{holiday.value("date", ""), holiday.value("recurring", false)});
    }
    return snapshot;
}

}  // namespace

std::optional<CalendarSnapshot> SqlStore::current_calendar(const std::string& organization_id,
                                                           const std::string& calendar_id) {
    // An empty calendar id picks the organization's default, otherwise the id decides. The join
    // requires the row of the current revision, so a calendar lacking it is reported as not found.
    // Inactive calendars are returned as well, with active set to false for the caller to judge.
    db::Statement query = m_connection.prepare(
        "SELECT c.id, c.active, c.current_revision, r.timezone, r.workdays_json, r.holidays_json"
        " FROM calendars c JOIN calendar_revisions r"
        " ON r.calendar_id = c.id AND r.revision = c.current_revision"
        " WHERE c.organization_id = ?1 AND ((?2 = '' AND c.is_default = 1) OR c.id = ?2)");
    query.bind(organization_id, calendar_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return snapshot_of(query, query.integer("current_revision"));
}

std::optional<CalendarSnapshot> SqlStore::calendar_at(const std::string& organization_id,
                                                      const std::string& calendar_id,
                                                      std::int64_t revision) {
    // Reads the time zone, workdays and holidays of one given revision, so results based on an
    // older calendar can be worked out again. The active flag belongs to the calendar and not to
    // the revision, so it shows today's state even for an old revision. There is no default here:
    // an empty id doesn't select one.
    db::Statement query = m_connection.prepare(
        "SELECT c.id, c.active, r.timezone, r.workdays_json, r.holidays_json"
        " FROM calendars c JOIN calendar_revisions r ON r.calendar_id = c.id"
        " WHERE c.organization_id = ?1 AND c.id = ?2 AND r.revision = ?3");
    query.bind(organization_id, calendar_id, revision);
    if (!query.step()) {
        return std::nullopt;
    }
    return snapshot_of(query, revision);
}

std::string SqlStore::organization_timezone(const std::string& organization_id) {
    db::Statement query =
        m_connection.prepare("SELECT timezone FROM organizations WHERE id = ?1");
    query.bind(organization_id);
    // The order of the tests matters: the column may be read only once step() has found a row. An
    // unknown organization, a NULL and an empty text all lead to UTC.
    if (!query.step() || query.is_null("timezone") || query.text("timezone").empty()) {
        return "UTC";
    }
    return query.text("timezone");
}

std::int64_t SqlStore::append_event(const TimelineEvent& event) {
    // Numbers the event within its request in the same statement that inserts it, and returns that
    // number; the sequence in the passed event is ignored. After events 1, 2 and 3 the next gets
    // 4. For a request without events MAX gives NULL, COALESCE makes it 0 and the event gets 1. An
    // aggregate without GROUP BY yields one row even then, so there is something to insert.
    db::Statement query = m_connection.prepare(
        "INSERT INTO timeline_events (id, request_id, sequence, type, element_id, task_id,"
        " actor_id, payload_json, at)"
        " SELECT ?1, ?2, COALESCE(MAX(sequence), 0) + 1, ?3, ?4, ?5, ?6, ?7, ?8"
        " FROM timeline_events WHERE request_id = ?2"
        " RETURNING sequence");
    query.bind(event.id, event.request_id, event.type, event.element_id, event.task_id,
               event.actor_id, event.payload.dump(), event.at);
    query.step();
    const std::int64_t sequence = query.integer("sequence");
    query.run();
    return sequence;
}

// Sorted by sequence rather than by time, which keeps events with the same time in the order they
// were appended.
std::vector<TimelineEvent> SqlStore::load_events(const std::string& request_id) {
    db::Statement query = m_connection.prepare(
        "SELECT id, request_id, sequence, type, element_id, task_id, actor_id, payload_json, at"
        " FROM timeline_events WHERE request_id = ?1 ORDER BY sequence");
    query.bind(request_id);
    std::vector<TimelineEvent> events;
    while (query.step()) {
        events.push_back(TimelineEvent{
            query.text("id"), query.text("request_id"), query.integer("sequence"),
            query.text("type"), query.text("element_id"), query.text("task_id"),
            query.optional_text("actor_id"), json_column(query, "payload_json"), query.text("at")});
    }
    return events;
}

void SqlStore::insert_failure(const Failure& failure) {
    m_connection
        .prepare(
            "INSERT INTO failures (id, organization_id, request_id, element_id, task_id, kind,"
            " message, attempts, at, resolved) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(failure.id, failure.organization_id, failure.request_id, failure.element_id,
              failure.task_id, failure.kind, failure.message, failure.attempts, failure.at,
              failure.resolved)
        .run();
}

// Resolved failures are included; the resolved flag lets the caller tell them apart.
std::vector<Failure> SqlStore::load_failures(const std::string& request_id) {
    db::Statement query = m_connection.prepare(
        "SELECT id, organization_id, request_id, element_id, task_id, kind, message, attempts,"
        " at, resolved FROM failures WHERE request_id = ?1 ORDER BY at, id");
    query.bind(request_id);
    std::vector<Failure> failures;
    while (query.step()) {
        failures.push_back(Failure{query.text("id"), query.text("organization_id"),
                                   query.text("request_id"), query.text("element_id"),
                                   query.text("task_id"), query.text("kind"), query.text("message"),
                                   query.integer("attempts"), query.text("at"),
                                   query.flag("resolved")});
    }
    return failures;
}

std::vector<MessageWait> SqlStore::message_waits(const std::string& organization_id,
                                                 const std::string& name,
                                                 const std::string& correlation) {
    // Finds the tokens waiting for this message, oldest first: wait_ref holds the message name and
    // wait_key the correlation, and both must match exactly. The join on requests limits the
    // result to the organization and to running requests, since a token row carries neither fact.
    // Nothing is changed, so the tokens are still waiting afterwards.
    db::Statement query = m_connection.prepare(
        "SELECT t.request_id AS request_id, t.id AS token_id FROM tokens t"
        " JOIN requests r ON r.id = t.request_id"
        " WHERE t.wait_kind = 'message' AND t.wait_ref = ?2 AND t.wait_key = ?3"
        " AND t.status = 'waiting' AND r.organization_id = ?1 AND r.status = 'running'"
        " ORDER BY t.created_at, t.id");
    query.bind(organization_id, name, correlation);
    std::vector<MessageWait> waits;
    while (query.step()) {
        waits.push_back(MessageWait{query.text("request_id"), query.text("token_id")});
    }
    return waits;
}

// delivered_at and delivered_to are not part of the insert: take_message looks for a NULL
// delivered_at and fills both in.
void SqlStore::insert_message(const Message& message) {
    m_connection
        .prepare(
            "INSERT INTO messages (id, organization_id, name, correlation, payload_json,"
            " source_request_id, published_at, expires_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(message.id, message.organization_id, message.name, message.correlation,
              message.payload.dump(), message.source_request_id, message.published_at,
              message.expires_at)
        .run();
}

// Expiry includes the exact moment: a message with expires_at equal to now is deleted here, and
// take_message, which asks for a later time, refuses it too. Delivered messages go the same way
// once they expire. Times are passed as strings, so they should share one format that sorts by
// time.
void SqlStore::delete_expired_messages(const std::string& now) {
    m_connection.prepare("DELETE FROM messages WHERE expires_at <= ?1").bind(now).run();
}

// The update only takes a message nobody took yet, so two deliveries never share one.
std::optional<Message> SqlStore::take_message(const std::string& organization_id,
                                              const std::string& name,
                                              const std::string& correlation,
                                              const std::string& now, const std::string& token_id) {
    db::Statement query = m_connection.prepare(
        "SELECT id, organization_id, name, correlation, payload_json, source_request_id,"
        " published_at, expires_at FROM messages"
        " WHERE organization_id = ?1 AND name = ?2 AND correlation = ?3 AND expires_at > ?4"
        " AND delivered_at IS NULL ORDER BY published_at, id LIMIT 1");
    query.bind(organization_id, name, correlation, now);
    if (!query.step()) {
        return std::nullopt;
    }
    Message message{query.text("id"),
                    query.text("organization_id"),
                    query.text("name"),
                    query.text("correlation"),
                    json_column(query, "payload_json"),
                    query.optional_text("source_request_id"),
                    query.text("published_at"),
                    query.text("expires_at")};
    // The message has been copied out of the row by now, so the query can be finished before the
    // update touches the same table.
    query.run();
    m_connection
        .prepare(
            "UPDATE messages SET delivered_at = ?2, delivered_to = ?3"
            " WHERE id = ?1 AND delivered_at IS NULL")
        .bind(message.id, now, token_id)
        .run();
    // Zero changes mean that another delivery took the message between the two statements. The
    // caller then gets the same answer as for no message; the next one in line isn't tried. The
    // count refers to the last change on the connection, so no other write may come between the
    // update and this check.
    if (m_connection.changes() != 1) {
        return std::nullopt;
    }
    return message;
}

// The status, attempts and claim fields are stored as the caller filled them. due_jobs will list
// the job only if it is 'queued' and its run_at has come.
void SqlStore::insert_job(const Job& job) {
    m_connection
        .prepare(std::string{"INSERT INTO jobs ("} + k_job_columns +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
        .bind(job.id, job.kind, job.request_id, job.element_id, job.token_id, job.payload.dump(),
              to_text(job.status), job.attempts, job.max_attempts, job.run_at, job.claimed_by,
              job.claimed_at, job.last_error, job.created_at, job.updated_at)
        .run();
}

std::optional<Job> SqlStore::load_job(const std::string& job_id) {
    db::Statement query = m_connection.prepare(select(k_job_columns, "FROM jobs WHERE id = ?1"));
    query.bind(job_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return job_of(query);
}

// Stores the outcome of a run or a new schedule. The kind, target, payload and max_attempts stay
// as inserted. It writes the given status without looking at the stored one, so taking a queued
// job belongs to claim_job.
void SqlStore::update_job(const Job& job) {
    m_connection
        .prepare(
            "UPDATE jobs SET status = ?2, attempts = ?3, run_at = ?4, claimed_by = ?5,"
            " claimed_at = ?6, last_error = ?7, updated_at = ?8 WHERE id = ?1")
        .bind(job.id, to_text(job.status), job.attempts, job.run_at, job.claimed_by, job.claimed_at,
              job.last_error, job.updated_at)
        .run();
}

// Lists ids without reserving them, so two callers may see the same job and must each go through
// claim_job before running it. A job whose run_at equals now is due. The longest overdue come
// first, which decides who is left out when the limit is reached.
std::vector<std::string> SqlStore::due_jobs(const std::string& now, std::size_t limit) {
    db::Statement query = m_connection.prepare(
        "SELECT id FROM jobs WHERE status = 'queued' AND run_at <= ?1 ORDER BY run_at, id"
        " LIMIT ?2");
    query.bind(now, static_cast<std::int64_t>(limit));
    return texts(query);
}

// The condition on the status makes the claim safe without a lock: of claimants that both saw
// the job queued, only the first update changes a row.
bool SqlStore::claim_job(const std::string& job_id, const std::string& now,
                         const std::string& claimant) {
    // The attempt is counted at the claim, not at the end, so a run that breaks off still uses one
    // up: a new job with 0 attempts runs with 1. run_at is tested again because the job may have
    // been moved to a later time since due_jobs listed it. max_attempts plays no part here.
    m_connection
        .prepare(
            "UPDATE jobs SET status = 'running', attempts = attempts + 1, claimed_by = ?3,"
            " claimed_at = ?2, updated_at = ?2"
            " WHERE id = ?1 AND status = 'queued' AND run_at <= ?2")
        .bind(job_id, now, claimant)
        .run();
    // False covers an unknown job, one already taken and one not yet due. The count must be read
    // before another write on this connection.
    return m_connection.changes() == 1;
}

std::vector<std::string> SqlStore::cancel_jobs(const std::string& request_id,
                                               const std::string& now) {
    // Jobs of kind 'message' are spared and stay as they are. For a running job only the row
    // changes here; the work itself is not interrupted. The ids returned are those of the jobs
    // this call cancelled, so a second call finds nothing left and returns an empty list.
    db::Statement query = m_connection.prepare(
        "UPDATE jobs SET status = 'cancelled', updated_at = ?2"
        " WHERE request_id = ?1 AND status IN ('queued', 'running') AND kind <> 'message'"
        " RETURNING id");
    query.bind(request_id, now);
    std::vector<std::string> ids = texts(query);
    // RETURNING promises no order, so the ids are sorted to give the same result for the same
    // jobs.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool SqlDirectory::is_active_member(const std::string& organization_id,
                                    const std::string& user_id) {
    // Membership and an active user are both required; the selected 1 is a mere marker, as the
    // answer is whether a row exists.
    db::Statement query = m_connection.prepare(
        "SELECT 1 FROM memberships m JOIN users u ON u.id = m.user_id"
        " WHERE m.organization_id = ?1 AND m.user_id = ?2 AND u.status = 'active'");
    query.bind(organization_id, user_id);
    return query.step();
}

std::vector<std::string> SqlDirectory::active_team_members(const std::string& organization_id,
                                                           const std::string& team_id) {
    // A user must be in the team, be active and also be a member of the team's organization. An
    // inactive team, or one of another organization, gives an empty list just like a team without
    // members.
    db::Statement query = m_connection.prepare(
        "SELECT u.id FROM teams t"
        " JOIN team_members tm ON tm.team_id = t.id"
        " JOIN users u ON u.id = tm.user_id AND u.status = 'active'"
        " JOIN memberships m ON m.user_id = u.id AND m.organization_id = t.organization_id"
        " WHERE t.id = ?1 AND t.organization_id = ?2 AND t.active = 1 ORDER BY u.id");
    // The team is ?1 and the organization ?2, the reverse of the parameter order.
    query.bind(team_id, organization_id);
    return texts(query);
}

std::vector<std::string> SqlDirectory::active_role_members(const std::string& organization_id,
                                                           const std::string& role_id) {
    // Follows the same rules as active_team_members, with roles and role_members in place of the
    // team tables: the role must be active and belong to the organization, and its users must be
    // active members there.
    db::Statement query = m_connection.prepare(
        "SELECT u.id FROM roles r"
        " JOIN role_members rm ON rm.role_id = r.id"
        " JOIN users u ON u.id = rm.user_id AND u.status = 'active'"
        " JOIN memberships m ON m.user_id = u.id AND m.organization_id = r.organization_id"
        " WHERE r.id = ?1 AND r.organization_id = ?2 AND r.active = 1 ORDER BY u.id");
    // As with teams, the role id is bound first and the organization second.
    query.bind(role_id, organization_id);
    return texts(query);
}

// Returns a function that runs one piece of work in its own transaction. It keeps a reference to
// the connection, which must outlive the returned function. The store and the directory exist only
// during the call, so the work must not hold on to them. If the work throws, commit() is not
// reached and the exception goes on to the caller.
Transact sql_transact(db::Connection& connection) {
    return [&connection](const Work& work) {
        db::Transaction transaction(connection);
        SqlStore store(connection);
        SqlDirectory directory(connection);
        work(store, directory);
        transaction.commit();
    };
}

// Does the same for a database: write() supplies the connection, and the overload above wraps the
// work in a transaction on it. The inner function is built and called at once, so its reference to
// the connection doesn't outlast the callback. The database itself must outlive the returned
// function.
Transact sql_transact(db::Database& database) {
    return [&database](const Work& work) {
        database.write([&](db::Connection& connection) { sql_transact(connection)(work); });
    };
}

}  // namespace engine
