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
    std::string title;
    std::optional<std::string> code;
    std::optional<std::string> assignee_id;
    std::optional<std::string> assignee_name;
    std::string status;
    std::optional<std::string> due_at;
    std::string created_at;
};

// The tasks of one organisation assigned to one person.
struct TaskFilters {
    std::string organization_id;
    std::string assignee_id;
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
