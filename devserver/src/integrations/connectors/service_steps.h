#pragma once

#include "app/context.h"
#include "engine/engine.h"

namespace integrations::connectors {

// The handler of "serviceTask" jobs: a step whose operationId names one of the organisation's
// connector operations runs it in production with the job's inputs, and its output object is
// the job's result (any other value as { "result": value }). Steps that name a development
// connector (dev.echo, dev.fail, dev.slow) still run it. The context outlives the engine's
// worker.
void register_service_steps(engine::Engine& engine, const app::Context& context);

// The job's outcome for one run of a service step, as the handler reports it.
engine::JobOutcome run_service_step(const engine::Job& job, const app::Context& context);

}  // namespace integrations::connectors
