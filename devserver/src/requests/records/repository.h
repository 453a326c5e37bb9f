#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the request records: a request with the names people read, and who works on it.
namespace requests::records {

struct RequestRow {
    std::string id;
    std::string number;
    std::string application_id;
    std::string application_name;
    std::string version_id;
    std::string status;
    std::optional<std::string> requester_id;
    std::optional<std::string> requester_name;
    std::string created_at;
    std::optional<std::string> completed_at;
};

// A step the request waits at for people.
struct CurrentStep {
    std::string element_id;
    std::string name;
};

// How one person takes part in a request's tasks.
struct TaskInvolvement {
    bool open = false;  // a pending task assigned to them, or unassigned with them as a candidate
    bool any = false;   // any task, in any state, they were assigned, offered or completed
};

class RequestRepository {
  public:
    explicit RequestRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<RequestRow> find(std::string_view organization_id, std::string_view id);
    // The steps of its pending tasks, each once, oldest first.
    std::vector<CurrentStep> current_steps(std::string_view request_id);
    TaskInvolvement involvement(std::string_view request_id, std::string_view user_id);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::records
