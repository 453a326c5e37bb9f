/*
 * Runs one service-task job and reports whatever happens as a JobOutcome. Jobs for development
 * connectors are diverted first. For the rest, the operation id, organization id and inputs are
 * read from the payload and handed to ConnectorRunner, and the call's status, or the ApiError it
 * throws, decides the kind of outcome. The registered handler keeps a reference to the context, so
 * the context has to outlive the engine's use of it.
 */
#include "integrations/connectors/service_steps.h"

#include <string>

#include "engine/dev_connectors.h"
#include "http/errors.h"
#include "integrations/connectors/runner.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;

// A missing key, a non-string value and a non-object container all give "", so callers test for
// emptiness alone.
std::string text_of(const json& object, const char* key) {
    const json value = object.is_object() ? object.value(key, json(nullptr)) : json(nullptr);
    return value.is_string() ? value.get<std::string>() : std::string{};
}

}  // namespace

engine::JobOutcome run_service_step(const engine::Job& job, const app::Context& context) {
    using engine::FailureRoute;
    using engine::JobOutcome;
    if (engine::is_dev_connector(engine::dev_connector_of(job))) {
        return engine::run_dev_connector(job);
    }
    const json config = job.payload.value("config", json::object());
    const std::string operation_id = text_of(config, "operationId");
    const std::string organization_id = text_of(job.payload, "organizationId");
    if (operation_id.empty()) {
        return JobOutcome::failure("A tarefa de serviço não indica a operação do conector.",
                                   FailureRoute::step, false);
    }
    // A missing or non-object value runs as a call without inputs instead of failing here.
    json inputs = job.payload.value("inputs", json::object());
    if (!inputs.is_object()) {
        inputs = json::object();
    }
    // The attempt number starts at 1: a job with 0 attempts is reported as 1, while 3 stays 3.
    CallOrigin origin{CallSource::request, job.request_id, job.element_id,
                      job.attempts > 0 ? job.attempts : 1};
    try {
        const CallOutcome outcome = ConnectorRunner(context).run(organization_id, operation_id,
                                                                 "production", inputs, origin);
        const ExecutionRow& execution = outcome.execution;
        const std::string message = execution.error.is_object()
                                        ? execution.error.value("message", std::string{})
                                        : std::string{};
        switch (outcome.status) {
            case CallStatus::success:
                return JobOutcome::success(execution.output.is_object()
                                               ? execution.output
                                               : json{{"result", execution.output}});
            case CallStatus::uncertain:
                // Running it again could apply the write twice: a person decides.
                return JobOutcome::failure("“" + execution.operation_name + "”: " + message,
                                           FailureRoute::step, false);
            // Leaves the switch for the failure below, which names no route or flag and so takes
            // the defaults of failure().
            case CallStatus::error:
                break;
        }
        return JobOutcome::failure("“" + execution.operation_name + "”: " + message);
    } catch (const http::ApiError& refused) {
        // The refusal's own text is replaced here by one that names the operation id from the
        // step.
        if (refused.status() == 404) {
            return JobOutcome::failure("A operação “" + operation_id +
                                           "” não existe entre os conectores desta organização.",
                                       FailureRoute::step, false);
        }
        std::string message = refused.message();
        // Field messages are appended to the one line of text the outcome carries: {"inputs.x":
        // "Informe esta entrada."} adds " inputs.x: Informe esta entrada.". A problem that is not
        // a string is added as its JSON.
        if (refused.fields().is_object()) {
            for (const auto& [field, problem] : refused.fields().items()) {
                message += " " + field + ": " +
                           (problem.is_string() ? problem.get<std::string>() : problem.dump());
            }
        }
        return JobOutcome::failure(message, FailureRoute::step, false);
    }
}

void register_service_steps(engine::Engine& engine, const app::Context& context) {
    engine.register_handler("serviceTask", [&context](const engine::Job& job) {
        return run_service_step(job, context);
    });
}

}  // namespace integrations::connectors
