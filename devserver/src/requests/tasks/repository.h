#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
};

// The open tasks of one person in one organisation: pending and assigned to them, or pending,
// unassigned and offered to them as a candidate.
struct TaskFilters {
    std::string organization_id;
    std::string user_id;
};

class TaskRepository {
  public:
    explicit TaskRepository(db::Connection& connection) : m_connection(&connection) {}

    // Newest first.
    std::vector<TaskRow> list(const TaskFilters& filters, std::int64_t limit, std::int64_t offset);
    std::int64_t count(const TaskFilters& filters);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::tasks
