#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/database.h"
#include "engine/engine.h"
#include "http/paging.h"
#include "requests/deadlines/repository.h"
#include "requests/tasks/repository.h"
#include "requests/tasks/signature_check.h"
#include "requests/tasks/step.h"

// The tasks people work on: their lists, the task as its screen shows it, its checklist and the
// actions that complete it.
namespace requests::tasks {

std::vector<TaskRow> list_tasks(db::Connection& connection, const TaskFilters& filters,
                                const http::PageWindow& window);
std::int64_t count_tasks(db::Connection& connection, const TaskFilters& filters);

// Who calls, in which organisation (the session's).
struct Caller {
    const auth::Principal& principal;
    std::string organization_id;

    const std::string& user_id() const { return principal.user.id; }
};

// A checklist item of the step with its last tick, if any.
struct ChecklistEntry {
    StepChecklistItem item;
    std::optional<ChecklistTick> tick;

    bool checked() const { return tick && tick->checked; }
};

struct TaskDetail {
    TaskRecord task;
    nlohmann::json definition = nlohmann::json::object();  // the request version's form
    nlohmann::json data = nlohmann::json::object();        // only the fields the step shows
    nlohmann::json states = nlohmann::json::object();      // field id → state at the step
    std::vector<StepAction> actions;
    std::vector<ChecklistEntry> checklist;
    std::optional<DecisionRow> decision;
    nlohmann::json opinions = nlohmann::json::array();  // the opinions asked on the task
    engine::TaskDeadline deadline;  // how its due date was counted; empty origin without one
    std::string calendar_name;      // of deadline.calendar_id, as the calendar is named now
    std::vector<deadlines::DeadlineChange> deadline_history;
};

struct ActionCall {
    std::string action_id;
    nlohmann::json data = nlohmann::json::object();
    std::string justification;
    std::int64_t version = 0;     // the task's version the action was based on
    std::string signature_token;  // "" when none was sent
};

struct ActionTaken {
    TaskRecord task;  // as the action left it
    DecisionRow decision;
};

struct TickResult {
    ChecklistEntry entry;
    std::int64_t task_version = 0;
};

class TaskService {
  public:
    // Without signatures, an action that requires a signature is refused.
    TaskService(db::Database& database, const engine::Engine& engine,
                const SignatureCheck* signatures)
        : m_database(&database), m_engine(&engine), m_signatures(signatures) {}

    // Read by the people who may act on it or took part in it (the assignee, its candidates,
    // whoever completed it), and by those who monitor or administer its application; others get
    // 403, a task of another organisation 404.
    TaskDetail detail(const Caller& caller, std::string_view task_id) const;

    // Checks, in this order: 404; 403 for someone who cannot act on it; 409
    // task_already_completed (naming who completed it) and 409 task_not_pending; 409
    // task_changed when the version is not the task's; 400 for an action the step does not
    // have; 400 justification_required; 409 checklist_pending; 403 field_protected; 400
    // validation (the form at the step and the action's field rules); the signature. Then, in
    // one transaction, merges the data into the request's, recomputes the totals, completes the
    // task through the engine and records the decision.
    ActionTaken act(const Caller& caller, std::string_view task_id, const ActionCall& call) const;

    // Ticks or unticks an item of an open task, by someone who may act on it. A change raises the
    // task's version, so that an action sent from the checklist as it was is refused.
    TickResult tick(const Caller& caller, std::string_view task_id, std::string_view item_id,
                    bool checked) const;

  private:
    db::Database* m_database;
    const engine::Engine* m_engine;
    const SignatureCheck* m_signatures;
};

}  // namespace requests::tasks
