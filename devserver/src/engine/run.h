#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "db/clock.h"
#include "engine/engine.h"
#include "engine/flow.h"

// One pass of the engine over one request: the request, its live tokens and join arrivals held
// while the pass runs, every change written through to the store as it happens.
namespace engine::detail {

// "REEMBOLSO-2025-000042": the code, the year the request was opened and its number within the
// organisation and year.
std::string tracking_number(std::string_view code, int year, std::int64_t number);
int year_of(db::Clock::time_point time);

// How many subprocess calls deep a request may run.
inline constexpr std::int64_t k_most_call_depth = 10;

// Gives a message to every token of the organisation's running requests that waits for it, each
// in a pass of its own; when none waits it is kept for 24 hours. Returns how many tokens took it.
std::size_t deliver_message(const Settings& settings, const IdSource& ids, Store& store,
                            Directory& directory, db::Clock::time_point now,
                            const std::string& organization_id, const std::string& name,
                            const std::string& correlation, const json& payload,
                            const std::optional<std::string>& source_request_id);

class Run {
  public:
    Run(const Settings& settings, const IdSource& ids, Store& store, Directory& directory,
        const Flow& flow, Request request, db::Clock::time_point now);

    // Stores the new request with its opening event and a token on the start element.
    void open(const FlowElement& start);
    // Reads the request's live tokens and join arrivals.
    void load();

    const Request& request() const { return m_request; }
    // The live token with the id, or null.
    Token* live_token(const std::string& token_id);

    // Records a task's completion; when its step has no open task left the token goes on (or
    // back to completion.return_to_element_id).
    void finish_task(Task task, const TaskCompletion& completion);
    // Applies a claimed job's outcome to the token waiting on it.
    void finish_job(Job job, const JobOutcome& outcome);
    // Gives a message to the token, which waits for it; false when it no longer does.
    bool deliver(const std::string& token_id, const json& payload, const std::string& message_id);
    // Ends the request as cancelled: tokens ended, open tasks and jobs cancelled.
    void cancel(const std::optional<std::string>& actor, json payload);

    // Runs active tokens until each waits or ends, fires inclusive joins that nothing else can
    // reach any more, and completes the request when no token is left.
    void run();
    // Carries what this pass did over to the other requests it concerns, each in a pass of its
    // own: a parent waiting for this request when it ended, children of a request that ended.
    // Call it once run() has returned; the pass is over then.
    void settle();

  private:
    struct Followup {
        enum class Kind { resume_parent, cancel_child } kind;
        std::string request_id;
        std::string token_id;  // resume_parent: the parent's token
    };

    enum class Choice { first, every_true, all };
    enum class RetriesSpent { no, yes };
    enum class Resolved { no, yes };

    // Tokens.
    Token& create_token(const std::string& element_id, const std::string& via,
                        const std::string& from);
    void move(Token& token, const std::string& target, const std::string& via);
    void wait(Token& token, WaitKind kind, const std::string& ref);
    void end(Token& token, const char* reason);
    void route(Token& token, const std::vector<const FlowConnection*>& paths);

    // Elements.
    void execute(Token& token);
    void leave(Token& token, const FlowElement& element);
    void split(Token& token, const FlowElement& element, Choice choice);
    std::optional<std::vector<const FlowConnection*>> choose(const FlowElement& element,
                                                             Choice choice);
    void arrive_at_join(Token& token, const FlowElement& element);
    void fire_parallel_join(const FlowElement& element);
    bool fire_inclusive_joins();
    void fire_join(const FlowElement& element, const std::vector<JoinArrival>& consumed,
                   Choice choice);
    bool only_joins_left() const;

    void run_script(Token& token, const FlowElement& element);
    void run_business_rule(Token& token, const FlowElement& element);
    void create_tasks(Token& token, const FlowElement& element);
    std::vector<std::string> rule_assignees(const json& config);
    void queue_job(Token& token, const FlowElement& element);
    void start_timer(Token& token, const FlowElement& element);
    std::string add_job(const Token& token, const FlowElement& element, Job job,
                        db::Clock::time_point run_at);
    void end_process(Token& token, const FlowElement& element);
    void cancel_task(Task task);
    bool resume_returned(Token& token);
    void catch_message(Token& token, const FlowElement& element);
    void receive_message(Token& token, const FlowElement& element, const json& payload,
                         const std::string& message_id);
    void publish_message(Token& token, const FlowElement& element);
    void start_child(Token& token, const FlowElement& element);
    void resume_from_child(Token& token, const FlowElement& element, const Request& child);
    void child_problem(Token& token, const FlowElement& element, const std::string& option,
                       const std::string& message);

    // Data.
    json scope_of(const FlowElement& element) const;
    void set_field(const std::string& field, json value);
    void write_outputs(const json& config, const json& outputs, const json& result);
    void commit_data(const FlowElement& element);

    // Failures and the request's end.
    void step_failed(Token& token, const FlowElement& element, const std::string& kind,
                     const std::string& message, std::int64_t attempts, RetriesSpent spent);
    std::string record_failure(const std::string& element_id, const std::string& kind,
                               const std::string& message, Resolved resolved,
                               const std::string& task_id = {}, std::int64_t attempts = 0);
    void fail_request(const std::string& element_id, const std::string& kind,
                      const std::string& message, std::int64_t attempts = 0);
    void close_everything_but(const Token* kept, const char* reason);
    void finish_request(RequestStatus status, const char* event_type, const std::string& element_id,
                        json payload, const std::optional<std::string>& actor = std::nullopt);

    void event(const std::string& type, const std::string& element_id, json payload,
               const std::string& task_id = {},
               const std::optional<std::string>& actor = std::nullopt);

    const Settings& m_settings;
    const IdSource& m_ids;
    Store& m_store;
    Directory& m_directory;
    const Flow& m_flow;
    Request m_request;
    db::Clock::time_point m_now;
    std::string m_now_text;

    std::deque<Token> m_tokens;  // a deque, so that references stay valid as tokens are added
    std::deque<Token*> m_queue;  // active tokens, in the order they run
    std::vector<JoinArrival> m_arrivals;
    std::vector<std::string> m_changed_fields;
    std::vector<Followup> m_followups;
    int m_moves = 0;
};

}  // namespace engine::detail
