#include "integrations/ai/adapters.h"

#include <array>
#include <string>
#include <utility>

#include "integrations/vault/redact.h"

namespace integrations::ai {

namespace {

using nlohmann::json;

constexpr std::string_view k_openai_origin = "https://api.openai.com";
constexpr std::string_view k_anthropic_origin = "https://api.anthropic.com";
constexpr std::string_view k_openai_path = "/v1/chat/completions";
constexpr std::string_view k_anthropic_path = "/v1/messages";
constexpr std::string_view k_sandbox_prefix = "/sandbox/ai/";
constexpr std::string_view k_anthropic_version = "2023-06-01";
constexpr std::size_t k_max_error_detail = 300;

// The base of the supplier's paths: its real origin, or the sandbox's stand-in of it.
std::string base_url(std::string_view supplier, std::string_view real_origin,
                     const std::optional<std::string>& sandbox_origin) {
    if (!sandbox_origin)
        return std::string{real_origin};
    std::string base = *sandbox_origin;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    base += k_sandbox_prefix;
    base += supplier;
    return base;
}

std::string user_text(const CompletionRequest& request) {
    return request.input.dump();
}

// The supplier's own error message from an error body, when it has one.
std::string error_detail(const std::string& body) {
    const json parsed = json::parse(body, nullptr, false);
    std::string detail;
    if (parsed.is_object() && parsed.contains("error")) {
        const json& error = parsed["error"];
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            detail = error["message"].get<std::string>();
        else if (error.is_string())
            detail = error.get<std::string>();
    }
    if (detail.size() > k_max_error_detail)
        detail.resize(k_max_error_detail);
    return detail;
}

// Everything a person reads passes through redaction with the key, whatever the supplier echoed.
std::string safe(std::string text, const std::string& key) {
    const std::array<std::string, 1> secrets{key};
    return vault::redact(std::string_view{text}, secrets);
}

Completion failed(CompletionError error, std::string message, int status, const std::string& key) {
    Completion completion;
    completion.error = error;
    completion.status = status;
    completion.message = safe(std::move(message), key);
    return completion;
}

Completion from_failure(const outbound::Failure& failure, std::string_view label,
                        const std::string& key) {
    const bool timed_out = failure.code == outbound::FailureCode::timeout ||
                           failure.code == outbound::FailureCode::connect_timeout;
    if (timed_out)
        return failed(CompletionError::timeout,
                      std::string{label} + " não respondeu dentro do tempo limite.", 0, key);
    return failed(CompletionError::network,
                  "Não foi possível chamar " + std::string{label} + ": " + failure.message, 0, key);
}

// Maps an error status to the completion's error; none for a success status.
std::optional<Completion> from_status(const outbound::Answer& answer, std::string_view label,
                                      const std::string& key) {
    const int status = answer.status;
    if (status >= 200 && status < 300)
        return std::nullopt;
    std::string detail = error_detail(answer.body);
    while (!detail.empty() && (detail.back() == '.' || detail.back() == ' '))
        detail.pop_back();
    const auto text = [&](std::string_view what) {
        return std::string{label} + " " + std::string{what} + " (HTTP " + std::to_string(status) +
               ")" + (detail.empty() ? std::string{} : ": " + detail) + ".";
    };
    Completion completion;
    if (status == 401 || status == 403)
        completion =
            failed(CompletionError::unauthorized, text("recusou a chave de API"), status, key);
    else if (status == 429)
        completion = failed(CompletionError::rate_limited,
                            text("recusou a chamada por excesso de uso"), status, key);
    else if (status >= 500)
        completion =
            failed(CompletionError::supplier_error, text("falhou ao responder"), status, key);
    else
        completion =
            failed(CompletionError::supplier_error, text("recusou a chamada"), status, key);
    return completion;
}

bool simulated(const outbound::Answer& answer) {
    const auto value = answer.header("X-Varnel-Simulated");
    return value && *value == "true";
}

std::int64_t integer_at(const json& object, const char* name) {
    if (!object.is_object())
        return 0;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return 0;
    return found->get<std::int64_t>();
}

// The answer's text parsed in JSON mode; an answer whose text is not JSON is invalid.
Completion finish(Completion completion, const CompletionRequest& request, std::string_view label) {
    if (!request.output_schema)
        return completion;
    json parsed = json::parse(completion.text, nullptr, false);
    if (parsed.is_discarded()) {
        completion.error = CompletionError::invalid_answer;
        completion.message = std::string{label} + " respondeu com um texto que não é JSON.";
        return completion;
    }
    completion.json = std::move(parsed);
    return completion;
}

class OpenAiAdapter final : public Adapter {
  public:
    OpenAiAdapter(const outbound::Client& client, std::string url)
        : m_client(client), m_url(std::move(url)) {}

