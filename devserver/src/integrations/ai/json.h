#pragma once

#include <nlohmann/json.hpp>

#include "integrations/ai/model.h"

// The answers' JSON of providers, agents and runs, and the stored JSON columns.
namespace integrations::ai {

json models_json(const std::vector<AiModel>& models);
std::vector<AiModel> models_from_json(const json& value);
// Never the key: only whether one is stored.
json provider_json(const ProviderRow& row, bool has_secret);

json inputs_json(const std::vector<AgentInput>& inputs);
std::vector<AgentInput> inputs_from_json(const json& value);
json on_failure_json(const OnFailure& on_failure);
OnFailure on_failure_from_json(const json& value);
json limits_json(const Limits& limits);
Limits limits_from_json(const json& value);

// The configuration a run used, as recorded with it.
json config_snapshot(const AgentRow& agent);
// `provider_name` none when the provider is gone.
json agent_json(const AgentRow& row, const std::optional<std::string>& provider_name);
json execution_json(const ExecutionRow& row);

}  // namespace integrations::ai
