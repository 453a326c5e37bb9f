/*
 * Supplies the fixtures, the raw SQLite write path and the statistics for a benchmark of requests
 * moving through small human-task flows. set_up fills a database with one organization, a team,
 * its members and two published flow versions. rows_of reads everything one request left in the
 * tables into a RequestRows snapshot, and RawRequests takes a list of such snapshots and writes
 * the same rows again through the SQLite C API, one transaction for each phase. For a given copy
 * the phases must be written in order, because each one after the first updates rows the earlier
 * ones inserted. The remaining functions merge, summarize and print timings.
 */
#include "bench_engine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "db/clock.h"
#include "db/migrations.h"

namespace engine_bench {
namespace {

// The id doubles as the display name, so task titles and element ids can be matched by eye.
json element(const std::string& id, const std::string& type, json config = json::object()) {
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

// Keys in extra land at the top level of the connection, beside sourceId and targetId, and replace
// a key of the same name.
json link(const std::string& id, const std::string& source, const std::string& target,
          json extra = json::object()) {
    json connection{{"id", id}, {"sourceId", source}, {"targetId", target}};
    connection.update(extra);
    return connection;
}

json team_task(const std::string& id) {
    return element(id, "humanTask", {{"assigneeType", "team"}, {"assignee", k_team}});
}

json user_task(const std::string& id, int person) {
    return element(id, "humanTask", {{"assigneeType", "user"}, {"assignee", member(person)}});
}

}  // namespace

// set_up inserts users under these ids and user_task assigns work to them, so only indexes from 0
// to k_team_size - 1 have a row behind them.
std::string member(int i) {
    return "usr-bench-" + std::to_string(i);
}

// s → total (script: valor × quantidade) → g (exclusive: total > 1000 goes to approval, else to
// review) → a human task shared with the team → e.
json bench_flow() {
    // A product of two fields of the request data; with valor 153 and quantidade 7 it gives 1071,
    // which the script task stores as total for the gateway condition to read.
    const json total_rule{
        {"*", json::array({json{{"var", "valor"}}, json{{"var", "quantidade"}}})}};
    return json{
        {"elements",
         json::array({element("s", "startEvent"),
                      element("total", "scriptTask",
                              {{"expression", total_rule}, {"targetField", "total"}}),
                      element("g", "exclusiveGateway"), team_task("aprovar"), team_task("revisar"),
                      element("e", "endEvent", {{"scope", "branch"}})})},
        {"connections",
         json::array({link("c1", "s", "total"), link("c2", "total", "g"),
                      link("c3", "g", "aprovar",
                           {{"condition", json{{">", json::array({json{{"var", "total"}}, 1000})}}},
                            {"order", 1}}),
                      link("c4", "g", "revisar", {{"isDefault", true}, {"order", 99}}),
                      link("c5", "aprovar", "e"), link("c6", "revisar", "e")})}};
}

// The cycles of 10 and 5 make both gateway branches run. When i % 5 is 3 or 4 the total passes
// 1000 (i = 3 gives 153 * 7 = 1071), otherwise it stays below (i = 7 gives 157 * 6 = 942). So two
// requests in every five go to approval.
json start_data(int i) {
    return json{{"valor", 150 + i % 10},
                {"quantidade", 4 + i % 5},
                {"descricao", "Compra de material de escritório"},
                {"centroCusto", "CC-1042"}};
}

// s → conferir (a task for one member) → aprovar (a task for another) → e.
json two_task_flow() {
    return json{
        {"elements",
         json::array({element("s", "startEvent"), user_task("conferir", 1), user_task("aprovar", 2),
                      element("e", "endEvent", {{"scope", "process"}})})},
        {"connections", json::array({link("c1", "s", "conferir"), link("c2", "conferir", "aprovar"),
                                     link("c3", "aprovar", "e")})}};
}

// Migrations come first because the inserts need their tables. After that parents go in before
// children: organization, team, users, memberships, then the application and its versions. The ids
// are fixed, so this expects a database that does not hold these rows yet.
void set_up(db::Connection& connection) {
    db::migrate(connection, db::embedded_migrations());
    const std::string now = db::now_text();
    connection
        .prepare(
            "INSERT INTO organizations (id, code, name, status, timezone, locale, date_format,"
            " time_format, number_format, currency, created_at) VALUES (?1, ?1, ?1, 'active',"
            " 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', ?2)")
        .bind(k_org, now)
        .run();
    connection
        .prepare(
            "INSERT INTO teams (id, organization_id, name, created_at) VALUES (?1, ?2, ?1, ?3)")
        .bind(k_team, k_org, now)
        .run();
    for (int i = 0; i < k_team_size; ++i) {
        const std::string user = member(i);
        connection
            .prepare(
                "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
                " VALUES (?1, ?1, ?1 || '@example.com', ?1, 'x', 'active', ?2)")
            .bind(user, now)
            .run();
        connection
            .prepare(
                "INSERT INTO memberships (user_id, organization_id, role, created_at)"
                " VALUES (?1, ?2, 'member', ?3)")
            .bind(user, k_org, now)
            .run();
        connection.prepare("INSERT INTO team_members (team_id, user_id) VALUES (?1, ?2)")
            .bind(k_team, user)
            .run();
    }
    connection.prepare("INSERT INTO applications (id, organization_id, name) VALUES (?1, ?2, ?1)")
        .bind(k_application, k_org)
        .run();
    int number = 0;
    // The versions are numbered in list order, so the gateway flow becomes number 1 and the
    // two-task flow number 2. Both belong to the same application and are told apart by version
    // id.
    for (const auto& [version, flow] :
         {std::pair{k_version, bench_flow()}, std::pair{k_two_task_version, two_task_flow()}}) {
        connection
            .prepare(
                "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
                " flow_json, created_at) VALUES (?1, ?2, ?3, ?4, 'published', ?5, ?6)")
            .bind(version, k_application, k_org, ++number, flow.dump(), now)
            .run();
    }
}

// The schema and fixtures are written through db::Connection, whose scope ends before the raw
// handle opens, so the two do not overlap.
RawSqlite::RawSqlite(const fs::path& file) {
    {
        db::Connection connection = db::Connection::open(file.string());
        set_up(connection);
    }
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE the open fails on a missing file instead of creating an empty
    // one; the block above has already made it.
    if (sqlite3_open_v2(file.string().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // Closing a null handle does nothing.
        sqlite3_close_v2(handle);
        throw std::runtime_error("cannot open the raw database");
    }
    m_handle.reset(handle);
    // A statement that meets another connection's lock retries for up to 5000 ms before it reports
    // busy.
    sqlite3_busy_timeout(handle, 5000);
    // Foreign key enforcement and the synchronous level belong to the connection, so this handle
    // has to set them itself, whatever the earlier connection used.
    for (const char* pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        const Prepared statement = prepare(pragma);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        }
    }
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through the transaction.
    m_begin = prepare("BEGIN IMMEDIATE");
    m_commit = prepare("COMMIT");
}

// Compiles the SQL once into an owned statement that can be bound and stepped many times. The
// length of -1 makes SQLite read up to the terminating null.
RawSqlite::Prepared RawSqlite::prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_handle.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
        fail(sql);
    }
    return Prepared{statement};
}

