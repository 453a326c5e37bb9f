/*
 * Plays the OpenAI and Anthropic chat APIs over HTTP with made-up answers in each supplier's own
 * shape. A Standin handles a request in a fixed order: record it, check the key, read the body
 * into an Asked, look for "[[sandbox:...]]" markers in the message texts, then send an error or an
 * answer. The answer text is derived from the requested schema or from the last user message, so
 * equal requests get equal text. Both suppliers draw their answer numbers from one atomic counter.
 */
#include "integrations/sandbox/ai_standins.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "integrations/ai/adapters.h"
#include "integrations/sandbox/sandbox.h"

namespace integrations::sandbox {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds the recursion of sample() and breaking(), so that a deeply nested schema cannot exhaust
// the stack.
constexpr int k_max_schema_depth = 32;
constexpr std::int64_t k_max_sample_items = 8;
constexpr std::string_view k_simulated_text = "simulado";

// Decides which header holds the key, how the body is read and what shape the reply takes.
enum class Supplier { openai, anthropic };

// Several can be set at once. The handler applies them in the order slow, rate, fail, invalid, and
// rate or fail ends the call.
struct Triggers {
    bool fail = false;
    bool rate = false;
    bool invalid = false;
    std::optional<std::chrono::milliseconds> slow;
};

// The first "[[sandbox:slow=MS]]" of the text, when it has one.
std::optional<std::chrono::milliseconds> slow_trigger(std::string_view text) {
    constexpr std::string_view opening = "[[sandbox:slow=";
    std::size_t at = text.find(opening);
    while (at != std::string_view::npos) {
        const std::size_t digits = at + opening.size();
        const std::size_t close = text.find("]]", digits);
        // Without a closing "]]" after this marker there is none for a later one either, so the
        // search can end.
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view number = text.substr(digits, close - digits);
        std::uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // Nine digits at most keeps the value small before it is capped at the longest wait, and
        // the `end` test refuses "12x".
        if (!number.empty() && number.size() <= 9 && error == std::errc{} &&
            end == number.data() + number.size()) {
            return std::min(std::chrono::milliseconds(value), k_longest_wait);
        }
        // A marker with a bad number is passed over: "[[sandbox:slow=x]] [[sandbox:slow=50]]"
        // still asks for 50 ms.
        at = text.find(opening, at + 1);
    }
    return std::nullopt;
}

// Looks through every text, the system text included. The flags add up, while the delay comes from
// the first text with a usable one.
Triggers triggers_in(const std::vector<std::string>& texts) {
    Triggers found;
    for (const std::string& text : texts) {
        found.fail = found.fail || text.find("[[sandbox:fail]]") != std::string::npos;
        found.rate = found.rate || text.find("[[sandbox:rate]]") != std::string::npos;
        found.invalid = found.invalid || text.find("[[sandbox:invalid]]") != std::string::npos;
        if (!found.slow)
            found.slow = slow_trigger(text);
    }
    return found;
}

// The text of a message content: a string, or the text blocks of a list of parts.
std::string content_text(const json& content) {
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (content.is_array()) {
        for (const json& part : content) {
            // Parts without text, such as images, are skipped; the others are joined by line
            // breaks.
            if (part.is_object() && part.contains("text") && part["text"].is_string()) {
                if (!text.empty())
                    text += '\n';
                text += part["text"].get<std::string>();
            }
        }
    }
    return text;
}

// "Resposta simulada para as entradas: a, b." from a user message holding a JSON object.
std::string plain_answer(const std::string& user_text) {
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object and
    // so falls through to the byte count. An array or a number in valid JSON ends there too.
    const json input = json::parse(user_text, nullptr, false);
    if (input.is_object()) {
        if (input.empty())
            return "Resposta simulada sem entradas.";
        std::string names;
        // The names come out sorted, as nlohmann::json keeps its keys: {"nome":"Ana","idade":3} is
        // answered with "idade, nome". The values stay out of the answer.
        for (const auto& [name, value] : input.items()) {
            if (!names.empty())
                names += ", ";
            names += name;
        }
        return "Resposta simulada para as entradas: " + names + ".";
    }
    return "Resposta simulada para um texto de " + std::to_string(user_text.size()) + " bytes.";
}

// Cut at the byte limit without splitting a UTF-8 character.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    // Steps back while the first byte left out is a continuation byte (10xxxxxx). Cutting "ação"
    // at 2 bytes would split the "ç" in bytes 1 and 2, so the end moves to 1 and "a" remains. A
    // split character would make json::dump() throw later.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U)
        --end;
    return text.substr(0, end);
}

