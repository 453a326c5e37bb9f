#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The records of the organisations' AI providers, agents and their runs.
namespace integrations::ai {

using nlohmann::json;

inline constexpr std::string_view k_provider_secret_kind = "ai_provider";

struct AiModel {
    std::string id;
    std::string label;
    bool enabled = true;
    double input_price_per_1k = 0;
    double output_price_per_1k = 0;
};

struct ProviderRow {
    std::string id;
    std::string organization_id;
    std::string supplier;  // "openai" or "anthropic"
    std::string name;
    std::vector<AiModel> models;
    bool active = true;
    std::string created_at;
    std::string updated_at;

    const AiModel* model(std::string_view model_id) const;
    const AiModel* first_enabled() const;
};

// What a failed run leads to in the flow.
enum class FailureRouting { fail, error_path, human_review };

std::string_view routing_name(FailureRouting routing);
// Any other value reads as fail.
FailureRouting parse_routing(std::string_view name);

struct AgentInput {
    std::string name;
    std::string type = "text";  // text, number, boolean, json
    std::string from = "request";
};

struct OnFailure {
    std::int64_t retries = 0;
    FailureRouting then = FailureRouting::fail;
};

// 0 switches a cap off. The period is the server's UTC day.
struct Limits {
    std::int64_t max_tokens_per_run = 0;
    std::int64_t period_tokens = 0;
    double period_cost = 0;
    FailureRouting on_exceed = FailureRouting::fail;
};

struct AgentRow {
    std::string id;
    std::string organization_id;
    std::string slug;
    std::string name;
    std::string instructions;
    std::string provider_id;
    std::string model;
    std::vector<AgentInput> inputs;
    std::optional<json> output_schema;
    OnFailure on_failure;
    Limits limits;
    bool active = true;
    std::int64_t revision = 1;
    std::string created_at;
    std::string updated_at;
};

enum class RunStatus { success, error, invalid, limit_exceeded };

std::string_view status_name(RunStatus status);
std::optional<RunStatus> parse_status(std::string_view name);

struct RunUsage {
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost = 0;
    bool estimated = true;
};

struct ExecutionRow {
    std::string id;
    std::string organization_id;
    std::string agent_id;
    std::string agent_name;
    std::int64_t agent_revision = 0;
    json config_snapshot = json::object();
    json input = json::object();
    std::optional<json> output;
    bool valid = false;
    RunUsage usage;
    RunStatus status = RunStatus::error;
    std::optional<std::string> error;
    std::optional<std::string> limit;  // the cap that stopped the run
    std::optional<std::string> request_id;
    std::optional<std::string> request_number;
    std::optional<std::string> task_id;
    std::string at;
};

// Tokens and cost recorded for an agent over a period.
struct PeriodUsage {
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost = 0;
};

// The estimated cost of a call: tokens / 1000 × the model's prices.
double cost_of(const AiModel& model, std::int64_t input_tokens, std::int64_t output_tokens);

}  // namespace integrations::ai
