#include "requests/tasks/json.h"

namespace requests::tasks {

using nlohmann::json;

json tasks_json(const std::vector<TaskRow>& rows) {
    json list = json::array();
    for (const TaskRow& row : rows) {
        json task{{"id", row.id}, {"title", row.title}, {"status", row.status}};
        if (row.code) {
            task["code"] = *row.code;
        }
        if (row.assignee_name) {
            task["assignee"] = *row.assignee_name;
        }
        if (row.due_at) {
            task["dueAt"] = *row.due_at;
        }
        list.push_back(std::move(task));
    }
    return list;
}

}  // namespace requests::tasks