// Values fill parameters ?1, ?2 and so on by position. Resetting a statement keeps its old
// bindings, so a list shorter than the parameter count would reuse values from the previous call.
void RawSqlite::bind(const Prepared& statement,
                     std::initializer_list<std::optional<std::string>> values) {
    int index = 0;
    for (const std::optional<std::string>& value : values) {
        ++index;
        if (value) {
            // Everything is bound as text, numbers included, which leaves any conversion to the
            // column's affinity. SQLITE_TRANSIENT makes SQLite copy the bytes, needed because the
            // strings in the list are gone by the time the statement is stepped.
            sqlite3_bind_text(statement.get(), index, value->data(),
                              static_cast<int>(value->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement.get(), index);
        }
    }
}

// Steps once and resets, so at most one row is ever seen. Returns true if there was a row; first,
// when given, then receives its first column as an integer and is otherwise left untouched.
bool RawSqlite::step(const Prepared& statement, std::int64_t* first) const {
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_ROW && first != nullptr) {
        *first = sqlite3_column_int64(statement.get(), 0);
    }
    // The reset comes after the column read, since it discards the current row, and before the
    // error check, so a failed statement is reset as well.
    sqlite3_reset(statement.get());
    if (code != SQLITE_DONE && code != SQLITE_ROW) {
        fail(sqlite3_sql(statement.get()));
    }
    return code == SQLITE_ROW;
}

