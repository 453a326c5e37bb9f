#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The records the engine keeps about running requests. Times are UTC texts (db::time_text), so
// that they compare as text and read the same in every database.
namespace engine {

using nlohmann::json;

enum class RequestStatus { running, completed, failed, cancelled };

struct Request {
    std::string id;
    std::string organization_id;
    std::string application_id;
    std::string version_id;
    std::string number;  // the tracking number people read, "2025-000042"
    std::optional<std::string> requester_id;
    RequestStatus status = RequestStatus::running;
    json data = json::object();
    std::int64_t data_revision = 0;  // raised by every change of data
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> completed_at;
    // Set for a request a subprocess step started: the request and token that wait for it, and
    // how many calls deep it runs (0 for a request people opened).
    std::optional<std::string> parent_request_id = std::nullopt;
    std::string parent_token_id = {};
    std::int64_t depth = 0;
};

enum class TokenStatus { active, waiting, done };

// What a waiting token waits for; `none` while it is active or done.
enum class WaitKind { none, task, timer, message, child, job, join, failure };

// One position of the request in its flow. An active token has yet to run its element; a waiting
// one has run it and waits for what wait_kind names.
struct Token {
    std::string id;
    std::string request_id;
    std::string element_id;
    TokenStatus status = TokenStatus::active;
    WaitKind wait_kind = WaitKind::none;
    // The job of a timer or a step, the message name, or the failure; empty for tasks (found by
    // their token) and joins.
    std::string wait_ref;
    std::string arrived_by;  // the connection it came in on; empty when placed
    std::string created_at;
    std::string updated_at;
    // For a message wait: the correlation value it waits under, as text; empty otherwise.
    std::string wait_key = {};
    // Tasks sent back to this token's earlier steps, the latest last: each resumes, instead of
    // the flow going on, once the token leaves the step it was sent back to.
    std::vector<std::string> returns = {};
};

// A token that reached a joining gateway and waits there; position orders the arrivals of one
// request.
struct JoinArrival {
    std::string request_id;
    std::string element_id;
    std::string connection_id;
    std::string token_id;
    std::int64_t position = 0;
};

enum class TaskStatus { pending, completed, cancelled, waiting_return };

// A problem with a task's deadline that a monitor should see; blocking when it left the task
// without the due date its step asks for.
struct DeadlineIssue {
    std::string code;  // empty: no issue
    std::string message;
    bool blocking = false;
};

// What a task's due date was computed with. origin is empty for a step without deadline.
struct TaskDeadline {
    std::string origin;  // fixed_duration, fixed_date, dynamic, manual
    // The calendar counted with; empty (and revision 0) in calendar time and on the fallback.
    std::string calendar_id;
    std::int64_t calendar_revision = 0;
    std::string timezone;  // the zone the count used
    std::string computed_at;
    bool business_time = false;
    bool fallback = false;  // business time asked, no usable calendar: counted 24×7
    // Since when the deadline waits for an opinion; none while it runs.
    std::optional<std::string> paused_at;
    std::int64_t paused_seconds = 0;  // paused so far, already added to the due date
    DeadlineIssue issue;
};
enum class AssignmentMode { shared, individual };

struct Task {
    std::string id;
    std::string organization_id;
    std::string request_id;
    std::string element_id;
    std::string token_id;
    std::string title;
    TaskStatus status = TaskStatus::pending;
    AssignmentMode mode = AssignmentMode::shared;
    std::optional<std::string> assignee_id;
    std::vector<std::string> candidates;  // who may take a shared task, sorted
    std::int64_t version = 1;             // raised by every change, checked by the caller's actions
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> completed_by;
    std::optional<std::string> outcome;
    json result;  // null until completed
    // From the step's deadline, when it has one.
    std::optional<std::string> due_at = std::nullopt;
    TaskDeadline deadline = {};
};

struct TimelineEvent {
    std::string id;
    std::string request_id;
    std::int64_t sequence = 0;  // from 1 within the request, given by the store
    std::string type;
    std::string element_id;
    std::string task_id;
    std::optional<std::string> actor_id;  // none for what the engine did by itself
    json payload = json::object();
    std::string at;
};

struct Failure {
    std::string id;
    std::string organization_id;
    std::string request_id;
    std::string element_id;
    std::string task_id;
    std::string kind;  // assignment, no_path, move_budget, rule, job, timer, deadlock, subprocess,
                       // deadline
    std::string message;
    std::int64_t attempts = 0;
    std::string at;
    bool resolved = false;  // true when the flow handled it (an error path was taken)
};

// A message that arrived while nothing waited for it, kept until it expires for the first token
// that starts waiting under its name and correlation.
struct Message {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string correlation;  // the correlation value as text (correlation_text)
    json payload = json::object();
    std::optional<std::string> source_request_id;  // none when it came from outside
    std::string published_at;
    std::string expires_at;
};

enum class JobStatus { queued, running, done, failed, cancelled };

struct Job {
    std::string id;
    std::string kind;  // "timer", "message", "serviceTask", "agent"
    std::string request_id;
    std::string element_id;
    std::string token_id;
    json payload = json::object();
    JobStatus status = JobStatus::queued;
    std::int64_t attempts = 0;  // counted when claimed
    std::int64_t max_attempts = 1;
    std::string run_at;
    std::optional<std::string> claimed_by;
    std::optional<std::string> claimed_at;
    std::optional<std::string> last_error;
    std::string created_at;
    std::string updated_at;
};

// The stored texts of the enumerations above, and back (an unknown text throws).
std::string_view to_text(RequestStatus status);
std::string_view to_text(TokenStatus status);
std::string_view to_text(WaitKind kind);
std::string_view to_text(TaskStatus status);
std::string_view to_text(AssignmentMode mode);
std::string_view to_text(JobStatus status);
RequestStatus request_status_from(std::string_view text);
TokenStatus token_status_from(std::string_view text);
WaitKind wait_kind_from(std::string_view text);
TaskStatus task_status_from(std::string_view text);
AssignmentMode assignment_mode_from(std::string_view text);
JobStatus job_status_from(std::string_view text);

}  // namespace engine
