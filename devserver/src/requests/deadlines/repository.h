#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the changes people make to tasks' due dates and for the deadline problems of open
// tasks.
namespace requests::deadlines {

enum class ChangeKind { changed, recalculated };

struct DeadlineChange {
    std::string task_id;
    ChangeKind kind = ChangeKind::changed;
    std::optional<std::string> previous_due_at;
    std::optional<std::string> new_due_at;
    std::string justification;
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;  // read only
    std::string at;
};

// An open task of the organisation whose deadline has a problem.
struct IssueRow {
    std::string task_id;
    std::string step_name;
    std::string request_id;
    std::string request_number;
    std::string application_id;
    std::string application_name;
    std::string code;
    std::string message;
    bool blocking = false;
};

class DeadlineRepository {
  public:
    explicit DeadlineRepository(db::Connection& connection) : m_connection(&connection) {}

    // Numbered after the task's last one.
    void insert_change(const DeadlineChange& change);
    // Oldest first.
    std::vector<DeadlineChange> changes(std::string_view task_id);

    // Open tasks (pending or waiting for a return) of requests of the organisation with a
    // deadline issue: the blocking ones first, then oldest first; at most `limit`.
    std::vector<IssueRow> open_issues(std::string_view organization_id, std::int64_t limit);

    // Whether an opinion asked on the task still waits for its answer.
    bool has_pending_opinions(std::string_view task_id);

    // The deadline failures recorded for the task count as handled.
    void resolve_deadline_failures(std::string_view task_id);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::deadlines
