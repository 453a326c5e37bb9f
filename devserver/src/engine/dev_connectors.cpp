/*
 * Picks a development connector by the name in a job's config and runs it. The handler that
 * register_dev_connectors hands to the engine leads into run_dev_connector, which gets the name
 * from dev_connector_of; no state is kept between jobs.
 */
#include "engine/dev_connectors.h"

#include <string>
#include <thread>

#include "engine/step_config.h"

namespace engine {

bool is_dev_connector(std::string_view name) {
    return name == "dev.echo" || name == "dev.fail" || name == "dev.slow";
}

std::string dev_connector_of(const Job& job) {
    // A payload without config counts as an empty object, so the job ends up nameless and fails as
    // an unknown connector.
    const json config = job.payload.value("config", json::object());
    // The order decides: with operationId blank and connectorId "dev.slow", the job runs dev.slow
    // and agentId is not looked at.
    for (const char* key : {"operationId", "connectorId", "agentId"}) {
        std::string name = trimmed_text(config, key);
        if (!name.empty()) {
            return name;
        }
    }
    return {};
}

JobOutcome run_dev_connector(const Job& job, std::chrono::milliseconds slow_delay) {
    const std::string name = dev_connector_of(job);
    const json inputs = job.payload.value("inputs", json::object());
    if (name == "dev.echo") {
        return JobOutcome::success(inputs);
    }
    if (name == "dev.slow") {
        // Blocks the thread that runs the handler.
        std::this_thread::sleep_for(slow_delay);
        return JobOutcome::success(inputs);
    }
    if (name == "dev.fail") {
        return JobOutcome::failure("O conector de desenvolvimento dev.fail sempre falha.");
    }
    return JobOutcome::failure("O conector “" + name +
                               "” não existe neste servidor de desenvolvimento.");
}

void register_dev_connectors(Engine& engine, std::chrono::milliseconds slow_delay) {
    // slow_delay is captured by value because the handler outlives this call.
    const JobHandler handler = [slow_delay](const Job& job) {
        return run_dev_connector(job, slow_delay);
    };
    engine.register_handler("serviceTask", handler);
    engine.register_handler("agent", handler);
}

}  // namespace engine
