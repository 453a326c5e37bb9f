#pragma once

#include <nlohmann/json.hpp>

#include "integrations/connectors/repository.h"
#include "integrations/connectors/service.h"

// The answers of the connector routes.
namespace integrations::connectors {

nlohmann::json connector_json(const ConnectorView& view);
// { id, name, slug }
nlohmann::json option_json(const ConnectorRow& row);
nlohmann::json secret_json(const SecretView& secret);
nlohmann::json operation_json(const OperationRow& row);
nlohmann::json execution_json(const ExecutionRow& row);

}  // namespace integrations::connectors
