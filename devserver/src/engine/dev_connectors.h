#pragma once

#include <chrono>

#include "engine/engine.h"

// Connectors of the development server, run as the jobs of service and agent steps: chosen by
// the step's operationId, else its connectorId (agentId for an agent step).
//   dev.echo  answers its inputs as its result
//   dev.fail  always fails
//   dev.slow  waits `slow_delay`, then answers like dev.echo
// Any other name fails as a connector this server does not have.
namespace engine {

void register_dev_connectors(Engine& engine,
                             std::chrono::milliseconds slow_delay = std::chrono::seconds{2});

}  // namespace engine
