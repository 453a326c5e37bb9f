/*
 * Builds the JSON that the assignment routes send for opinions and moved tasks. The list functions
 * call the single-item ones, so an item looks the same alone and in a list.
 */
#include "requests/assignment/json.h"

namespace requests::assignment {

using nlohmann::json;

namespace {

// A missing person becomes null; the key stays in the object, so clients can rely on it being
// there.
json person_json(const std::optional<PersonRef>& person) {
    return person ? json{{"id", person->id}, {"name", person->name}} : json();
}

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json();
}

}  // namespace

// The row's organization_id is left out of the reply on purpose of the shape documented in the
// header.
json opinion_json(const OpinionRow& opinion) {
    return json{{"id", opinion.id},
                {"taskId", opinion.task_id},
                {"question", opinion.question},
                {"answer", optional_text(opinion.answer)},
                {"status", opinion.status},
                {"requestedBy", person_json(opinion.requested_by)},
                {"requestedTo", person_json(opinion.requested_to)},
                {"requestedAt", opinion.requested_at},
                {"answeredAt", optional_text(opinion.answered_at)},
                {"requestId", opinion.request_id},
                {"requestNumber", opinion.request_number},
                {"stepName", opinion.step_name}};
}

json opinions_json(const std::vector<OpinionRow>& opinions) {
    json list = json::array();
    for (const OpinionRow& opinion : opinions) {
        list.push_back(opinion_json(opinion));
    }
    return list;
}

// "shared" is derived from the missing assignee: no assignee gives "assignee": null and "shared":
// true.
json moved_task_json(const MovedTask& task) {
    return json{{"id", task.id},
                {"version", task.version},
                {"assignee", person_json(task.assignee)},
                {"shared", !task.assignee.has_value()},
                {"candidates", task.candidates}};
}

// The count is taken from the same vector as the list; no tasks give count 0 and an empty array.
json redistribution_json(const std::vector<MovedTask>& tasks) {
    json list = json::array();
    for (const MovedTask& task : tasks) {
        list.push_back(moved_task_json(task));
    }
    return json{{"count", tasks.size()}, {"tasks", std::move(list)}};
}

}  // namespace requests::assignment
