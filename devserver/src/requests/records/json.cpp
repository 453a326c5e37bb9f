/*
 * Turns the start form and the request summary into the JSON objects the routes send back.
 */
#include "requests/records/json.h"

namespace requests::records {

using nlohmann::json;

json start_form_json(const StartForm& form) {
    return json{{"versionId", form.version_id},
                {"stepId", form.step_id},
                {"definition", form.definition},
                {"rules", form.rules}};
}

json request_summary_json(const RequestSummary& summary) {
    const RequestRow& request = summary.request;
    // Made an array explicitly, so a request with no pending step gives [] and not null.
    json steps = json::array();
    for (const CurrentStep& step : summary.current_steps) {
        steps.push_back(json{{"elementId", step.element_id}, {"name", step.name}});
    }
    // Stays null when the request has no requester. A requester whose name was not found still
    // gets an object, with an empty name.
    json requester = nullptr;
    if (request.requester_id) {
        requester =
            json{{"id", *request.requester_id}, {"name", request.requester_name.value_or("")}};
    }
    // Every key is present whatever the state of the request: closedAt is null until there is a
    // completion time, so readers test its value, not its presence.
    return json{{"id", request.id},
                {"number", request.number},
                {"app", {{"id", request.application_id}, {"name", request.application_name}}},
                {"status", request.status},
                {"requester", requester},
                {"openedAt", request.created_at},
                {"closedAt", request.completed_at ? json(*request.completed_at) : json()},
                {"currentSteps", steps}};
}

}  // namespace requests::records
