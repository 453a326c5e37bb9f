/*
 * Handles a flow's agent jobs: the registered handler receives the engine's job, sends it to a
 * development connector or to the agent runner, and turns the runner's outcome into the engine's
 * success or failure. Registration builds one AgentRunService and the handler keeps its own copy.
 * The failures built here tell the engine not to run the job again.
 */
#include "integrations/ai/agent_steps.h"

#include <string>

#include "engine/dev_connectors.h"

namespace integrations::ai {
namespace {

engine::FailureRoute route_of(FailureRouting routing) {
    switch (routing) {
        case FailureRouting::error_path:
            return engine::FailureRoute::error_path;
        case FailureRouting::human_review:
            return engine::FailureRoute::review;
        // Leaves the switch for the return below, which also covers a value outside the
        // enumerators, so the function returns on every path.
        case FailureRouting::fail:
            break;
    }
    return engine::FailureRoute::fail;
}

std::optional<std::string> text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // A value that is not a string is given as its JSON text, so a request number sent as 42
    // becomes "42".
    return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

engine::JobOutcome run_agent_step(const AgentRunService& runs, const engine::Job& job) {
    const std::string name = engine::dev_connector_of(job);
    if (engine::is_dev_connector(name)) {
        return engine::run_dev_connector(job);
    }
    if (name.empty()) {
        return engine::JobOutcome::failure("A etapa não informa o agente.",
                                           engine::FailureRoute::step, false);
    }
    const json inputs = job.payload.value("inputs", json::object());
    const std::optional<RunOutcome> outcome = runs.run(
        AgentRunService::Call{job.payload.value("organizationId", std::string{}), name,
                              inputs.is_object() ? inputs : json::object(),
                              job.request_id.empty() ? std::nullopt : std::optional{job.request_id},
                              text_member(job.payload, "requestNumber")});
    if (!outcome) {
        return engine::JobOutcome::failure(
            "O agente “" + name + "” não existe ou está inativo na organização.",
            engine::FailureRoute::step, false);
    }
    if (outcome->succeeded()) {
        return engine::JobOutcome::success(outcome->output);
    }
    // The runner made its own attempts: the engine does not run the job again.
    return engine::JobOutcome::failure(outcome->error, route_of(outcome->routing), false);
}

void register_agent_steps(engine::Engine& engine, const app::Context& context) {
    // The lambda holds outbound by reference and the sandbox origin by value, so the client must
    // outlive the registered handler.
    const AgentRunService runs(Services{
        context.database, context.clock, context.vault,
        [&outbound = context.outbound, sandbox = context.sandbox_origin](
            std::string_view supplier) { return adapter_for(supplier, outbound, sandbox); }});
    engine.register_handler("agent",
                            [runs](const engine::Job& job) { return run_agent_step(runs, job); });
}

}  // namespace integrations::ai
