#pragma once

#include <nlohmann/json.hpp>

#include "modelling/flows/repository.h"

namespace modelling::flows {

// { revision, elements, connections, updatedAt? }: the lists are empty when the document lacks
// them, and updatedAt is left out until the flow was saved.
nlohmann::json flow_json(const FlowRow& flow);

// The kinds the editor can place, with their category and the configuration keys each one reads.
const nlohmann::json& element_types_json();

}  // namespace modelling::flows
