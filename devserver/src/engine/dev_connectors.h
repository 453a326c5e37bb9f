#pragma once

#include <chrono>
#include <string_view>

#include "engine/engine.h"

// Connectors of the development server, run as the jobs of service and agent steps: chosen by
// the step's operationId, else its connectorId (agentId for an agent step).
//   dev.echo  answers its inputs as its result
//   dev.fail  always fails
//   dev.slow  waits `slow_delay`, then answers like dev.echo
// Any other name fails as a connector this server does not have.
namespace engine {

inline constexpr std::chrono::milliseconds k_dev_slow_delay{2000};

// Whether the name is one of the development connectors above.
bool is_dev_connector(std::string_view name);

// The name the job's step chooses its connector by ("" when none).
std::string dev_connector_of(const Job& job);

// Runs the job with the development connector its step names.
JobOutcome run_dev_connector(const Job& job,
                             std::chrono::milliseconds slow_delay = k_dev_slow_delay);

void register_dev_connectors(Engine& engine,
                             std::chrono::milliseconds slow_delay = k_dev_slow_delay);

}  // namespace engine