// Always throws. The message is that of the latest call on the handle, so no other SQLite call may
// come between the failure and this one.
void RawSqlite::fail(std::string_view what) const {
    throw std::runtime_error(std::string{"raw "} + std::string{what} + ": " +
                             sqlite3_errmsg(m_handle.get()));
}

RawRequests::RawRequests(const fs::path& file, std::string version, std::vector<RequestRows> phases)
    : m_db(file), m_version(std::move(version)), m_phases(std::move(phases)) {
    // One statement both creates and advances the counter: the first request of a year inserts 1,
    // the next conflicts and gets 2. RETURNING hands the new number back without a second query.
    m_counter = m_db.prepare(
        "INSERT INTO request_counters (organization_id, year, last_number) VALUES (?1, ?2, 1)"
        " ON CONFLICT (organization_id, year)"
        " DO UPDATE SET last_number = request_counters.last_number + 1"
        " RETURNING last_number");
    m_request = m_db.prepare(
        "INSERT INTO requests (id, organization_id, application_id, version_id, number,"
        " requester_id, status, data_json, data_revision, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    // completed_at stays null while the status is running; any other status stamps it with the
    // update time.
    m_request_update = m_db.prepare(
        "UPDATE requests SET status = ?2, data_json = ?3, data_revision = ?4, updated_at = ?5,"
        " completed_at = CASE WHEN ?2 = 'running' THEN NULL ELSE ?5 END WHERE id = ?1");
    m_token = m_db.prepare(
        "INSERT INTO tokens (id, request_id, element_id, status, wait_kind, wait_ref,"
        " arrived_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    m_token_update = m_db.prepare(
        "UPDATE tokens SET element_id = ?2, status = ?3, wait_kind = ?4, wait_ref = ?5,"
        " arrived_by = ?6, updated_at = ?7 WHERE id = ?1");
    m_event = m_db.prepare(
        "INSERT INTO timeline_events (id, request_id, sequence, type, element_id, task_id,"
        " actor_id, payload_json, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    m_task = m_db.prepare(
        "INSERT INTO tasks (id, organization_id, request_id, element_id, token_id, title,"
        " status, assignment_mode, assignee_id, version, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)");
    m_task_update = m_db.prepare(
        "UPDATE tasks SET status = ?2, completed_by = ?3, outcome = ?4, result_json = ?5,"
        " version = ?6, updated_at = ?7, completed_at = ?7 WHERE id = ?1");
    m_candidate = m_db.prepare("INSERT INTO task_candidates (task_id, user_id) VALUES (?1, ?2)");
}

// Appending the copy's suffix to the task and token ids lets one recorded task be inserted for
// many copies. The token row must exist already, and candidates follow the task they refer to.
void RawRequests::insert_task(const RequestRows::Task& task, const std::string& request_id,
                              const std::string& suffix, const std::string& now) const {
    const std::string task_id = task.id + "-" + suffix;
    RawSqlite::bind(m_task, {task_id, k_org, request_id, task.element_id,
                             task.token_id + "-" + suffix, task.title, task.status, task.mode,
                             task.assignee_id, std::to_string(task.version), now});
    m_db.step(m_task);
    for (const std::string& user : task.candidates) {
        RawSqlite::bind(m_candidate, {task_id, user});
        m_db.step(m_candidate);
    }
}

// Writes phase k of copy i as the difference between snapshots k - 1 and k, in one transaction. k
// must be a valid index into m_phases. Unchanged tokens and tasks cost no statement, and rows
// absent from the newer snapshot are not deleted.
void RawRequests::write(int i, std::size_t k) {
    // An empty snapshot stands in as the predecessor of phase 0, so every token, task and event
    // there counts as new.
    static const RequestRows k_nothing;
    const RequestRows& before = k == 0 ? k_nothing : m_phases[k - 1];
    const RequestRows& rows = m_phases[k];
    const std::string now = db::now_text();
    const std::string suffix = std::to_string(i);
    const std::string request_id = "req-raw-" + suffix;
    // An empty id means no reference, as for an event without a task, and must stay empty rather
    // than become a bare suffix such as "-7".
    const auto id_of = [&](const std::string& id) { return id.empty() ? id : id + "-" + suffix; };
    m_db.begin();
    if (k == 0) {
        // The number is drawn inside the same transaction as the request insert, so the counter
        // and the request commit together.
        RawSqlite::bind(m_counter, {k_org, "2026"});
        std::int64_t last = 0;
        if (!m_db.step(m_counter, &last)) {
            throw std::runtime_error("raw counter: no row");
        }
        RawSqlite::bind(m_request, {request_id, k_org, k_application, m_version,
                                    std::to_string(last), k_requester, rows.status, rows.data,
                                    std::to_string(rows.data_revision), now});
        m_db.step(m_request);
    } else {
        RawSqlite::bind(m_request_update, {request_id, rows.status, rows.data,
                                           std::to_string(rows.data_revision), now});
        m_db.step(m_request_update);
    }
    for (const RequestRows::Token& token : rows.tokens) {
        // Matching uses the recorded ids, without the suffix, because both snapshots come from the
        // same source request.
        const auto old = std::ranges::find(before.tokens, token.id, &RequestRows::Token::id);
        if (old == before.tokens.end()) {
            RawSqlite::bind(m_token, {id_of(token.id), request_id, token.element_id, token.status,
                                      token.wait_kind, token.wait_ref, token.arrived_by, now});
            m_db.step(m_token);
        } else if (old->element_id != token.element_id || old->status != token.status ||
                   old->wait_kind != token.wait_kind || old->wait_ref != token.wait_ref) {
            RawSqlite::bind(m_token_update,
                            {id_of(token.id), token.element_id, token.status, token.wait_kind,
                             token.wait_ref, token.arrived_by, now});
            m_db.step(m_token_update);
        }
    }
    for (const RequestRows::Task& task : rows.tasks) {
        const auto old = std::ranges::find(before.tasks, task.id, &RequestRows::Task::id);
        // A task new in this phase is inserted with its candidates; a known one is updated only
        // when its status or version moved.
        if (old == before.tasks.end()) {
            insert_task(task, request_id, suffix, now);
        } else if (old->status != task.status || old->version != task.version) {
            RawSqlite::bind(m_task_update,
                            {id_of(task.id), task.status, task.completed_by, task.outcome,
                             task.result, std::to_string(task.version), now});
            m_db.step(m_task_update);
        }
    }
    // Events are only ever added, so the last sequence of the previous snapshot separates old from
    // new: if it ended at 5, writing resumes at 6. This relies on events being sorted by sequence,
    // as rows_of returns them.
    const std::int64_t seen = before.events.empty() ? 0 : before.events.back().sequence;
    for (const RequestRows::Event& event : rows.events) {
        if (event.sequence <= seen) {
            continue;
        }
        const std::string sequence = std::to_string(event.sequence);
        RawSqlite::bind(
            m_event, {"evt-raw-" + suffix + "-" + sequence, request_id, sequence, event.type,
                      event.element_id, id_of(event.task_id), event.actor_id, event.payload, now});
        m_db.step(m_event);
    }
    m_db.commit();
}

std::size_t RequestRows::candidate_count() const {
    std::size_t count = 0;
    for (const Task& task : tasks) {
        count += task.candidates.size();
    }
    return count;
}

// Reads the request, tokens, events, tasks and candidates inside one read callback. Throws if the
// request id is unknown, while the other tables may simply yield empty lists.
RequestRows rows_of(db::Database& database, const std::string& request_id) {
    return database.read([&](db::Connection& connection) {
        RequestRows rows;
        db::Statement request = connection.prepare(
            "SELECT status, data_json, data_revision FROM requests WHERE id = ?1");
        request.bind(request_id);
        if (!request.step()) {
            throw std::runtime_error("the probe left no request");
        }
        rows.status = request.text("status");
        rows.data = request.text("data_json");
        rows.data_revision = request.integer("data_revision");
        // Ordering by id after created_at keeps the order stable for rows that share a timestamp.
        db::Statement tokens = connection.prepare(
            "SELECT id, element_id, status, wait_kind, wait_ref, arrived_by FROM tokens"
            " WHERE request_id = ?1 ORDER BY created_at, id");
        tokens.bind(request_id);
        while (tokens.step()) {
            rows.tokens.push_back({tokens.text("id"), tokens.text("element_id"),
                                   tokens.text("status"), tokens.text("wait_kind"),
                                   tokens.text("wait_ref"), tokens.text("arrived_by")});
        }
        db::Statement events = connection.prepare(
            "SELECT sequence, type, element_id, task_id, actor_id, payload_json"
            " FROM timeline_events WHERE request_id = ?1 ORDER BY sequence");
        events.bind(request_id);
        while (events.step()) {
            // The values follow the field order of Event, where the payload comes before the
            // actor, not the column order of the query.
            rows.events.push_back({events.integer("sequence"), events.text("type"),
                                   events.text("element_id"), events.text("task_id"),
                                   events.text("payload_json"), events.optional_text("actor_id")});
        }
        db::Statement tasks = connection.prepare(
            "SELECT id, element_id, token_id, title, status, assignment_mode, assignee_id,"
            " completed_by, outcome, result_json, version FROM tasks WHERE request_id = ?1"
            " ORDER BY created_at, id");
        tasks.bind(request_id);
        while (tasks.step()) {
            RequestRows::Task task;
            task.id = tasks.text("id");
            task.element_id = tasks.text("element_id");
            task.token_id = tasks.text("token_id");
            task.title = tasks.text("title");
            task.status = tasks.text("status");
            task.mode = tasks.text("assignment_mode");
            // A missing result becomes the JSON text null, whereas the optional fields below stay
            // empty and are later bound as SQL NULL.
            task.result = tasks.optional_text("result_json").value_or("null");
            task.assignee_id = tasks.optional_text("assignee_id");
            task.completed_by = tasks.optional_text("completed_by");
            task.outcome = tasks.optional_text("outcome");
            task.version = tasks.integer("version");
            rows.tasks.push_back(std::move(task));
        }
        // Candidates are loaded after the task list is complete, so the vector no longer grows
        // while references into it are held.
        for (RequestRows::Task& task : rows.tasks) {
            db::Statement candidates = connection.prepare(
                "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
            candidates.bind(task.id);
            while (candidates.step()) {
                task.candidates.push_back(candidates.text("user_id"));
            }
        }
        return rows;
    });
}

// Nearest-rank percentile: always a measured value, never an interpolated one. The vector is taken
// by value because it gets sorted. Ten values with p = 0.99 give ceil(9.9) = 10, the largest; p =
// 0.50 gives rank 5, index 4. No values give NaN.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    // The clamp keeps p = 0 on the first value, where the subtraction would otherwise wrap below
    // zero.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Returns the ascending steps up to and including max; max itself is not added when it falls
// between steps. A max of 1000 ends the ramp at 800, and one below 100 gives an empty ramp.
std::vector<int> ramp_rates(int max) {
    std::vector<int> rates;
    for (const int rate : {100, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200, 4800, 6400, 9600,
                           12800, 19200, 25600, 38400, 51200}) {
        if (rate <= max) {
            rates.push_back(rate);
        }
    }
    return rates;
}

// Pools the raw samples rather than averaging summaries, so percentiles taken afterwards cover
// both runs. The elapsed seconds add up as if the runs had followed each other.
void Serial::add(const Serial& other) {
    latencies_ms.insert(latencies_ms.end(), other.latencies_ms.begin(), other.latencies_ms.end());
    total_s += other.total_s;
}

// Throughput is the sample count over total_s, not the inverse of the mean: 500 samples in 2
// seconds print as 250 per second.
void print_serial(const char* label, const Serial& serial, const char* unit) {
    std::printf("%-34s mean %7.3f ms   p50 %7.3f ms   p99 %7.3f ms   %8.0f %s/s\n", label,
                serial.mean_ms(), percentile(serial.latencies_ms, 0.50),
                percentile(serial.latencies_ms, 0.99),
                static_cast<double>(serial.latencies_ms.size()) / serial.total_s, unit);
}

// A ratio exactly on the target still holds. NaN fails the comparison and so reads as not holding.
const char* verdict(double ratio) {
    return ratio <= k_target_ratio ? "holds" : "does NOT hold";
}

}  // namespace engine_bench