// Missing, zero, negative and non-integer values all count as not given; 5.0 is a float to the
// JSON library and is refused too.
std::optional<std::int64_t> positive_integer(const json& body, const char* name) {
    if (!body.contains(name) || !body[name].is_number_integer())
        return std::nullopt;
    const std::int64_t value = body[name].get<std::int64_t>();
    return value > 0 ? std::optional{value} : std::nullopt;
}

// The string under the name, or "" when there is none.
std::string text_at(const json& object, const char* name) {
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// Reduces "type" to one word. A schema with "properties" but no "type" counts as an object; ""
// means no usable type, which sample() and breaking() treat differently.
std::string first_type(const json& schema) {
    if (!schema.contains("type")) {
        return schema.contains("properties") ? "object" : "";
    }
    const json& type = schema["type"];
    if (type.is_string())
        return type.get<std::string>();
    if (type.is_array()) {
        // ["string", "null"]: the value that says most.
        for (const json& each : type) {
            if (each.is_string() && each != "null")
                return each.get<std::string>();
        }
        if (!type.empty() && type[0].is_string())
            return type[0].get<std::string>();
    }
    return "";
}

// Builds a value by the first rule that applies: const, first enum entry, first anyOf or oneOf
// option, then the type. With "n" an integer of minimum 2.5 and "ok" a boolean, the object
// {"n":3,"ok":true} results. Anything unrecognised becomes the simulated text.
json sample(const json& schema, int depth) {
    if (!schema.is_object() || depth > k_max_schema_depth)
        return std::string{k_simulated_text};
    if (schema.contains("const"))
        return schema["const"];
    if (schema.contains("enum") && schema["enum"].is_array() && !schema["enum"].empty())
        return schema["enum"][0];
    for (const char* options : {"anyOf", "oneOf"}) {
        if (schema.contains(options) && schema[options].is_array() && !schema[options].empty())
            return sample(schema[options][0], depth + 1);
    }
    const std::string type = first_type(schema);
    if (type == "object") {
        json object = json::object();
        if (schema.contains("properties") && schema["properties"].is_object()) {
            // Fills in the optional properties as well; "required" is not consulted.
            for (const auto& [name, property] : schema["properties"].items())
                object[name] = sample(property, depth + 1);
        }
        return object;
    }
    if (type == "array") {
        json array = json::array();
        // No minItems gives an empty array, 3 gives three elements, and 20 is held to eight.
        const std::int64_t wanted = std::clamp(positive_integer(schema, "minItems").value_or(0),
                                               std::int64_t{0}, k_max_sample_items);
        // Without "items" the elements are sampled from an empty schema and become the simulated
        // text.
        for (std::int64_t i = 0; i < wanted; ++i)
            array.push_back(
                sample(schema.contains("items") ? schema["items"] : json::object(), depth + 1));
        return array;
    }
    if (type == "integer" || type == "number") {
        // Starts from 1 or 1.5 and moves into the bounds. The maximum is applied last, so it wins
        // when the two contradict each other.
        double value = type == "integer" ? 1.0 : 1.5;
        if (schema.contains("minimum") && schema["minimum"].is_number())
            value = std::max(value, schema["minimum"].get<double>());
        if (schema.contains("maximum") && schema["maximum"].is_number())
            value = std::min(value, schema["maximum"].get<double>());
        // Rounds up so that a fractional minimum is still met: 2.5 gives 3.
        if (type == "integer")
            return static_cast<std::int64_t>(std::ceil(value));
        return value;
    }
    if (type == "boolean")
        return true;
    if (type == "null")
        return nullptr;
    return std::string{k_simulated_text};
}

// Keeps the outline of an object and puts a value of another type at the leaves whose type is
// declared. {"nome": string, "idade": integer} becomes {"nome":1,"idade":"simulado"}, so a reader
// gets past the JSON parsing and fails at the fields.
json breaking(const json& schema, int depth) {
    if (!schema.is_object() || depth > k_max_schema_depth)
        return json{{"sandboxInvalido", true}};
    const std::string type = first_type(schema);
    if (type == "object") {
        // With no properties to spoil, the object itself is replaced by a string.
        if (!schema.contains("properties") || !schema["properties"].is_object() ||
            schema["properties"].empty())
            return std::string{k_simulated_text};
        json object = json::object();
        for (const auto& [name, property] : schema["properties"].items())
            object[name] = breaking(property, depth + 1);
        return object;
    }
    if (type == "string")
        return 1;
    if (type.empty())
        return json{{"sandboxInvalido", true}};
    return std::string{k_simulated_text};
}

// What one request asks, read from either supplier's shape.
struct Asked {
    std::string model;
    std::vector<std::string> texts;  // the system text and each message's, in order
    // From the last message with the role "user"; the plain answer is made from it.
    std::string last_user_text;
    std::optional<json> schema;
    bool json_object = false;  // JSON without a schema
    // Empty means no limit. The Anthropic reader refuses a request without it, the OpenAI one lets
    // it pass.
    std::optional<std::int64_t> max_tokens;
};

// Returns the text of the first problem, or nothing when all is well. `asked` may be half filled
// after a problem, and the handler then drops it. Texts are appended, not replaced, because
// read_anthropic has already put the system text in front.
std::optional<std::string> read_messages(const json& body, Asked& asked) {
    if (!body.contains("model") || !body["model"].is_string() ||
        body["model"].get<std::string>().empty())
        return "model: informe o modelo.";
    asked.model = body["model"].get<std::string>();
    if (!body.contains("messages") || !body["messages"].is_array() || body["messages"].empty())
        return "messages: informe ao menos uma mensagem.";
    for (const json& message : body["messages"]) {
        if (!message.is_object() || !message.contains("role") || !message["role"].is_string() ||
            !message.contains("content"))
            return "messages: cada mensagem precisa de role e content.";
        // Copied into last_user_text before the move below empties it.
        std::string text = content_text(message["content"]);
        if (message["role"] == "user")
            asked.last_user_text = text;
        asked.texts.push_back(std::move(text));
    }
    return std::nullopt;
}

std::optional<std::string> read_openai(const json& body, Asked& asked) {
    if (auto problem = read_messages(body, asked))
        return problem;
    // max_tokens counts only when max_completion_tokens is absent or not a positive integer.
    asked.max_tokens = positive_integer(body, "max_completion_tokens");
    if (!asked.max_tokens)
        asked.max_tokens = positive_integer(body, "max_tokens");
    if (body.contains("response_format") && body["response_format"].is_object()) {
        const json& format = body["response_format"];
        const std::string type = text_at(format, "type");
        // Any other type, "text" among them, sets neither field and leads to a plain answer.
        if (type == "json_schema") {
            if (!format.contains("json_schema") || !format["json_schema"].is_object() ||
                !format["json_schema"].contains("schema") ||
                !format["json_schema"]["schema"].is_object())
                return "response_format.json_schema.schema: informe o esquema.";
            asked.schema = format["json_schema"]["schema"];
        } else if (type == "json_object") {
            asked.json_object = true;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_anthropic(const json& body, Asked& asked) {
    // Read before the messages, so a body with both problems is answered with the one about
    // max_tokens.
    asked.max_tokens = positive_integer(body, "max_tokens");
    if (!asked.max_tokens)
        return "max_tokens: informe um inteiro positivo.";
    // Goes in ahead of the messages to keep the texts in order; a marker in the system text works
    // like one in a message.
    if (body.contains("system"))
        asked.texts.push_back(content_text(body["system"]));
    if (auto problem = read_messages(body, asked))
        return problem;
    // An output_config without a format is accepted and leads to plain text.
    if (body.contains("output_config") && body["output_config"].is_object() &&
        body["output_config"].contains("format")) {
        const json& format = body["output_config"]["format"];
        if (!format.is_object() || text_at(format, "type") != "json_schema" ||
            !format.contains("schema") || !format["schema"].is_object())
            return "output_config.format: informe type json_schema e o esquema.";
        asked.schema = format["schema"];
    }
    return std::nullopt;
}

// Successes and errors both leave through here, so each reply carries the "simulated" mark. The
// body is taken by value to add it.
void send_json(httplib::Response& response, int status, json body) {
    body["simulated"] = true;
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// kind: "auth", "rate", "server", "request", "stopping".
void supplier_error(httplib::Response& response, Supplier supplier, int status,
                    std::string_view kind, const std::string& message) {
    // `kind` picks just the words in the body; the caller chooses the HTTP status to go with it. A
    // "request" error keeps the initial type, here with a null code.
    if (supplier == Supplier::openai) {
        std::string type = "invalid_request_error";
        json code = nullptr;
        if (kind == "auth")
            code = "invalid_api_key";
        if (kind == "rate") {
            type = "requests";
            code = "rate_limit_exceeded";
        }
        // A stopping sandbox looks like a server error in this shape, while the other supplier's
        // has a type of its own for overload.
        if (kind == "server" || kind == "stopping")
            type = "server_error";
        send_json(
            response, status,
            json{{"error",
                  {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}});
        return;
    }
    std::string type = "invalid_request_error";
    if (kind == "auth")
        type = "authentication_error";
    if (kind == "rate")
        type = "rate_limit_error";
    if (kind == "server")
        type = "api_error";
    if (kind == "stopping")
        type = "overloaded_error";
    send_json(response, status,
              json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}

// Gives the key after "Bearer ", with the scheme matched in any letter case. A missing header or
// another scheme gives an empty key, which goes through the same key check as the rest.
std::string bearer_key(const httplib::Request& request) {
    const std::string value = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (value.size() < scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) !=
            std::tolower(static_cast<unsigned char>(scheme[i])))
            return {};
    }
    return value.substr(scheme.size());
}

// Atomic because the HTTP server runs handlers on several threads. The increment comes before the
// read, so the first answer is number 1.
std::atomic<std::uint64_t> g_answer_number{0};

// The handler for one supplier's route. Calls run at the same time on one object and take no lock
// here; they leave the members alone, and the hooks have to cope with concurrent calls themselves.
class Standin {
  public:
    Standin(Supplier supplier, StandinHooks hooks)
        : m_supplier(supplier), m_hooks(std::move(hooks)) {}

    void operator()(const httplib::Request& request, httplib::Response& response) const {
        // Comes before the checks, so that refused calls are recorded too.
        if (m_hooks.record)
            m_hooks.record(request);

        const std::string key = m_supplier == Supplier::openai
                                    ? bearer_key(request)
                                    : request.get_header_value("x-api-key");
        if (!is_sandbox_ai_key(key)) {
            supplier_error(response, m_supplier, 401, "auth",
                           m_supplier == Supplier::openai
                               ? "Chave de API incorreta (sandbox: use uma chave que comece com "
                                 "\"sandbox-\" e tenha ao menos 16 caracteres)."
                               : "x-api-key inválida (sandbox: use uma chave que comece com "
                                 "\"sandbox-\" e tenha ao menos 16 caracteres).");
            return;
        }
        if (m_supplier == Supplier::anthropic && !request.has_header("anthropic-version")) {
            supplier_error(response, m_supplier, 400, "request",
                           "anthropic-version: informe a versão da API.");
            return;
        }

        // Bad JSON gives a discarded value instead of an exception, and one test refuses it
        // together with arrays and plain values.
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) {
            supplier_error(response, m_supplier, 400, "request",
                           "O corpo da chamada não é um objeto JSON.");
            return;
        }
        Asked asked;
        const auto problem =
            m_supplier == Supplier::openai ? read_openai(body, asked) : read_anthropic(body, asked);
        if (problem) {
            supplier_error(response, m_supplier, 400, "request", *problem);
            return;
        }

        // Looked for once the request has passed its checks: a malformed one gets its 400 whatever
        // markers it holds.
        const Triggers triggers = triggers_in(asked.texts);
        // The wait comes first so that it combines with the others: slow=200 with fail waits, then
        // answers 500. A false result from the hook means the sandbox is stopping and ends the
        // call with 503. Without the hook the delay is ignored.
        if (triggers.slow && m_hooks.wait_until &&
            !m_hooks.wait_until(Clock::now() + *triggers.slow)) {
            supplier_error(response, m_supplier, 503, "stopping",
                           "O sandbox está sendo encerrado.");
            return;
        }
        // Tested before fail, so a text with both markers gets 429.
        if (triggers.rate) {
            supplier_error(response, m_supplier, 429, "rate",
                           "Limite de chamadas simulado atingido ([[sandbox:rate]]).");
            return;
        }
        if (triggers.fail) {
            supplier_error(response, m_supplier, 500, "server",
                           "Falha simulada do fornecedor ([[sandbox:fail]]).");
            return;
        }
        answer(response, asked, triggers.invalid);
    }

  private:
    void answer(httplib::Response& response, const Asked& asked, bool invalid) const {
        // Taken for 200 replies only; errors use up no number.
        const std::uint64_t number = ++g_answer_number;
        // Plain text has no format to violate, so "invalid" has to act on the reply around it.
        if (invalid && !asked.schema && !asked.json_object) {
            // A success without the model's text: the shape itself is broken.
            if (m_supplier == Supplier::openai)
                send_json(response, 200,
                          json{{"id", "chatcmpl-sandbox-" + std::to_string(number)},
                               {"object", "chat.completion"},
                               {"model", asked.model},
                               {"choices", json::array()}});
            else
                send_json(response, 200,
                          json{{"id", "msg_sandbox_" + std::to_string(number)},
                               {"type", "message"},
                               {"role", "assistant"},
                               {"model", asked.model},
                               {"content", json::array()}});
            return;
        }

        // A schema takes precedence over plain JSON mode. In JSON mode the invalid answer is a
        // quoted string: it parses, but is not the object that was asked for.
        std::string text;
        if (asked.schema)
            text = (invalid ? breaking_value_for_schema(*asked.schema)
                            : sample_for_schema(*asked.schema))
                       .dump();
        else if (asked.json_object)
            text = invalid ? std::string{"\"simulado\""}
                           : json{{"resposta", plain_answer(asked.last_user_text)}}.dump();
        else
            text = plain_answer(asked.last_user_text);

        // Past the output limit the answer stops there, as a model's does.
        bool cut = false;
        if (asked.max_tokens && ai::count_tokens(text) > *asked.max_tokens) {
            // Allows four bytes per token: a limit of 5 keeps at most 20 bytes, fewer if a
            // character would be split. JSON cut this way may no longer parse, and the finish
            // reason below tells the client why.
            text = cut_utf8(text, static_cast<std::size_t>(*asked.max_tokens) * 4);
            cut = true;
        }

        // Counts the system text and all the messages; the schema is not included.
        std::int64_t input_tokens = 0;
        for (const std::string& each : asked.texts)
            input_tokens += ai::count_tokens(each);
        // Counted after the cut, so the usage matches the text that is sent.
        const std::int64_t output_tokens = ai::count_tokens(text);

        if (m_supplier == Supplier::openai) {
            send_json(
                response, 200,
                json{{"id", "chatcmpl-sandbox-" + std::to_string(number)},
                     {"object", "chat.completion"},
                     {"created", static_cast<std::int64_t>(std::time(nullptr))},
                     {"model", asked.model},
                     {"system_fingerprint", "sandbox"},
                     {"choices",
                      json::array(
                          {{{"index", 0},
                            {"message",
                             {{"role", "assistant"}, {"content", text}, {"refusal", nullptr}}},
                            {"logprobs", nullptr},
                            {"finish_reason", cut ? "length" : "stop"}}})},
                     {"usage",
                      {{"prompt_tokens", input_tokens},
                       {"completion_tokens", output_tokens},
                       {"total_tokens", input_tokens + output_tokens}}}});
            return;
        }
        send_json(
            response, 200,
            json{{"id", "msg_sandbox_" + std::to_string(number)},
                 {"type", "message"},
                 {"role", "assistant"},
                 {"model", asked.model},
                 {"content", json::array({{{"type", "text"}, {"text", text}}})},
                 {"stop_reason", cut ? "max_tokens" : "end_turn"},
                 {"stop_sequence", nullptr},
                 {"usage", {{"input_tokens", input_tokens}, {"output_tokens", output_tokens}}}});
    }

    Supplier m_supplier;
    StandinHooks m_hooks;
};

}  // namespace

bool is_sandbox_ai_key(std::string_view key) {
    // The minimum length counts the prefix too.
    return key.starts_with(k_ai_key_prefix) && key.size() >= k_ai_key_min_length;
}

json sample_for_schema(const json& schema) {
    return sample(schema, 0);
}

json breaking_value_for_schema(const json& schema) {
    return breaking(schema, 0);
}

void add_ai_standins(httplib::Server& server, StandinHooks hooks) {
    // Copies the hooks, while the second route moves them; a route added later has to go before
    // that move. The server keeps both handlers, so whatever the hooks refer to must live as long
    // as it serves calls.
    server.Post("/sandbox/ai/openai/v1/chat/completions", Standin(Supplier::openai, hooks));
    server.Post("/sandbox/ai/anthropic/v1/messages",
                Standin(Supplier::anthropic, std::move(hooks)));
}

}  // namespace integrations::sandbox
