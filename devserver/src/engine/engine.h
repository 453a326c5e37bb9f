#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/clock.h"
#include "engine/model.h"
#include "engine/ports.h"

// The process engine: runs a request through its version's flow. Every call works on the ports
// it is given, inside the caller's transaction (it never opens one), and appends a timeline event
// for every change of state it makes. Only run_due_jobs opens transactions of its own, through
// the Transact it is given.
namespace engine {

struct Settings {
    // Elements one call may run; past it the request fails, so that a loop without a wait point
    // stops instead of spinning.
    int move_budget = 1000;
    // The n-th retry of a failed job waits retry_delay * 2^(n-1), at most retry_delay_cap.
    std::chrono::seconds retry_delay{30};
    std::chrono::seconds retry_delay_cap{3600};
};

enum class ErrorCode {
    no_start_event,
    invalid_data,
    version_not_found,
    request_not_found,
    request_not_running,
    task_not_found,
    task_not_open,
    task_changed,
    not_assignee,
    unknown_element,
};

// A call the engine refuses. It may have written part of its work: the caller rolls its
// transaction back. The message is in Portuguese, for people.
class Error : public std::runtime_error {
  public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ErrorCode code() const { return m_code; }

  private:
    ErrorCode m_code;
};

struct StartRequest {
    std::string organization_id;
    std::string application_id;
    std::string version_id;
    std::optional<std::string> requester_id;  // none for a request nobody signed in opened
    json data = json::object();               // an object
    // Leads the tracking number, upper-cased ("REEMBOLSO-2025-000042"); none gives "2025-000042".
    std::string number_code = {};
};

// An action taken on a task, after the caller has checked and merged its data into the request.
struct TaskCompletion {
    std::string task_id;
    std::string actor_id;   // the assignee, or one of the candidates of an unassigned task
    std::string outcome;    // what was decided ("approve", "complete", …)
    json result = nullptr;  // recorded as the task's result
    // The task's version the action was based on; another one is refused as task_changed.
    std::optional<std::int64_t> expected_version = std::nullopt;
    // Sends the request back to that element instead of on along the flow (see complete_task).
    std::optional<std::string> return_to_element_id = std::nullopt;
};

// Where a failed job sends its step once no attempt is left.
enum class FailureRoute {
    step,        // the element's own onError
    error_path,  // the element's error connection; without one the request fails
    fail,        // the request fails
    review,      // the failure waits, unresolved, for a person to reprocess or resolve it
};

// What a job handler reports. A step's result is an object of its outputs (what outputMapping
// names), stored whole in resultField.
struct JobOutcome {
    bool succeeded = true;
    json result = json::object();
    std::string error;
    // False when running the job again could repeat an effect whose outcome is unknown, or when
    // the handler has already made its own attempts: the failure is final.
    bool retryable = true;
    FailureRoute route = FailureRoute::step;

    static JobOutcome success(json result = json::object()) {
        return {true, std::move(result), {}};
    }
    static JobOutcome failure(std::string error, FailureRoute route = FailureRoute::step,
                              bool retryable = true) {
        return {false, nullptr, std::move(error), retryable, route};
    }
};

// Runs outside any transaction; it may take its time. Throwing counts as a failure.
using JobHandler = std::function<JobOutcome(const Job&)>;

// The id of a new record from its kind's prefix ("req", "tok", "tsk", "evt", "fal", "job"); called
// from whichever thread runs the engine.
using IdSource = std::function<std::string(std::string_view prefix)>;
// Random ids (auth::new_id); tests give counted ones, to compare runs.
IdSource random_ids();

class Engine {
  public:
    explicit Engine(db::TimeSource clock, Settings settings = {}, IdSource ids = random_ids());

    // The handler of a job kind: "serviceTask" and "agent" steps queue jobs of their type. A kind
    // without a handler fails its jobs as not available. Safe while a worker runs.
    void register_handler(const std::string& kind, JobHandler handler);

    // Opens a request on the version whose flow is given (the version's own, as published):
    // stores it with its tracking number, places a token on the first start event and advances.
    // Returns the request's id.
    std::string start_request(Store& store, Directory& directory, const json& flow,
                              const StartRequest& start) const;

    // Moves the request's active tokens until each waits or ends, then completes the request when
    // none is left. Does nothing for a request that is not running.
    void advance(Store& store, Directory& directory, const std::string& request_id) const;

    // Takes an action on a pending task and advances. approve, complete and reject go on along
    // the flow once the step has no open task left (a reject cancels the step's other tasks);
    // cancel ends the request as cancelled; return (or any completion with
    // return_to_element_id) cancels the step's other tasks, leaves this one waiting_return and
    // sends its token to the target, and the task is pending again (version + 1) once the token
    // leaves that target, instead of the target's own way on.
    void complete_task(Store& store, Directory& directory, const TaskCompletion& completion) const;

    // Ends a running request as cancelled: its tokens end, its open tasks, jobs and child
    // requests are cancelled.
    void cancel_request(Store& store, Directory& directory, const std::string& request_id,
                        const std::optional<std::string>& actor_id = std::nullopt) const;

    // Gives a message to every token of the organisation's running requests that waits for its
    // name under that correlation value (the value its catch event's correlationKey read); each
    // takes what its outputMapping names from the payload and goes on. A message nothing waits
    // for is kept 24 hours for the first token that starts waiting for it. Returns how many
    // tokens took it.
    std::size_t deliver_message(Store& store, Directory& directory,
                                const std::string& organization_id, const std::string& name,
                                const json& correlation_value, const json& payload) const;

    // Runs the jobs due at `now`, one at a time, at most `limit`: each is claimed in a
    // transaction of its own, run outside any, and its outcome given back to its request in
    // another (retried with back-off, or the step's failure handling after the last attempt).
    // Returns how many ran.
    std::size_t run_due_jobs(const Transact& transact, db::Clock::time_point now,
                             const std::string& claimant, std::size_t limit = 100) const;

    db::Clock::time_point now() const { return m_clock(); }

  private:
    JobOutcome run_handler(const Job& job) const;

    db::TimeSource m_clock;
    Settings m_settings;
    IdSource m_ids;
    mutable std::mutex m_handlers_mutex;
    std::map<std::string, JobHandler, std::less<>> m_handlers;
};

// Runs due jobs on a thread of its own every `poll`, until stopped; an error of one pass is
// written to the standard error and the next pass goes on.
class Worker {
  public:
    // Periodic work run between passes, given the engine's clock; its errors are reported like a
    // pass's.
    using Sweep = std::function<void(db::Clock::time_point now)>;

    Worker(const Engine& engine, Transact transact, std::string claimant,
           std::chrono::milliseconds poll = std::chrono::seconds{1});
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs the sweep on the worker's thread once every period of the engine's clock, the first
    // time on the first pass. Add sweeps before start().
    void add_sweep(std::chrono::milliseconds period, Sweep sweep);

    void start();
    // Waits for the pass in progress to finish.
    void stop();

  private:
    struct Scheduled {
        std::chrono::milliseconds period;
        Sweep sweep;
        std::optional<db::Clock::time_point> next;
    };

    void loop();
    void run_sweeps();

    const Engine& m_engine;
    Transact m_transact;
    std::string m_claimant;
    std::chrono::milliseconds m_poll;
    std::vector<Scheduled> m_sweeps;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace engine
