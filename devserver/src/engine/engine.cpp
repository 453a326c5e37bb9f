/*
 * Moves requests through their flow, either at a caller's wish or from a background thread that
 * runs due jobs. The Engine entry points check their input, build a detail::Run over the stored
 * request and its flow, apply one change and let the run go on until it is settled. A job is
 * claimed in one transaction, handled outside any, and its outcome is applied in another. Worker
 * repeats this on its own thread, with periodic sweeps after each pass, until it is stopped.
 */
#include "engine/engine.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "auth/crypto.h"
#include "engine/flow.h"
#include "engine/run.h"
#include "engine/step_config.h"

namespace engine {
namespace {

// Refuses a missing request and an ended one with different error codes. advance does not use it,
// since there an ended request is no error.
Request running_request(Store& store, const std::string& request_id) {
    std::optional<Request> request = store.load_request(request_id);
    if (!request) {
        throw Error(ErrorCode::request_not_found, "Solicitação não encontrada.");
    }
    if (request->status != RequestStatus::running) {
        throw Error(ErrorCode::request_not_running, "A solicitação não está mais em andamento.");
    }
    return std::move(*request);
}

// Loads the flow by the version recorded on the request when it started, so the request keeps to
// that version.
Flow flow_of(Store& store, const Request& request) {
    std::optional<json> document = store.load_flow(request.version_id);
    if (!document) {
        throw Error(ErrorCode::version_not_found, "A versão da solicitação não foi encontrada.");
    }
    return Flow(*document);
}

// An assignee shuts out the candidates: with assignee u1 and candidates u1 and u2, u2 is refused.
// With no assignee any candidate may complete the task, and with no candidates either, nobody may.
bool may_complete(const Task& task, const std::string& actor) {
    if (task.assignee_id) {
        return *task.assignee_id == actor;
    }
    return std::find(task.candidates.begin(), task.candidates.end(), actor) !=
           task.candidates.end();
}

}  // namespace

IdSource random_ids() {
    return [](std::string_view prefix) { return auth::new_id(prefix); };
}

Engine::Engine(db::TimeSource clock, Settings settings, IdSource ids)
    : m_clock(std::move(clock)), m_settings(settings), m_ids(std::move(ids)) {}

// A second registration for the same kind replaces the first.
void Engine::register_handler(const std::string& kind, JobHandler handler) {
    const std::lock_guard lock(m_handlers_mutex);
    m_handlers[kind] = std::move(handler);
}

std::string Engine::start_request(Store& store, Directory& directory, const json& flow,
                                  const StartRequest& start) const {
    if (!start.data.is_object()) {
        throw Error(ErrorCode::invalid_data, "Os dados da solicitação devem ser um objeto.");
    }
    // The flow is checked before an id or a number is drawn, so a version without a start event
    // uses up neither.
    const Flow graph(flow);
    const FlowElement* first = graph.start();
    if (first == nullptr) {
        throw Error(ErrorCode::no_start_event, "O fluxo da versão não tem evento de início.");
    }
    // The clock is read once, so the tracking number's year, both timestamps and the run agree
    // even when the call straddles New Year.
    const db::Clock::time_point now = m_clock();
    const std::string now_text = db::time_text(now);
    const int year = detail::year_of(now);

    Request request;
    request.id = m_ids("req");
    request.organization_id = start.organization_id;
    request.application_id = start.application_id;
    request.version_id = start.version_id;
    // The sequence is asked for by organisation and year, and the number is built from the code,
    // that year and the sequence.
    request.number = detail::tracking_number(
        start.number_code, year, store.next_request_number(start.organization_id, year));
    request.requester_id = start.requester_id;
    request.data = storable(start.data);
    request.created_at = now_text;
    request.updated_at = now_text;

    // The only run that is not preceded by load(): the request is new, so there is no stored state
    // to read. It begins by opening the start event instead. The request is passed without a move
    // because its id is still needed for the return value.
    detail::Run run(m_settings, m_ids, store, directory, graph, request, now);
    run.open(*first);
    run.run();
    run.settle();
    return request.id;
}

void Engine::advance(Store& store, Directory& directory, const std::string& request_id) const {
    std::optional<Request> request = store.load_request(request_id);
    if (!request) {
        throw Error(ErrorCode::request_not_found, "Solicitação não encontrada.");
    }
    // Advancing an ended request does nothing, so callers need not check its status first.
    if (request->status != RequestStatus::running) {
        return;
    }
    const Flow flow = flow_of(store, *request);
    detail::Run run(m_settings, m_ids, store, directory, flow, std::move(*request), m_clock());
    // A run on an existing request must load its state before it goes on; settle() closes the
    // sequence.
    run.load();
    run.run();
    run.settle();
}

void Engine::complete_task(Store& store, Directory& directory,
                           const TaskCompletion& completion) const {
    std::optional<Task> task = store.load_task(completion.task_id);
    if (!task) {
        throw Error(ErrorCode::task_not_found, "Tarefa não encontrada.");
    }
    if (task->status != TaskStatus::pending) {
        throw Error(ErrorCode::task_not_open, "A tarefa não está mais pendente.");
    }
    // Guards against completing a task from an outdated view: a caller that saw version 3 is
    // refused once the task is at version 4. Without an expected version the check is skipped.
    if (completion.expected_version && *completion.expected_version != task->version) {
        throw Error(ErrorCode::task_changed,
                    "A tarefa mudou desde que foi aberta. Recarregue e tente de novo.");
    }
    if (!may_complete(*task, completion.actor_id)) {
        throw Error(ErrorCode::not_assignee, "Esta tarefa não está atribuída a você.");
    }
    // A task can still be pending while its request is not running, so the request is checked on
    // its own.
    Request request = running_request(store, task->request_id);
    const Flow flow = flow_of(store, request);
    detail::Run run(m_settings, m_ids, store, directory, flow, std::move(request), m_clock());
    run.load();
    // The completion is applied first, and then run() carries the flow on from there.
    run.finish_task(std::move(*task), completion);
    run.run();
    run.settle();
}

void Engine::cancel_request(Store& store, Directory& directory, const std::string& request_id,
                            const std::optional<std::string>& actor_id) const {
    Request request = running_request(store, request_id);
    const Flow flow = flow_of(store, request);
    detail::Run run(m_settings, m_ids, store, directory, flow, std::move(request), m_clock());
    run.load();
    // No run() follows the cancellation: the flow must not go on, only be settled.
    run.cancel(actor_id, json::object());
    run.settle();
}

std::size_t Engine::deliver_message(Store& store, Directory& directory,
                                    const std::string& organization_id, const std::string& name,
                                    const json& correlation_value, const json& payload) const {
    // The correlation value is turned into text here, whereas a message job carries it as text in
    // its payload. The last argument names the publishing request, and a message from outside has
    // none.
    return detail::deliver_message(m_settings, m_ids, store, directory, m_clock(), organization_id,
                                   name, correlation_text(correlation_value), payload,
                                   std::nullopt);
}

JobOutcome Engine::run_handler(const Job& job) const {
    if (job.kind == "timer" || job.kind == "message") {
        // A timer's time has come, which is all it waits for; a message is delivered in the
        // transaction that takes the outcome.
        return JobOutcome::success();
    }
    JobHandler handler;
    {
        // The handler is copied under the lock and called after its release, so a slow handler
        // holds up neither registration nor other lookups.
        const std::lock_guard lock(m_handlers_mutex);
        const auto found = m_handlers.find(job.kind);
        if (found != m_handlers.end()) {
            handler = found->second;
        }
    }
    if (!handler) {
        return JobOutcome::failure("A execução de etapas do tipo “" + job.kind +
                                   "” não está disponível neste servidor.");
    }
    // An exception from a handler becomes an ordinary failure outcome, so it takes the same path
    // through finish_job as a failure the handler returns.
    try {
        return handler(job);
    } catch (const std::exception& error) {
        return JobOutcome::failure(error.what());
    }
}

// Takes one job per turn until `limit` is reached or none can be claimed, and returns how many
// were taken. `now` is fixed for the whole pass: a job that falls due meanwhile waits for a later
// pass, and the job timestamps written here show the start of the pass, not the end of the
// handler.
std::size_t Engine::run_due_jobs(const Transact& transact, db::Clock::time_point now,
                                 const std::string& claimant, std::size_t limit) const {
    const std::string now_text = db::time_text(now);
    std::size_t ran = 0;
    while (ran < limit) {
        std::optional<Job> job;
        transact([&](Store& store, Directory&) {
            // Several candidates are fetched because a claim may fail; the first one that succeeds
            // ends the search. The job is loaded after the claim, so it reflects it.
            for (const std::string& id : store.due_jobs(now_text, 8)) {
                if (store.claim_job(id, now_text, claimant)) {
                    job = store.load_job(id);
                    return;
                }
            }
        });
        if (!job) {
            break;
        }
        // Counted before the handler runs, so failed and discarded jobs use up the limit too.
        ++ran;
        // Runs between the two transactions, so a slow handler keeps none open. That is why the
        // state is read again below.
        const JobOutcome outcome = run_handler(*job);
        try {
            transact([&](Store& store, Directory& directory) {
                // The request may have moved on while the handler ran (ended, or the job was
                // cancelled); then the outcome has nowhere to go.
                std::optional<Job> current = store.load_job(job->id);
                // The claimant is compared as well as the status, since a job that is running
                // again under another claimant is not ours to finish.
                if (!current || current->status != JobStatus::running ||
                    current->claimed_by != claimant) {
                    return;
                }
                if (current->kind == "message") {
                    // Published by a request that may have ended since: the message outlives it.
                    current->status = JobStatus::done;
                    current->updated_at = now_text;
                    store.update_job(*current);
                    const json& message = current->payload;
                    // The outcome is not consulted, because run_handler answers success for each
                    // message job. Marking the job done and delivering the message share one
                    // transaction.
                    detail::deliver_message(
                        m_settings, m_ids, store, directory, now,
                        message.value("organizationId", ""), message.value("messageName", ""),
                        message.value("correlation", ""), message.value("payload", json::object()),
                        current->request_id);
                    return;
                }
                std::optional<Request> request = store.load_request(current->request_id);
                // With the request gone or ended there is no flow to carry on, so the job is
                // closed as cancelled and its outcome dropped.
                if (!request || request->status != RequestStatus::running) {
                    current->status = JobStatus::cancelled;
                    current->updated_at = now_text;
                    store.update_job(*current);
                    return;
                }
                const Flow flow = flow_of(store, *request);
                detail::Run run(m_settings, m_ids, store, directory, flow, std::move(*request),
                                now);
                run.load();
                // Success and failure both go through finish_job, which gets the outcome before
                // run() moves the flow on.
                run.finish_job(std::move(*current), outcome);
                run.run();
                run.settle();
            });
        } catch (const std::exception& error) {
            // Whatever went wrong, the job must not stay running for ever: it fails, recorded
            // where operators look.
            const std::string message = error.what();
            // The exception ended the previous transact call, so the failure is written in a new
            // one, with the job loaded afresh. An exception from this call leaves run_due_jobs and
            // is logged by Worker::loop.
            transact([&](Store& store, Directory&) {
                std::optional<Job> current = store.load_job(job->id);
                if (!current || current->status != JobStatus::running) {
                    return;
                }
                current->status = JobStatus::failed;
                current->last_error = message;
                current->updated_at = now_text;
                store.update_job(*current);
                // The failure record needs the request's organisation, so without a request only
                // the job itself is marked failed. The request's status is left as it is.
                if (std::optional<Request> request = store.load_request(current->request_id)) {
                    store.insert_failure(Failure{m_ids("fal"), request->organization_id,
                                                 request->id, current->element_id, "", "job",
                                                 message, current->attempts, now_text, false});
                }
            });
        }
    }
    return ran;
}

// The engine is held by reference and must outlive the worker. No thread runs until start() is
// called.
Worker::Worker(const Engine& engine, Transact transact, std::string claimant,
               std::chrono::milliseconds poll)
    : m_engine(engine),
      m_transact(std::move(transact)),
      m_claimant(std::move(claimant)),
      m_poll(poll) {}

// Joins the thread first, because destroying a std::thread that is still joinable ends the
// program.
Worker::~Worker() {
    stop();
}

void Worker::add_sweep(std::chrono::milliseconds period, Sweep sweep) {
    const std::lock_guard lock(m_mutex);
    // With no next time set, the sweep runs in the first round that reaches it, not one period
    // later.
    m_sweeps.push_back(Scheduled{period, std::move(sweep), std::nullopt});
}

void Worker::run_sweeps() {
    const db::Clock::time_point now = m_engine.now();
    for (Scheduled& scheduled : m_sweeps) {
        if (scheduled.next && now < *scheduled.next) {
            continue;
        }
        // Set before the sweep runs, so one that throws also waits a full period. The time counts
        // from this round: with a period of 60 s, a sweep due at 12:01:00 but reached at 12:01:02
        // is next due at 12:02:02, and missed periods are not made up.
        scheduled.next = now + scheduled.period;
        // Caught per sweep, so that one failure does not keep the later ones from running.
        try {
            scheduled.sweep(now);
        } catch (const std::exception& error) {
            std::cerr << "varnel-devserver: engine worker sweep: " << error.what() << '\n';
        }
    }
}

void Worker::start() {
    const std::lock_guard lock(m_mutex);
    // A second start() while the thread exists does nothing. After stop() has joined it, the
    // worker can be started again, which is why m_stopping is reset.
    if (m_thread.joinable()) {
        return;
    }
    m_stopping = false;
    m_thread = std::thread([this] { loop(); });
}

void Worker::stop() {
    {
        // The lock is released before the join: loop() needs the mutex to see the flag and leave,
        // so holding it here would deadlock. stop() returns only after the pass and sweeps in
        // progress have finished.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void Worker::loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Jobs and sweeps run without the mutex, so stop() can set its flag while they work.
        lock.unlock();
        try {
            // An error that escapes a pass is logged, and the thread tries again in the next
            // round.
            m_engine.run_due_jobs(m_transact, m_engine.now(), m_claimant);
        } catch (const std::exception& error) {
            std::cerr << "varnel-devserver: engine worker: " << error.what() << '\n';
        }
        run_sweeps();
        lock.lock();
        // The predicate is tested before waiting, so a stop() whose notification came while jobs
        // were running is still noticed at once, without sitting out the poll interval.
        m_wake.wait_for(lock, m_poll, [this] { return m_stopping; });
    }
}

}  // namespace engine
