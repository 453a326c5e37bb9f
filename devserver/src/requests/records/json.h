#pragma once

#include <nlohmann/json.hpp>

#include "requests/records/service.h"

namespace requests::records {

// { versionId, stepId, definition, rules }
nlohmann::json start_form_json(const StartForm& form);
// { id, number, app{id,name}, status, requester{id,name}, openedAt, closedAt,
//   currentSteps[{elementId,name}] }
nlohmann::json request_summary_json(const RequestSummary& summary);

}  // namespace requests::records
