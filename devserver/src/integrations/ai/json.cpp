/*
 * Converts models, agent inputs, failure rules and limits to JSON and back, and builds the JSON of
 * providers, agents and runs. The readers are lenient: a missing or wrongly typed member becomes a
 * default instead of an error, so range and content checks have to happen elsewhere. Writers and
 * readers share key names, so a key renamed on one side silently reads as its default on the
 * other. The agent and snapshot builders reuse the smaller writers, which keeps those nested
 * shapes the same in both.
 */
#include "integrations/ai/json.h"

#include <cmath>

namespace integrations::ai {
namespace {

// The type check comes first because get<double>() throws on text, null or an object; those give
// 0. The readers pass a null for a missing key, so absence ends up as 0 too.
double finite_number(const json& value) {
    if (!value.is_number()) {
        return 0;
    }
    const double number = value.get<double>();
    return std::isfinite(number) ? number : 0;
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t whole_number(const json& value) {
    return static_cast<std::int64_t>(std::trunc(finite_number(value)));
}

// The fallback covers a member of the wrong type as well as a missing one, so {"type": 5} read
// with the fallback "text" gives "text".
std::string text_of(const json& object, const char* key, std::string fallback = {}) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>()
                                                       : std::move(fallback);
}

}  // namespace

json models_json(const std::vector<AiModel>& models) {
    json list = json::array();
    for (const AiModel& model : models) {
        list.push_back({{"id", model.id},
                        {"label", model.label},
                        {"enabled", model.enabled},
                        {"inputPricePer1k", model.input_price_per_1k},
                        {"outputPricePer1k", model.output_price_per_1k}});
    }
    return list;
}

std::vector<AiModel> models_from_json(const json& value) {
    std::vector<AiModel> models;
    // A value that is not an array is replaced by an empty one, giving no models. The conditional
    // yields a temporary, which the range-for keeps alive for the whole loop.
    for (const json& item : value.is_array() ? value : json::array()) {
        // Must precede the reads below, since value() throws when called on anything but an
        // object.
        if (!item.is_object()) {
            continue;
        }
        models.push_back(AiModel{text_of(item, "id"), text_of(item, "label"),
                                 item.value("enabled", json()) == true,
                                 finite_number(item.value("inputPricePer1k", json())),
                                 finite_number(item.value("outputPricePer1k", json()))});
    }
    return models;
}

json provider_json(const ProviderRow& row, bool has_secret) {
    return {{"id", row.id},
            {"provider", row.supplier},
            {"name", row.name},
            {"hasSecret", has_secret},
            {"models", models_json(row.models)},
            {"active", row.active},
            {"createdAt", row.created_at},
            {"updatedAt", row.updated_at}};
}

json inputs_json(const std::vector<AgentInput>& inputs) {
    json list = json::array();
    for (const AgentInput& input : inputs) {
        list.push_back({{"name", input.name}, {"type", input.type}, {"from", input.from}});
    }
    return list;
}

std::vector<AgentInput> inputs_from_json(const json& value) {
    std::vector<AgentInput> inputs;
    for (const json& item : value.is_array() ? value : json::array()) {
        if (item.is_object()) {
            // Entries that are not objects are skipped, but an object without a name is kept with
            // an empty one. {"name": "total"} becomes an input of type "text" taken from
            // "request".
            inputs.push_back(AgentInput{text_of(item, "name"), text_of(item, "type", "text"),
                                        text_of(item, "from", "request")});
        }
    }
    return inputs;
}

json on_failure_json(const OnFailure& on_failure) {
    return {{"retries", on_failure.retries}, {"then", routing_name(on_failure.then)}};
}

OnFailure on_failure_from_json(const json& value) {
    // A non-object yields the struct's own defaults, whereas an object that merely lacks "retries"
    // gets 0 from whole_number.
    if (!value.is_object()) {
        return {};
    }
    return OnFailure{whole_number(value.value("retries", json())),
                     parse_routing(text_of(value, "then"))};
}

json limits_json(const Limits& limits) {
    return {{"maxTokensPerRun", limits.max_tokens_per_run},
            {"periodTokens", limits.period_tokens},
            {"periodCost", limits.period_cost},
            {"onExceed", routing_name(limits.on_exceed)}};
}

Limits limits_from_json(const json& value) {
    // As with the failure rules, only a non-object gets the struct's defaults. {"maxTokensPerRun":
    // 1500.7} gives 1500 for that limit and 0 for both period limits.
    if (!value.is_object()) {
        return {};
    }
    return Limits{whole_number(value.value("maxTokensPerRun", json())),
                  whole_number(value.value("periodTokens", json())),
                  finite_number(value.value("periodCost", json())),
                  parse_routing(text_of(value, "onExceed"))};
}

json config_snapshot(const AgentRow& agent) {
    json snapshot{{"model", agent.model},
                  {"revision", agent.revision},
                  {"providerId", agent.provider_id},
                  {"instructions", agent.instructions},
                  {"inputs", inputs_json(agent.inputs)},
                  {"onFailure", on_failure_json(agent.on_failure)},
                  {"limits", limits_json(agent.limits)}};
    // The key is left out, not set to null, when the agent has no output schema; a reader should
    // test for its presence.
    if (agent.output_schema) {
        snapshot["outputSchema"] = *agent.output_schema;
    }
    return snapshot;
}

json agent_json(const AgentRow& row, const std::optional<std::string>& provider_name) {
    json answer{{"id", row.id},
                {"slug", row.slug},
                {"name", row.name},
                {"instructions", row.instructions},
                {"provider", {{"id", row.provider_id}, {"name", provider_name.value_or("")}}},
                {"providerId", row.provider_id},
                {"model", row.model},
                {"inputs", inputs_json(row.inputs)},
                {"onFailure", on_failure_json(row.on_failure)},
                {"limits", limits_json(row.limits)},
                {"active", row.active},
                {"revision", row.revision},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
    if (row.output_schema) {
        answer["outputSchema"] = *row.output_schema;
    }
    return answer;
}

json execution_json(const ExecutionRow& row) {
    json answer{
        {"id", row.id},
        {"agent", {{"id", row.agent_id}, {"name", row.agent_name}}},
        {"agentId", row.agent_id},
        {"agentRevision", row.agent_revision},
        {"configSnapshot", row.config_snapshot},
        {"request",
         {{"id", row.request_id.value_or("")}, {"number", row.request_number.value_or("")}}},
        {"input", row.input},
        {"valid", row.valid},
        {"usage",
         {{"inputTokens", row.usage.input_tokens},
          {"outputTokens", row.usage.output_tokens},
          {"cost", row.usage.cost},
          {"estimated", row.usage.estimated}}},
        {"status", status_name(row.status)},
        {"at", row.at}};
    // From here on, each optional value adds its key only when it is set, so a run with no error
    // has no "error" key at all.
    if (row.output) {
        answer["output"] = *row.output;
    }
    if (row.request_id) {
        answer["requestId"] = *row.request_id;
    }
    if (row.task_id) {
        answer["taskId"] = *row.task_id;
    }
    if (row.error) {
        answer["error"] = *row.error;
    }
    if (row.limit) {
        answer["limit"] = *row.limit;
    }
    return answer;
}

}  // namespace integrations::ai
