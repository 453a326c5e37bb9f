/*
 * Carries one agent run from request to recorded outcome. run_agent first takes the API key out of
 * what it will store, then turns down a request whose provider, model, key or adapter is unusable.
 * What passes goes into a loop that checks the token and cost caps, calls the adapter, judges the
 * answer by the output schema and records the attempt, until one succeeds, a cap stops it, the
 * failure is not worth repeating or the retries run out. The RunPorts functions supply past usage,
 * storage, time and ids, so nothing here touches the database itself.
 */
#include "integrations/ai/runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "integrations/ai/json.h"
#include "integrations/ai/schema.h"
#include "integrations/vault/redact.h"

namespace integrations::ai {
namespace {

struct Attempt {
    RunStatus status = RunStatus::error;
    json output = json::object();
    std::string error;
    std::optional<std::string> limit;
    bool retry = false;  // whether another attempt may succeed
    Usage usage;
};

// JSON's number form is used for its short output: 0.5 reads "0.5", where std::to_string would
// give "0.500000".
std::string number_text(double value) {
    json number = value;
    return number.dump();
}

// The cap the call would break; none when it fits.
std::optional<std::pair<std::string, std::string>> exceeded_limit(const AgentRow& agent,
                                                                  const AiModel& model,
                                                                  const json& input,
                                                                  const RunPorts& ports) {
    const Limits& limits = agent.limits;
    // The worst case is what counts: the estimated input plus a full-length answer. With
    // maxTokensPerRun 2000, an estimate of 976 gives 976 + 1024 = 2000 and passes, while 977 is
    // refused. A cap of zero or less is no cap.
    const std::int64_t tokens = estimated_input_tokens(agent, input) + k_max_output_tokens;
    if (limits.max_tokens_per_run > 0 && tokens > limits.max_tokens_per_run) {
        return std::pair{std::string{"maxTokensPerRun"},
                         "A execução pode usar até " + std::to_string(tokens) +
                             " tokens, acima do limite de " +
                             std::to_string(limits.max_tokens_per_run) + " tokens por execução."};
    }
    if (limits.period_tokens <= 0 && limits.period_cost <= 0) {
        return std::nullopt;
    }
    // Usage is read again before each attempt, after the rows of the run's earlier attempts have
    // been recorded. Without a daily cap the query is skipped.
    const auto [from, to] = utc_day_of(ports.clock());
    const PeriodUsage used = ports.usage(agent.id, db::time_text(from), db::time_text(to));
    const std::int64_t used_tokens = used.input_tokens + used.output_tokens;
    if (limits.period_tokens > 0 && used_tokens + tokens > limits.period_tokens) {
        return std::pair{std::string{"periodTokens"},
                         "O agente já usou " + std::to_string(used_tokens) +
                             " tokens hoje; esta execução pode usar até " + std::to_string(tokens) +
                             " e o limite do dia é " + std::to_string(limits.period_tokens) + "."};
    }
    const double cost = cost_of(model, estimated_input_tokens(agent, input), k_max_output_tokens);
    if (limits.period_cost > 0 && used.cost + cost > limits.period_cost) {
        return std::pair{std::string{"periodCost"},
                         "O custo estimado do agente hoje (" + number_text(used.cost) + " + " +
                             number_text(cost) + ") passaria do limite do dia de " +
                             number_text(limits.period_cost) + "."};
    }
    return std::nullopt;
}

Attempt call_provider(const Adapter& adapter, const RunRequest& request) {
    CompletionRequest call;
    call.organization_id = request.agent.organization_id;
    // Dereferenced without a check, so configuration_error must have passed first. The provider
    // gets the request's own input here; the redacted copy is for the stored rows only.
    call.api_key = *request.api_key;
    call.model = request.agent.model;
    call.instructions = request.agent.instructions;
    call.input = request.input;
    call.output_schema = request.agent.output_schema;
    call.max_output_tokens = k_max_output_tokens;
    Completion answer;
    try {
        answer = adapter.complete(call);
    } catch (const std::exception&) {
        // Counted as a failed call like any other, so it is recorded and retried.
        answer.error = CompletionError::network;
        answer.message = "A chamada ao fornecedor falhou.";
    }
    Attempt attempt;
    // Usage is copied before the answer is judged, so tokens spent on a refused or invalid answer
    // still reach the execution row.
    attempt.usage = answer.usage;
    if (!answer.ok()) {
        attempt.error = answer.message.empty() ? "O fornecedor recusou a chamada." : answer.message;
        // A key the supplier rejects would be rejected again, so this is the one provider error
        // that is not retried.
        attempt.retry = answer.error != CompletionError::unauthorized;
        return attempt;
    }
    // Without a schema, any answer the provider gives is a success. A JSON object is kept as it
    // is; plain text, or JSON such as 42 or a list, is wrapped as {"text": ...} so that the output
    // is an object either way.
    if (!request.agent.output_schema) {
        attempt.status = RunStatus::success;
        attempt.output =
            answer.json && answer.json->is_object() ? *answer.json : json{{"text", answer.text}};
        return attempt;
    }
    if (!answer.json) {
        attempt.status = RunStatus::invalid;
        attempt.error = "A resposta do modelo não é um JSON.";
        attempt.retry = true;
        return attempt;
    }
    if (const std::optional<std::string> error =
            answer_error(*request.agent.output_schema, *answer.json)) {
        attempt.status = RunStatus::invalid;
        attempt.error = *error;
        attempt.retry = true;
        return attempt;
    }
    attempt.status = RunStatus::success;
    attempt.output = *answer.json;
    return attempt;
}

// A failure found before any call: a missing provider, key or model.
std::optional<std::string> configuration_error(const RunRequest& request, const Adapter* adapter) {
    if (!request.provider) {
        return "O provedor de IA do agente não existe mais.";
    }
    if (!request.provider->active) {
        return "O provedor de IA do agente está inativo.";
    }
    const AiModel* model = request.provider->model(request.agent.model);
    if (model == nullptr || !model->enabled) {
        return "O modelo " + request.agent.model + " não está habilitado no provedor.";
    }
    if (!request.api_key || request.api_key->empty()) {
        return "O provedor de IA não tem chave gravada.";
    }
    if (adapter == nullptr) {
        return "O fornecedor " + request.provider->supplier + " não é suportado.";
    }
    return std::nullopt;
}

}  // namespace

std::pair<db::Clock::time_point, db::Clock::time_point> utc_day_of(db::Clock::time_point at) {
    // Flooring to whole days gives a half-open range: 17:40 on the 5th yields 00:00 on the 5th and
    // 00:00 on the 6th, the second being outside the day.
    const auto day = std::chrono::floor<std::chrono::days>(at);
    return {day, day + std::chrono::days{1}};
}

std::int64_t estimated_input_tokens(const AgentRow& agent, const json& input) {
    std::int64_t tokens = count_tokens(agent.instructions) + count_tokens(input.dump());
    if (agent.output_schema) {
        tokens += count_tokens(agent.output_schema->dump());
    }
    return tokens;
}

RunOutcome run_agent(const Adapter* adapter, const RunRequest& request, const RunPorts& ports) {
    const AgentRow& agent = request.agent;
    std::vector<std::string> secrets;
    if (request.api_key && !request.api_key->empty()) {
        secrets.push_back(*request.api_key);
    }
    const json snapshot = vault::redact(config_snapshot(agent), secrets);
    const json input = vault::redact(request.input, secrets);

    RunOutcome outcome;
    // This routing stands unless a cap stops the run, in which case the limits' own on_exceed
    // replaces it below.
    outcome.routing = agent.on_failure.then;
    // Writes one execution row and copies its result to the outcome, which therefore describes the
    // last attempt recorded. The row's output and error are redacted; the outcome's output is left
    // unredacted, while its error is the redacted text.
    const auto record = [&](const Attempt& attempt, const AiModel* model) {
        ExecutionRow row;
        row.id = ports.new_id();
        row.organization_id = agent.organization_id;
        row.agent_id = agent.id;
        row.agent_name = agent.name;
        row.agent_revision = agent.revision;
        row.config_snapshot = snapshot;
        row.input = input;
        row.valid = attempt.status == RunStatus::success;
        if (row.valid) {
            row.output = vault::redact(attempt.output, secrets);
        }
        row.usage = RunUsage{attempt.usage.input_tokens, attempt.usage.output_tokens,
                             model == nullptr ? 0.0
                                              : cost_of(*model, attempt.usage.input_tokens,
                                                        attempt.usage.output_tokens),
                             true};
        row.status = attempt.status;
        if (!attempt.error.empty()) {
            row.error = vault::redact(attempt.error, secrets);
        }
        row.limit = attempt.limit;
        row.request_id = request.request_id;
        row.request_number = request.request_number;
        row.at = db::time_text(ports.clock());
        ports.record(row);
        outcome.execution_ids.push_back(row.id);
        outcome.status = attempt.status;
        outcome.error = row.error.value_or("");
        if (row.valid) {
            outcome.output = attempt.output;
        }
    };

    if (const std::optional<std::string> error = configuration_error(request, adapter)) {
        Attempt refused;
        refused.error = *error;
        record(refused, nullptr);
        return outcome;
    }
    const AiModel& model = *request.provider->model(agent.model);
    // Retries come on top of the first call: 3 allow up to 4 calls, a stored 50 is cut to 10 and
    // allows 11, and a negative value still allows one.
    const std::int64_t retries =
        std::clamp<std::int64_t>(agent.on_failure.retries, 0, k_max_retries);
    for (std::int64_t attempt_number = 0; attempt_number <= retries; ++attempt_number) {
        // Caps are checked before retries too, so a run can start within its daily cap and be
        // stopped midway. The refusal gets its own row but does not add to outcome.attempts.
        if (const auto limit = exceeded_limit(agent, model, request.input, ports)) {
            Attempt refused;
            refused.status = RunStatus::limit_exceeded;
            refused.limit = limit->first;
            refused.error = limit->second;
            record(refused, &model);
            outcome.routing = agent.limits.on_exceed;
            return outcome;
        }
        ++outcome.attempts;
        const Attempt attempt = call_provider(*adapter, request);
        record(attempt, &model);
        if (attempt.status == RunStatus::success || !attempt.retry) {
            break;
        }
    }
    return outcome;
}

}  // namespace integrations::ai
