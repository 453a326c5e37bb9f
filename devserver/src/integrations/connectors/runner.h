#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "integrations/connectors/repository.h"

// Runs connector operations: the one path of a test on the connectors screen and of a service
// step. It loads the connector, the operation and the environment's credential, fills the
// request, authenticates it, sends it through the server's outbound client, maps the outputs
// and records one execution, redacted with every secret of the connector.
namespace integrations::connectors {

enum class CallSource { test, request };

struct CallOrigin {
    CallSource source = CallSource::test;
    std::optional<std::string> request_id;
    std::optional<std::string> element_id;
    std::int64_t attempt = 1;
};

enum class CallStatus { success, error, uncertain };

struct CallOutcome {
    CallStatus status = CallStatus::error;
    // As recorded: every text redacted with the connector's secrets.
    ExecutionRow execution;
};

class ConnectorRunner {
  public:
    explicit ConnectorRunner(const app::Context& context) : m_context(&context) {}

    // Refusals before anything is sent are ApiErrors: not_found (404, no such operation of an
    // existing connector of the organisation), connector_inactive (409),
    // production_write_refused (409, a write tested in production), credential_missing (409,
    // an authentication type without its credential), validation_failed (422, inputs that do
    // not match the operation). Everything after that is an execution: a policy refusal, a
    // timeout, an HTTP error or outputs that do not match are status "error" with error.code.
    //
    // A write whose outcome is unknown (a timeout or a broken connection once it may have been
    // sent) is not sent again: its verification operation runs with the same inputs, and its
    // boolean output decides: true is a success, false an error, anything else "uncertain".
    CallOutcome run(const std::string& organization_id, const std::string& operation_id,
                    const std::string& environment, const nlohmann::json& inputs,
                    const CallOrigin& origin) const;

  private:
    const app::Context* m_context;
};

}  // namespace integrations::connectors
