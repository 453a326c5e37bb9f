/*
 * Sends one completion request to an AI supplier and turns whatever comes back into a Completion.
 * adapter_for picks the supplier's adapter and its URL; the shared base class then checks the key,
 * sends the call, sorts out transport and HTTP errors, and parses the body. The derived classes
 * supply just the headers, the request body and the reading of a success body. Expected failures
 * are returned as an error kind with a message in Portuguese, redacted with the API key, and
 * malformed JSON from the supplier is handled without exceptions.
 */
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
    // All trailing slashes go, because the prefix starts with one. For "openai" the call then goes
    // to the origin followed by /sandbox/ai/openai/v1/chat/completions, so the supplier's own path
    // stays unchanged at the end.
    std::string base = *sandbox_origin;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    base += k_sandbox_prefix;
    base += supplier;
    return base;
}

// Invalid UTF-8 in a value is replaced rather than thrown on: a completion is an answer, never an
// exception.
std::string json_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The input always travels as JSON text, so a plain string reaches the model with its quotes and
// escapes.
std::string user_text(const CompletionRequest& request) {
    return json_text(request.input);
}

// The string under the name, or "" when there is none.
std::string text_at(const json& object, const char* name) {
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// At most `bytes` of the text, never splitting a UTF-8 character.
std::string cut_utf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // text[end] is the first byte to be dropped; while it is a continuation byte (10xxxxxx), the
    // cut would fall inside a character, so it moves back. "ação" cut at 2 bytes would split "ç"
    // (C3 A7), so end drops to 1 and "a" remains.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
        --end;
    text.resize(end);
    return text;
}

// The supplier's own error message from an error body, when it has one.
std::string error_detail(const std::string& body) {
    // With exceptions off, a body that is not JSON, such as an HTML error page, parses to a
    // discarded value. That is not an object, so the detail stays empty.
    const json parsed = json::parse(body, nullptr, false);
    std::string detail;
    if (parsed.is_object() && parsed.contains("error")) {
        // Two shapes are understood: an error object with a "message" string, and an error that is
        // itself a string.
        const json& error = parsed["error"];
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            detail = error["message"].get<std::string>();
        else if (error.is_string())
            detail = error.get<std::string>();
    }
    return cut_utf8(std::move(detail), k_max_error_detail);
}

// Everything a person reads passes through redaction with the key, whatever the supplier echoed.
std::string safe(std::string text, const std::string& key) {
    const std::array<std::string, 1> secrets{key};
    return vault::redact(std::string_view{text}, secrets);
}

// A status of 0 means that there was no HTTP answer to report. The simulated flag is left for the
// caller to set.
Completion failed(CompletionError error, std::string message, int status, const std::string& key) {
    Completion completion;
    completion.error = error;
    completion.status = status;
    completion.message = safe(std::move(message), key);
    return completion;
}

Completion from_failure(const outbound::Failure& failure, std::string_view label,
                        const std::string& key) {
    // Failing to connect in time and failing to answer in time are reported alike; every other
    // transport failure becomes a network error carrying the client's own message.
    const bool timed_out = failure.code == outbound::FailureCode::timeout ||
                           failure.code == outbound::FailureCode::connect_timeout;
    if (timed_out)
        return failed(
            CompletionError::timeout,
            "O fornecedor " + std::string{label} + " não respondeu dentro do tempo limite.", 0,
            key);
    return failed(
        CompletionError::network,
        "Não foi possível chamar o fornecedor " + std::string{label} + ": " + failure.message, 0,
        key);
}

