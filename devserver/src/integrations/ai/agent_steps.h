#pragma once

#include "app/context.h"
#include "engine/engine.h"
#include "integrations/ai/service.h"

// The jobs of the flows' agent steps.
namespace integrations::ai {

// The outcome of an agent step's job: the agent named by the step's `agentId` run with the job's
// inputs, its validated answer as the result. A step that names a development connector
// (dev.echo, dev.fail, dev.slow) runs that connector instead.
engine::JobOutcome run_agent_step(const AgentRunService& runs, const engine::Job& job);

// Registers run_agent_step as the handler of "agent" jobs.
void register_agent_steps(engine::Engine& engine, const app::Context& context);

}  // namespace integrations::ai
