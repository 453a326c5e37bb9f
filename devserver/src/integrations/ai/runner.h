#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/clock.h"
#include "integrations/ai/adapters.h"
#include "integrations/ai/model.h"

// One run of an agent: its limits checked before any provider call, the call in JSON mode with
// the agent's output schema, the answer checked against that schema, retries, and the routing
// of the last failure. Every call (and every refusal by a limit) is recorded as an execution.
namespace integrations::ai {

// The longest answer a run asks for; it counts against maxTokensPerRun and the period caps.
inline constexpr std::int64_t k_max_output_tokens = 1024;
inline constexpr std::int64_t k_max_retries = 10;

struct RunPorts {
    // What the agent used from `from` (inclusive) to `to` (exclusive), both time_text.
    std::function<PeriodUsage(const std::string& agent_id, const std::string& from,
                              const std::string& to)>
        usage;
    std::function<void(const ExecutionRow&)> record;
    db::TimeSource clock;
    std::function<std::string()> new_id;
};

struct RunRequest {
    AgentRow agent;
    std::optional<ProviderRow> provider;  // none when it is gone
    std::optional<std::string> api_key;   // none when the provider has no stored key
    json input = json::object();
    std::optional<std::string> request_id;
    std::optional<std::string> request_number;
};

struct RunOutcome {
    RunStatus status = RunStatus::error;  // of the last attempt
    json output = json::object();         // the validated answer, on success
    std::string error;
    FailureRouting routing = FailureRouting::fail;  // where a failure goes
    std::int64_t attempts = 0;                      // provider calls made
    std::vector<std::string> execution_ids;

    bool succeeded() const { return status == RunStatus::success; }
};

// The start of the UTC day that holds `at`, and of the next one.
std::pair<db::Clock::time_point, db::Clock::time_point> utc_day_of(db::Clock::time_point at);

// Tokens the call would send, by count_tokens: the instructions, the input's JSON text and the
// schema's.
std::int64_t estimated_input_tokens(const AgentRow& agent, const json& input);

// `adapter` none when the provider's supplier has none.
RunOutcome run_agent(const Adapter* adapter, const RunRequest& request, const RunPorts& ports);

}  // namespace integrations::ai
