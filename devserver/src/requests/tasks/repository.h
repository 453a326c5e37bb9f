#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the tasks people work on.
namespace requests::tasks {

struct TaskRow {
    std::string id;
    std::string title;  // the step's name
    std::string status;
    std::optional<std::string> due_at;
    std::int64_t version = 1;
    std::optional<std::string> assignee_id;
    std::optional<std::string> assignee_name;
    // Empty for a task that belongs to no request.
    std::optional<std::string> request_id;
    std::optional<std::string> request_number;
    std::optional<std::string> application_id;
    std::optional<std::string> application_name;
    std::string created_at;
    bool shared = false;  // offered to candidates, whether one of them took it since or not
    bool deadline_paused = false;  // its deadline waits for an opinion
};

// One task with what its screen and its actions need beside the summary.
struct TaskRecord {
    TaskRow row;
    std::optional<std::string> version_id;  // the request's
    std::optional<std::string> element_id;  // the step
    std::optional<std::string> completed_by;
    std::optional<std::string> completed_by_name;
    std::optional<std::string> completed_at;
    std::optional<std::string> result_json;
    // Whether the person the record was read for is among the candidates of the task.
    bool candidate = false;
};

// The open tasks of one person in one organisation: pending and assigned to them, or pending,
// unassigned and offered to them as a candidate.
struct TaskFilters {
    std::string organization_id;
    std::string user_id;
};

// The last change of a checklist item.
struct ChecklistTick {
    std::string item_id;
    bool checked = false;
    std::optional<std::string> changed_by;
    std::optional<std::string> changed_by_name;
    std::string changed_at;
};

// The action that completed a task.
struct DecisionRow {
    std::string task_id;
    std::string action_id;
    std::string action_type;
    std::string label;
    std::string result_json = "null";
    std::string justification;
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;  // read only
    std::optional<std::string> signature_evidence_id;
    std::string at;
};

class TaskRepository {
  public:
    explicit TaskRepository(db::Connection& connection) : m_connection(&connection) {}

    // Newest first.
    std::vector<TaskRow> list(const TaskFilters& filters, std::int64_t limit, std::int64_t offset);
    std::int64_t count(const TaskFilters& filters);

    // The task of the organisation, read for one person.
    std::optional<TaskRecord> find(std::string_view organization_id, std::string_view id,
                                   std::string_view user_id);

    std::vector<ChecklistTick> ticks(std::string_view task_id);
    void set_tick(std::string_view task_id, std::string_view item_id, bool checked,
                  std::string_view user_id, std::string_view at);
    // A change of the task outside the engine: its version goes up, so that an action based on
    // what it was before is refused.
    void raise_version(std::string_view task_id, std::string_view at);

    // Each action taken on the task is kept, the latest last.
    void insert_decision(const DecisionRow& decision);
    std::optional<DecisionRow> decision(std::string_view task_id);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::tasks
