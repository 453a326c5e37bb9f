#include "requests/tasks/json.h"

namespace requests::tasks {

using nlohmann::json;

namespace {

json pair_or_null(const std::optional<std::string>& id, const std::optional<std::string>& second,
                  const char* second_key) {
    if (!id) {
        return nullptr;
    }
    return json{{"id", *id}, {second_key, second.value_or("")}};
}

}  // namespace

json tasks_json(const std::vector<TaskRow>& rows) {
    json list = json::array();
    for (const TaskRow& row : rows) {
        json task{{"id", row.id},
                  {"request", pair_or_null(row.request_id, row.request_number, "number")},
                  {"app", pair_or_null(row.application_id, row.application_name, "name")},
                  {"stepName", row.title},
                  {"dueAt", row.due_at ? json(*row.due_at) : json()},
                  {"status", row.status},
                  {"deadlineStatus", nullptr},
                  {"assignee", pair_or_null(row.assignee_id, row.assignee_name, "name")},
                  // Offered to its candidates and not taken yet.
                  {"shared", !row.assignee_id.has_value()},
                  {"version", row.version},
                  {"title", row.title}};
        if (row.request_number) {
            task["code"] = *row.request_number;
        }
        list.push_back(std::move(task));
    }
    return list;
}

}  // namespace requests::tasks
