#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/model.h"

// What the engine reads and writes through. The SQL implementations (sql_store.h) work inside
// the caller's transaction; the in-memory ones (memory_store.h) serve the simulator and tests.
// Both must give the same answers: the engine tests run against each.
namespace engine {

// An application a subprocess step may call, and one of its versions.
struct ApplicationRef {
    std::string id;
    std::string organization_id;
    std::string code;  // as stored: trimmed and lower-cased
};

struct VersionRef {
    std::string id;
    std::string application_id;
    std::string organization_id;
    bool published = false;
};

// A business calendar as it was at one revision.
struct CalendarPeriod {
    int start_minute = 0;  // minutes of the day, end after start
    int end_minute = 0;
};

struct CalendarWorkday {
    int weekday = 1;  // 1 = Monday ... 7 = Sunday
    std::vector<CalendarPeriod> periods;
};

struct CalendarHoliday {
    std::string date;  // "YYYY-MM-DD"
    bool recurring = false;
};

struct CalendarSnapshot {
    std::string id;
    std::int64_t revision = 0;
    bool active = true;
    std::string timezone;
    std::vector<CalendarWorkday> workdays;
    std::vector<CalendarHoliday> holidays;
};

// A token waiting for a message.
struct MessageWait {
    std::string request_id;
    std::string token_id;
};

class Store {
  public:
    virtual ~Store() = default;

    // The flow document of a version, or none when there is no such version.
    virtual std::optional<json> load_flow(const std::string& version_id) = 0;
    virtual std::optional<VersionRef> load_version(const std::string& version_id) = 0;
    // The organisation's application with the id, or, when the id is empty, with the code
    // (compared lower-cased).
    virtual std::optional<ApplicationRef> find_application(const std::string& organization_id,
                                                           const std::string& id,
                                                           const std::string& code) = 0;
    // The application's default published version: the one marked default, else the newest
    // published; none when nothing is published.
    virtual std::optional<std::string> default_published_version(
        const std::string& application_id) = 0;

    // The next number of the organisation's requests opened in that year, from 1.
    virtual std::int64_t next_request_number(const std::string& organization_id, int year) = 0;
    virtual void insert_request(const Request& request) = 0;
    virtual std::optional<Request> load_request(const std::string& request_id) = 0;
    // Writes status, data, data_revision, updated_at and completed_at.
    virtual void update_request(const Request& request) = 0;

    // The request's active and waiting tokens, oldest first.
    virtual std::vector<Token> load_live_tokens(const std::string& request_id) = 0;
    virtual void insert_token(const Token& token) = 0;
    // Writes element_id, status, wait_kind, wait_ref, wait_key, returns, arrived_by and
    // updated_at.
    virtual void update_token(const Token& token) = 0;

    // By position.
    virtual std::vector<JoinArrival> load_arrivals(const std::string& request_id) = 0;
    virtual void insert_arrival(const JoinArrival& arrival) = 0;
    virtual void delete_arrival(const std::string& token_id) = 0;

    virtual void insert_task(const Task& task) = 0;
    virtual std::optional<Task> load_task(const std::string& task_id) = 0;
    // Open tasks (pending, or waiting for a return), oldest first.
    virtual std::vector<Task> load_open_tasks(const std::string& request_id) = 0;
    // Writes status, assignee_id, version, updated_at and the completion fields.
    virtual void update_task(const Task& task) = 0;
    // Writes due_at, the deadline record, version and updated_at.
    virtual void update_task_deadline(const Task& task) = 0;
    // The due date of the request's latest task on the element that had one (whatever became of
    // that task); none when no task there had one.
    virtual std::optional<std::string> last_due_at(const std::string& request_id,
                                                   const std::string& element_id) = 0;

    // The organisation's calendar at its current revision, active or not; with an empty id its
    // default calendar. None when the organisation has no such calendar.
    virtual std::optional<CalendarSnapshot> current_calendar(const std::string& organization_id,
                                                             const std::string& calendar_id) = 0;
    // The organisation's calendar as it was at that revision.
    virtual std::optional<CalendarSnapshot> calendar_at(const std::string& organization_id,
                                                        const std::string& calendar_id,
                                                        std::int64_t revision) = 0;
    // The organisation's time zone; "UTC" when it has none.
    virtual std::string organization_timezone(const std::string& organization_id) = 0;

    // Stores the event with the request's next sequence and returns that sequence.
    virtual std::int64_t append_event(const TimelineEvent& event) = 0;
    // In sequence order.
    virtual std::vector<TimelineEvent> load_events(const std::string& request_id) = 0;

    virtual void insert_failure(const Failure& failure) = 0;
    virtual std::vector<Failure> load_failures(const std::string& request_id) = 0;

    // The tokens of the organisation's running requests that wait for a message with the name
    // and correlation, oldest first.
    virtual std::vector<MessageWait> message_waits(const std::string& organization_id,
                                                   const std::string& name,
                                                   const std::string& correlation) = 0;
    virtual void insert_message(const Message& message) = 0;
    // Forgets the kept messages that expired at `now`.
    virtual void delete_expired_messages(const std::string& now) = 0;
    // Takes the oldest kept message with the name and correlation that has not expired at `now`
    // and was not delivered yet, marking it delivered to the token; none when there is none.
    virtual std::optional<Message> take_message(const std::string& organization_id,
                                                const std::string& name,
                                                const std::string& correlation,
                                                const std::string& now,
                                                const std::string& token_id) = 0;

    virtual void insert_job(const Job& job) = 0;
    virtual std::optional<Job> load_job(const std::string& job_id) = 0;
    // Writes status, attempts, run_at, claimed_by, claimed_at, last_error and updated_at.
    virtual void update_job(const Job& job) = 0;
    // Queued jobs due at `now`, soonest first, at most `limit`.
    virtual std::vector<std::string> due_jobs(const std::string& now, std::size_t limit) = 0;
    // Takes a queued job that is due for the claimant: running, attempts + 1. Only one claimant
    // can win a job, however many try at once; false for the others and for a job not due.
    virtual bool claim_job(const std::string& job_id, const std::string& now,
                           const std::string& claimant) = 0;
    // Cancels the request's queued and running jobs and returns their ids; the deliveries of
    // messages it published outlive it.
    virtual std::vector<std::string> cancel_jobs(const std::string& request_id,
                                                 const std::string& now) = 0;
};

// Who can be given work in an organisation.
class Directory {
  public:
    virtual ~Directory() = default;

    virtual bool is_active_member(const std::string& organization_id,
                                  const std::string& user_id) = 0;
    // The active members of an active team or role of the organisation, sorted by id; none for
    // a team or role of another organisation.
    virtual std::vector<std::string> active_team_members(const std::string& organization_id,
                                                         const std::string& team_id) = 0;
    virtual std::vector<std::string> active_role_members(const std::string& organization_id,
                                                         const std::string& role_id) = 0;
};

// Runs work on the ports inside one write transaction: committed when it returns, rolled back
// when it throws. The job runner needs it, since it works outside any caller's transaction.
using Work = std::function<void(Store&, Directory&)>;
using Transact = std::function<void(const Work&)>;

}  // namespace engine