// Maps an error status to the completion's error; none for a success status.
std::optional<Completion> from_status(const outbound::Answer& answer, std::string_view label,
                                      const std::string& key) {
    const int status = answer.status;
    if (status >= 200 && status < 300)
        return std::nullopt;
    // Final dots and spaces are trimmed because the sentence adds its own full stop. With the
    // detail "Invalid key. " and status 401, the message ends in "(HTTP 401): Invalid key."
    std::string detail = error_detail(answer.body);
    while (!detail.empty() && (detail.back() == '.' || detail.back() == ' '))
        detail.pop_back();
    const auto text = [&](std::string_view what) {
        return "O fornecedor " + std::string{label} + " " + std::string{what} + " (HTTP " +
               std::to_string(status) + ")" + (detail.empty() ? std::string{} : ": " + detail) +
               ".";
    };
    Completion completion;
    // Statuses outside the named cases, redirects included, end in the last branch. It shares its
    // error kind with the 5xx branch, so only the wording and the status tell them apart.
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

bool marked_simulated(const outbound::Answer& answer) {
    const auto value = answer.header("X-Varnel-Simulated");
    return value && *value == "true";
}

// A missing count, a string or a number with a fraction such as 12.0 gives 0, so a 0 in the usage
// may also mean that the supplier reported nothing usable.
std::int64_t integer_at(const json& object, const char* name) {
    if (!object.is_object())
        return 0;
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return 0;
    return found->get<std::int64_t>();
}

// What a supplier's success body holds: the model's text and the usage, or why not.
struct Read {
    // An empty string is still an answer; only std::nullopt makes the completion fail as
    // invalid_answer.
    std::optional<std::string> text;
    Usage usage;
    std::string problem;  // when there is no text: why, for people
};

// One supplier's chat call over the outbound client; the suppliers differ only in the request
// they build and in the success body they read.
class SupplierAdapter : public Adapter {
  public:
    SupplierAdapter(const outbound::Client& client, std::string url, std::string_view name,
                    bool sandboxed)
        : m_client(client), m_url(std::move(url)), m_name(name), m_sandboxed(sandboxed) {}

    // Fixed sequence for all suppliers: the three virtual methods below fill in what differs, and
    // final keeps derived classes from bypassing the error handling. The request is sent once,
    // with no retry here.
    Completion complete(const CompletionRequest& request) const final {
        const std::string& key = request.api_key;
        // Stops before any network call, hence the status 0.
        if (key.empty())
            return failed(CompletionError::unauthorized,
                          "Nenhuma chave de API foi informada para o fornecedor " + m_name + ".", 0,
                          key);

        outbound::Request call;
        call.organization_id = request.organization_id;
        call.method = "POST";
        call.url = m_url;
        call.headers = headers(key);
        // Added after the supplier's own headers, so derived classes return only what is specific
        // to them.
        call.headers.emplace_back("Content-Type", "application/json");
        call.headers.emplace_back("Accept", "application/json");
        call.body = json_text(body(request));
        call.timeout = request.timeout;

        const outbound::Result result = m_client.send(call);
        if (!result.ok())
            return from_failure(result.failure(), m_name, key);
        const outbound::Answer& answer = result.answer();
        // An error status ends the call before read is tried, so such a completion carries no
        // token usage.
        if (auto refused = from_status(answer, m_name, key)) {
            refused->simulated = simulated(answer);
            return *std::move(refused);
        }

        Completion completion;
        completion.status = answer.status;
        completion.simulated = simulated(answer);
        const json parsed = json::parse(answer.body, nullptr, false);
        // read is called only with a JSON object. Its implementations look up keys on that
        // assumption; anything else gives an empty Read and ends as the generic format error
        // below.
        Read got = parsed.is_object() ? read(parsed) : Read{};
        // Copied before the text is checked, so a refusal still reports the tokens it consumed.
        completion.usage = got.usage;
        if (!got.text) {
            completion.error = CompletionError::invalid_answer;
            // The supplier answered with a success status, which stays in the completion; it is
            // the body that could not be used. A specific reason from read takes the place of the
            // generic sentence.
            completion.message = safe(got.problem.empty() ? "O fornecedor " + m_name +
                                                                " respondeu num formato inesperado."
                                                          : got.problem,
                                      key);
            return completion;
        }
        completion.text = *std::move(got.text);
        if (!request.output_schema)
            return completion;
        // The supplier answered; whether its text is the JSON asked for is the caller's
        // judgement, so a text that does not parse leaves `json` empty instead of failing.
        json value = json::parse(completion.text, nullptr, false);
        // Discarded means that parsing failed. The text "null" is valid JSON and is therefore
        // assigned. completion.text keeps the raw answer in both cases.
        if (!value.is_discarded())
            completion.json = std::move(value);
        return completion;
    }

  protected:
    virtual outbound::HeaderList headers(const std::string& key) const = 0;
    virtual json body(const CompletionRequest& request) const = 0;
    virtual Read read(const json& answer) const = 0;

  private:
    // Held by reference, so the client must outlive every adapter made with it.
    const outbound::Client& m_client;
    std::string m_url;
    std::string m_name;
    // Only the sandbox's answers count as simulated; the real suppliers never are.
    bool m_sandboxed;

    bool simulated(const outbound::Answer& answer) const {
        // The header alone is not enough: a real supplier that sent it would still not be taken
        // for the sandbox.
        return m_sandboxed && marked_simulated(answer);
    }
};

class OpenAiAdapter final : public SupplierAdapter {
  public:
    OpenAiAdapter(const outbound::Client& client, std::string url, bool sandboxed)
        : SupplierAdapter(client, std::move(url), "OpenAI", sandboxed) {}

  protected:
    outbound::HeaderList headers(const std::string& key) const override {
        return {{"Authorization", "Bearer " + key}};
    }

    json body(const CompletionRequest& request) const override {
        // json::array is spelled out because nested braces are ambiguous in this library: a braced
        // list of pairs that start with a string becomes an object.
        json body = {
            {"model", request.model},
            {"messages", json::array({{{"role", "system"}, {"content", request.instructions}},
                                      {{"role", "user"}, {"content", user_text(request)}}})},
            {"max_completion_tokens", request.max_output_tokens},
        };
        // Without a schema the model may answer in free text, and complete does not try to parse
        // it.
        if (request.output_schema)
            body["response_format"] = {
                {"type", "json_schema"},
                {"json_schema",
                 {{"name", "answer"}, {"strict", true}, {"schema", *request.output_schema}}}};
        return body;
    }

    Read read(const json& answer) const override {
        Read got;
        // Read first, so that the early returns below still carry the usage. The contains checks
        // matter because operator[] on a const json needs the key to exist.
        if (answer.contains("usage")) {
            got.usage.input_tokens = integer_at(answer["usage"], "prompt_tokens");
            got.usage.output_tokens = integer_at(answer["usage"], "completion_tokens");
        }
        // The emptiness test guards the access to element 0; further choices are ignored.
        if (!answer.contains("choices") || !answer["choices"].is_array() ||
            answer["choices"].empty())
            return got;
        const json& choice = answer["choices"][0];
        if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
            return got;
        const json& message = choice["message"];
        // Content is preferred, and a refusal is looked at only when content is not a string. With
        // neither, the problem stays empty and complete uses its generic sentence.
        if (message.contains("content") && message["content"].is_string()) {
            got.text = message["content"].get<std::string>();
        } else if (message.contains("refusal") && message["refusal"].is_string()) {
            // A structured answer the model declined to give.
            got.problem = "O modelo da OpenAI recusou-se a responder: " +
                          cut_utf8(message["refusal"].get<std::string>(), k_max_error_detail);
        }
        return got;
    }
};

class AnthropicAdapter final : public SupplierAdapter {
  public:
    AnthropicAdapter(const outbound::Client& client, std::string url, bool sandboxed)
        : SupplierAdapter(client, std::move(url), "Anthropic", sandboxed) {}

  protected:
    outbound::HeaderList headers(const std::string& key) const override {
        return {{"x-api-key", key}, {"anthropic-version", std::string{k_anthropic_version}}};
    }

    json body(const CompletionRequest& request) const override {
        json body = {
            {"model", request.model},
            {"max_tokens", request.max_output_tokens},
            {"system", request.instructions},
            {"messages", json::array({{{"role", "user"}, {"content", user_text(request)}}})},
        };
        // The schema has a different place here than in the OpenAI body: under
        // output_config.format, with neither a name nor a strict flag.
        if (request.output_schema)
            body["output_config"] = {
                {"format", {{"type", "json_schema"}, {"schema", *request.output_schema}}}};
        return body;
    }

    Read read(const json& answer) const override {
        Read got;
        if (answer.contains("usage")) {
            got.usage.input_tokens = integer_at(answer["usage"], "input_tokens");
            got.usage.output_tokens = integer_at(answer["usage"], "output_tokens");
        }
        if (!answer.contains("content") || !answer["content"].is_array())
            return got;
        // The answer comes as a list of blocks. Those of other types or without string text are
        // skipped, and the rest are joined in order with nothing between them: "Hel" and "lo" give
        // "Hello".
        for (const json& block : answer["content"]) {
            if (!block.is_object() || text_at(block, "type") != "text" || !block.contains("text") ||
                !block["text"].is_string())
                continue;
            // value_or supplies the empty start for the first text block. Without any such block,
            // text stays std::nullopt, which complete reports as a failure.
            got.text = got.text.value_or("") + block["text"].get<std::string>();
        }
        // Applies only when no text came; a refusal that follows some text is returned as a normal
        // answer.
        if (!got.text && text_at(answer, "stop_reason") == "refusal")
            got.problem = "O modelo da Anthropic recusou-se a responder.";
        return got;
    }
};

}  // namespace

// The name must match exactly, in lower case, and an unknown supplier gives a null pointer that
// the caller has to check. The presence of sandbox_origin decides both the URL and whether answers
// may count as simulated, so the two cannot disagree.
std::unique_ptr<Adapter> adapter_for(std::string_view supplier, const outbound::Client& client,
                                     const std::optional<std::string>& sandbox_origin) {
    if (supplier == "openai")
        return std::make_unique<OpenAiAdapter>(
            client,
            base_url(supplier, k_openai_origin, sandbox_origin) + std::string{k_openai_path},
            sandbox_origin.has_value());
    if (supplier == "anthropic")
        return std::make_unique<AnthropicAdapter>(
            client,
            base_url(supplier, k_anthropic_origin, sandbox_origin) + std::string{k_anthropic_path},
            sandbox_origin.has_value());
    return nullptr;
}

std::int64_t count_tokens(std::string_view text) {
    // An estimate of one token per four bytes, rounded up by the +3: 0 bytes give 0, 1 to 4 give
    // 1, and 5 give 2. Bytes are counted, not characters, so accented text counts for more: "ação"
    // has 6 bytes and gives 2.
    return static_cast<std::int64_t>((text.size() + 3) / 4);
}

}  // namespace integrations::ai