    Completion complete(const CompletionRequest& request) const override {
        static constexpr std::string_view label = "O fornecedor OpenAI";
        json body = {
            {"model", request.model},
            {"messages", json::array({{{"role", "system"}, {"content", request.instructions}},
                                      {{"role", "user"}, {"content", user_text(request)}}})},
            {"max_completion_tokens", request.max_output_tokens},
        };
        if (request.output_schema)
            body["response_format"] = {
                {"type", "json_schema"},
                {"json_schema",
                 {{"name", "answer"}, {"strict", true}, {"schema", *request.output_schema}}}};

        outbound::Request call;
        call.organization_id = request.organization_id;
        call.method = "POST";
        call.url = m_url;
        call.headers = {{"Authorization", "Bearer " + request.api_key},
                        {"Content-Type", "application/json"},
                        {"Accept", "application/json"}};
        call.body = body.dump();
        call.timeout = request.timeout;

        const outbound::Result result = m_client.send(call);
        if (!result.ok())
            return from_failure(result.failure(), label, request.api_key);
        const outbound::Answer& answer = result.answer();
        if (auto refused = from_status(answer, label, request.api_key)) {
            refused->simulated = simulated(answer);
            return *std::move(refused);
        }

        Completion completion;
        completion.status = answer.status;
        completion.simulated = simulated(answer);
        const json parsed = json::parse(answer.body, nullptr, false);
        const json* content = nullptr;
        if (parsed.is_object() && parsed.contains("choices") && parsed["choices"].is_array() &&
            !parsed["choices"].empty()) {
            const json& choice = parsed["choices"][0];
            if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
                choice["message"].contains("content"))
                content = &choice["message"]["content"];
        }
        if (content == nullptr || !content->is_string()) {
            completion.error = CompletionError::invalid_answer;
            completion.message = std::string{label} + " respondeu num formato inesperado.";
            return completion;
        }
        completion.text = content->get<std::string>();
        if (parsed.contains("usage")) {
            completion.usage.input_tokens = integer_at(parsed["usage"], "prompt_tokens");
            completion.usage.output_tokens = integer_at(parsed["usage"], "completion_tokens");
        }
        return finish(std::move(completion), request, label);
    }

  private:
    const outbound::Client& m_client;
    std::string m_url;
};

class AnthropicAdapter final : public Adapter {
  public:
    AnthropicAdapter(const outbound::Client& client, std::string url)
        : m_client(client), m_url(std::move(url)) {}

    Completion complete(const CompletionRequest& request) const override {
        static constexpr std::string_view label = "O fornecedor Anthropic";
        json body = {
            {"model", request.model},
            {"max_tokens", request.max_output_tokens},
            {"system", request.instructions},
            {"messages", json::array({{{"role", "user"}, {"content", user_text(request)}}})},
        };
        if (request.output_schema)
            body["output_config"] = {
                {"format", {{"type", "json_schema"}, {"schema", *request.output_schema}}}};

        outbound::Request call;
        call.organization_id = request.organization_id;
        call.method = "POST";
        call.url = m_url;
        call.headers = {{"x-api-key", request.api_key},
                        {"anthropic-version", std::string{k_anthropic_version}},
                        {"Content-Type", "application/json"},
                        {"Accept", "application/json"}};
        call.body = body.dump();
        call.timeout = request.timeout;

        const outbound::Result result = m_client.send(call);
        if (!result.ok())
            return from_failure(result.failure(), label, request.api_key);
        const outbound::Answer& answer = result.answer();
        if (auto refused = from_status(answer, label, request.api_key)) {
            refused->simulated = simulated(answer);
            return *std::move(refused);
        }

        Completion completion;
        completion.status = answer.status;
        completion.simulated = simulated(answer);
        const json parsed = json::parse(answer.body, nullptr, false);
        bool found = false;
        if (parsed.is_object() && parsed.contains("content") && parsed["content"].is_array()) {
            for (const json& block : parsed["content"]) {
                if (!block.is_object() || block.value("type", "") != "text" ||
                    !block.contains("text") || !block["text"].is_string())
                    continue;
                completion.text += block["text"].get<std::string>();
                found = true;
            }
        }
        if (!found) {
            completion.error = CompletionError::invalid_answer;
            completion.message = std::string{label} + " respondeu num formato inesperado.";
            return completion;
        }
        if (parsed.contains("usage")) {
            completion.usage.input_tokens = integer_at(parsed["usage"], "input_tokens");
            completion.usage.output_tokens = integer_at(parsed["usage"], "output_tokens");
        }
        return finish(std::move(completion), request, label);
    }

  private:
    const outbound::Client& m_client;
    std::string m_url;
};

}  // namespace

std::unique_ptr<Adapter> adapter_for(std::string_view supplier, const outbound::Client& client,
                                     const std::optional<std::string>& sandbox_origin) {
    if (supplier == "openai")
        return std::make_unique<OpenAiAdapter>(
            client,
            base_url(supplier, k_openai_origin, sandbox_origin) + std::string{k_openai_path});
    if (supplier == "anthropic")
        return std::make_unique<AnthropicAdapter>(
            client,
            base_url(supplier, k_anthropic_origin, sandbox_origin) + std::string{k_anthropic_path});
    return nullptr;
}

std::int64_t count_tokens(std::string_view text) {
    return static_cast<std::int64_t>((text.size() + 3) / 4);
}

}  // namespace integrations::ai
