// The AI adapters against the sandbox's stand-ins of the two suppliers, against a scripted
// loopback supplier for the answers the stand-ins never give, and aimed at the real addresses
// through a resolver that lets nothing leave the machine.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/ai/adapters.h"
#include "integrations/outbound/client.h"
#include "integrations/sandbox/ai_standins.h"
#include "integrations/sandbox/sandbox.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

namespace ai = integrations::ai;
namespace outbound = integrations::outbound;
namespace sandbox = integrations::sandbox;
using ai::CompletionError;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* k_openai_key = "sandbox-openai-demo-key";
constexpr const char* k_anthropic_key = "sandbox-anthropic-demo-key";

// One row per supplier, the parameter of both fixtures below. The path is the one under the
// sandbox origin, which the adapters also use against the scripted supplier because that one is
// handed to them as the sandbox.
struct SupplierCase {
    const char* supplier;
    const char* key;
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SupplierCase. Without it a failing case would be shown as the raw bytes of three pointers.
void PrintTo(const SupplierCase& each, std::ostream* out) {
    *out << each.supplier;
}

// The supplier string serves twice: it selects the adapter in adapter_for and becomes the suffix
// of the generated test names. GoogleTest accepts only letters, digits and underscores there, so a
// new row must keep to them.
const SupplierCase k_suppliers[] = {
    {"openai", k_openai_key, "/sandbox/ai/openai/v1/chat/completions"},
    {"anthropic", k_anthropic_key, "/sandbox/ai/anthropic/v1/messages"},
};

// Every kind of value the stand-in fills, nested once.
const json k_schema = json::parse(R"({
  "type": "object",
  "properties": {
    "nome": {"type": "string"},
    "idade": {"type": "integer"},
    "nota": {"type": "number"},
    "aprovado": {"type": "boolean"},
    "etiquetas": {"type": "array", "items": {"type": "string"}},
    "endereco": {"type": "object", "properties": {"cidade": {"type": "string"}},
                 "required": ["cidade"], "additionalProperties": false},
    "vazio": {"type": "null"},
    "nivel": {"type": "string", "enum": ["alto", "baixo"]}
  },
  "required": ["nome", "idade", "nota", "aprovado", "etiquetas", "endereco", "vazio", "nivel"],
  "additionalProperties": false
})");

// The subset of JSON Schema the stand-ins promise to satisfy.
bool satisfies(const json& schema, const json& value) {
    // An enum narrows the value but does not settle it: a value found among the options still goes
    // on to the type checks below. With the options "alto" and "baixo", "medio" fails here, while
    // "alto" goes on and must also be a string.
    if (schema.contains("enum")) {
        const json& options = schema["enum"];
        if (std::find(options.begin(), options.end(), value) == options.end())
            return false;
    }
    // A list of types is tried one by one on a copy of the schema whose type is narrowed to a
    // single name, so the other keywords still apply in each attempt. For ["null", "string"] the
    // value "simulado" fails as null and passes as string. An empty list accepts nothing.
    if (schema.contains("type") && schema["type"].is_array()) {
        for (const json& one : schema["type"]) {
            json narrowed = schema;
            narrowed["type"] = one;
            if (satisfies(narrowed, value))
                return true;
        }
        return false;
    }
    const std::string type = schema.contains("type") && schema["type"].is_string()
                                 ? schema["type"].get<std::string>()
                                 : "";
    // A const decides alone, before the type is looked at, so a schema with both is judged by the
    // const only.
    if (schema.contains("const"))
        return value == schema["const"];
    if (type == "string")
        return value.is_string();
    // The check is on how the number is stored: 1 passes, while 1.0 is held as a floating-point
    // value and fails. The "number" branch below takes both.
    if (type == "integer")
        return value.is_number_integer();
    if (type == "number")
        return value.is_number();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    if (type == "array") {
        if (!value.is_array())
            return false;
        // Without "items" the element schema is an empty object, which accepts everything. The
        // length is not looked at, so minItems has to be tested by comparing exact values, as
        // SampleValuesFollowTheSchemaAndSurviveOddOnes does.
        for (const json& item : value)
            if (!satisfies(schema.value("items", json::object()), item))
                return false;
        return true;
    }
    if (type == "object") {
        if (!value.is_object())
            return false;
        const json properties = schema.value("properties", json::object());
        // Required names are checked apart from the properties, so a name that is required but not
        // declared under "properties" must still be present.
        for (const json& name : schema.value("required", json::array()))
            if (!value.contains(name.get<std::string>()))
                return false;
        for (const auto& [name, item] : value.items()) {
            if (!properties.contains(name)) {
                // Undeclared members are allowed unless the schema says otherwise, the default of
                // JSON Schema. The keyword is read as a boolean here; the form that gives a schema
                // for the extra members is outside this subset.
                if (schema.value("additionalProperties", true) == false)
                    return false;
                continue;
            }
            if (!satisfies(properties[name], item))
                return false;
        }
        return true;
    }
    // Reached when the type is missing, is not a string or has a name not handled above. Such a
    // schema sets no limit, which is why {"type": 4} accepts "simulado" further down.
    return true;
}

// The common starting point: two input keys, no output schema, and a timeout long enough for a
// loopback call. Tests change their own copy. The expected texts name the keys "cliente" and
// "valor", so renaming them here breaks those tests.
ai::CompletionRequest request_with(const std::string& key) {
    ai::CompletionRequest request;
    request.organization_id = "org-ai";
    request.api_key = key;
    request.model = "modelo-teste";
    request.instructions = "Classifique o pedido do cliente.";
    request.input = json{{"cliente", "Ana Souza"}, {"valor", 1250.5}};
    request.timeout = 5s;
    return request;
}

// Failure text for the assertions. The error shows as its number in the enum, so match it against
// the declaration order of CompletionError when reading a failed run.
std::string describe(const ai::Completion& completion) {
    return "error " + std::to_string(static_cast<int>(completion.error)) + ", status " +
           std::to_string(completion.status) + ": " + completion.message + " | " + completion.text;
}

// GoogleTest builds a new fixture for every test and supplier, so each starts with its own sandbox
// and no recorded calls. That is what lets a test expect exactly one call in the record.
class AiStandinTest : public ::testing::TestWithParam<SupplierCase> {
  protected:
    AiStandinTest() {
        // The sandbox starts before its origin is read, because both the client's options and the
        // adapter are built from that address. Giving them different origins would separate where
        // the adapter aims from what the client was told is the sandbox.
        m_sandbox.start();
        outbound::Options options;
        options.sandbox_origin = m_sandbox.origin();
        m_client = std::make_unique<outbound::Client>(options);
        m_adapter = ai::adapter_for(GetParam().supplier, *m_client, m_sandbox.origin());
    }

    ai::Completion complete(const ai::CompletionRequest& request) const {
        return m_adapter->complete(request);
    }
    ai::CompletionRequest request() const { return request_with(GetParam().key); }

    // Members are destroyed in reverse order: adapter, then client, then sandbox. The adapter was
    // made from a reference to the client, so keep the client declared above it.
    sandbox::Sandbox m_sandbox;
    std::unique_ptr<outbound::Client> m_client;
    std::unique_ptr<ai::Adapter> m_adapter;
};

TEST_P(AiStandinTest, JsonModeAnswersTheSchemaAndCountsTokensFromTheTexts) {
    // adapter_for gives null for a supplier it does not know, so the pointer is checked before it
    // is used.
    ASSERT_TRUE(m_adapter);
    ai::CompletionRequest asked = request();
    asked.output_schema = k_schema;

    const ai::Completion first = complete(asked);
    ASSERT_TRUE(first.ok()) << describe(first);
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.simulated);
    ASSERT_TRUE(first.json);
    EXPECT_TRUE(satisfies(k_schema, *first.json)) << first.json->dump();
    // Pins the exact sample for each kind of value, with the first option taken for the enum and
    // an empty array where no minimum length is set. Objects compare by content, so the order of
    // the keys in this literal does not matter.
    EXPECT_EQ(*first.json, json::parse(R"({"nome": "simulado", "idade": 1, "nota": 1.5,
        "aprovado": true, "etiquetas": [], "endereco": {"cidade": "simulado"}, "vazio": null,
        "nivel": "alto"})"));
    // The two texts are counted and rounded up separately, then added. The instructions are 32
    // bytes, giving 8 tokens, and the input dumps to 38 bytes, giving 10, so 18 are expected.
    EXPECT_EQ(first.usage.input_tokens,
              ai::count_tokens(asked.instructions) + ai::count_tokens(asked.input.dump()));
    EXPECT_EQ(first.usage.output_tokens, ai::count_tokens(first.text));

    const ai::Completion again = complete(asked);
    ASSERT_TRUE(again.ok()) << describe(again);
    EXPECT_EQ(again.text, first.text);
    EXPECT_EQ(again.usage.input_tokens, first.usage.input_tokens);
    EXPECT_EQ(again.usage.output_tokens, first.usage.output_tokens);
}

TEST_P(AiStandinTest, PlainTextNamesTheInputKeys) {
    const ai::Completion completion = complete(request());
    ASSERT_TRUE(completion.ok()) << describe(completion);
    EXPECT_EQ(completion.text, "Resposta simulada para as entradas: cliente, valor.");
    EXPECT_FALSE(completion.json);
    EXPECT_EQ(completion.usage.output_tokens, ai::count_tokens(completion.text));
}

TEST_P(AiStandinTest, AnAnswerPastTheOutputLimitIsCutThere) {
    ai::CompletionRequest asked = request();
    // A token stands for four bytes, so a limit of 3 leaves 12 bytes: "Resposta sim" in plain text
    // and {"aprovado": in JSON mode. The JSON starts with that key because nlohmann::json keeps
    // object keys sorted.
    asked.max_output_tokens = 3;
    const ai::Completion plain = complete(asked);
    ASSERT_TRUE(plain.ok()) << describe(plain);
    EXPECT_EQ(plain.text, "Resposta sim");
    EXPECT_EQ(plain.usage.output_tokens, 3);

    // Cut JSON is no JSON: the text comes back, unparsed.
    asked.output_schema = k_schema;
    const ai::Completion cut = complete(asked);
    ASSERT_TRUE(cut.ok()) << describe(cut);
    EXPECT_EQ(cut.text, R"({"aprovado":)");
    EXPECT_FALSE(cut.json);
}

TEST_P(AiStandinTest, AWrongKeyIsUnauthorizedAndTheMessageNeverHoldsIt) {
    // Three ways to miss the accepted form: another prefix, a short ending and a capital letter.
    // The assertion on is_sandbox_ai_key fails first if that rule ever changes to admit one of
    // them, instead of leaving a puzzling status mismatch.
    for (const std::string key :
         {"sk-proj-parece-uma-chave-real-0123", "sandbox-curta", "Sandbox-maiusculas-0123"}) {
        ASSERT_FALSE(sandbox::is_sandbox_ai_key(key)) << key;
        const ai::Completion completion = complete(request_with(key));
        EXPECT_EQ(completion.error, CompletionError::unauthorized) << key << describe(completion);
        EXPECT_EQ(completion.status, 401) << key;
        EXPECT_TRUE(completion.simulated) << key;
        EXPECT_FALSE(completion.message.empty()) << key;
        // The message may be shown or stored by callers, so not even a refused key may appear in
        // it whole.
        EXPECT_EQ(completion.message.find(key), std::string::npos) << completion.message;
    }
}

TEST_P(AiStandinTest, EachTriggerGivesItsFailure) {
    struct TriggerCase {
        const char* name;
        const char* trigger;
        bool in_input;  // in the input's text instead of the instructions
        bool json_mode;
        CompletionError error;
        int status;
    };
    const TriggerCase cases[] = {
        {"fail", "[[sandbox:fail]]", false, true, CompletionError::supplier_error, 500},
        {"rate", "[[sandbox:rate]]", true, false, CompletionError::rate_limited, 429},
        {"invalid text", "[[sandbox:invalid]]", true, false, CompletionError::invalid_answer, 200},
        {"slow past the timeout", "[[sandbox:slow=3000]]", false, false, CompletionError::timeout,
         0},
    };
    for (const TriggerCase& each : cases) {
        ai::CompletionRequest asked = request();
        // One short limit for every row. It is far below the 3000 ms of the slow trigger, so that
        // row must time out, while the other rows have to answer within 400 ms.
        asked.timeout = 400ms;
        // The trigger sits after other words inside a JSON string, so it must be found within a
        // longer text and not only as a whole value.
        if (each.in_input)
            asked.input["observacao"] = std::string{"ver "} + each.trigger;
        else
            asked.instructions += each.trigger;
        if (each.json_mode)
            asked.output_schema = k_schema;
        const ai::Completion completion = complete(asked);
        EXPECT_EQ(completion.error, each.error) << each.name << ": " << describe(completion);
        EXPECT_EQ(completion.status, each.status) << each.name;
        EXPECT_FALSE(completion.message.empty()) << each.name;
    }
}

// In JSON mode the call succeeds even though the answer breaks the schema: the adapter parses the
// text but does not validate it. Callers that depend on the schema have to check the value
// themselves.
TEST_P(AiStandinTest, TheInvalidTriggerInJsonModeBreaksTheSchema) {
    ai::CompletionRequest asked = request();
    asked.output_schema = k_schema;
    asked.input["nota"] = "[[sandbox:invalid]]";
    const ai::Completion completion = complete(asked);
    ASSERT_TRUE(completion.ok()) << describe(completion);
    ASSERT_TRUE(completion.json);
    EXPECT_FALSE(satisfies(k_schema, *completion.json)) << completion.json->dump();
}

TEST_P(AiStandinTest, InputThatIsNotUtf8IsSentReplacedInsteadOfThrowing) {
    ai::CompletionRequest asked = request();
    // The byte 0xFF never occurs in valid UTF-8, and dump() in its default mode throws on such a
    // string. The request must still go out, and the answer lists all three keys in sorted order.
    asked.input["texto"] = std::string{"ol\xff"};
    const ai::Completion completion = complete(asked);
    ASSERT_TRUE(completion.ok()) << describe(completion);
    EXPECT_EQ(completion.text, "Resposta simulada para as entradas: cliente, texto, valor.");
}

TEST_P(AiStandinTest, SlowWithinTheTimeoutStillAnswers) {
    ai::CompletionRequest asked = request();
    // The delay of 150 ms is well inside the 5 s of request_with, so the trigger slows the answer
    // without changing its outcome.
    asked.instructions += " [[sandbox:slow=150]]";
    const ai::Completion completion = complete(asked);
    ASSERT_TRUE(completion.ok()) << describe(completion);
}

TEST_P(AiStandinTest, TheRecordedCallHasTheKeyMaskedInItsHeader) {
    ASSERT_TRUE(complete(request()).ok());
    const std::vector<sandbox::RecordedCall> calls = m_sandbox.calls();
    // A count of one also shows that a successful completion takes a single request, with no retry
    // or preliminary call.
    ASSERT_EQ(calls.size(), 1u);
    const sandbox::RecordedCall& call = calls.front();
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.path, GetParam().path);
    EXPECT_TRUE(call.query.empty());
    const std::string header =
        std::string{GetParam().supplier} == "openai" ? "Authorization" : "x-api-key";
    bool masked = false;
    // The key is searched for in every header, not just the expected one. The mask is matched at
    // the end of the value, so text in front of it, such as an authorization scheme, does not
    // matter. If the expected header is absent, masked stays false and the test fails.
    for (const auto& [name, value] : call.headers) {
        EXPECT_EQ(value.find(GetParam().key), std::string::npos) << name;
        if (name == header)
            masked = value.ends_with(std::string{sandbox::k_mask});
    }
    EXPECT_TRUE(masked) << sandbox::call_json(call).dump();
}

TEST_P(AiStandinTest, ASlowAnswerEndsWhenTheSandboxStops) {
    ai::CompletionRequest asked = request();
    asked.instructions += "[[sandbox:slow=30000]]";
    // The timeout is longer than the 30 s delay, and both are longer than the 10 s allowed for the
    // future below. A result within those 10 s can therefore come neither from the timeout nor
    // from the delay running out, only from the stop.
    asked.timeout = 60s;
    // The lambda holds asked by reference, which works because asked is declared first and so
    // outlives the future. The destructor of a future from std::async waits for its task, so
    // leaving the test early still waits for the call to end.
    auto pending = std::async(std::launch::async, [&] { return complete(asked); });
    // Let the call reach the stand-in before stopping.
    for (int i = 0; i < 200 && m_sandbox.calls().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // The loop above gives up after about 2 s. Without this check, a call that never arrived would
    // fail against a stopped sandbox and the test would pass without having interrupted anything.
    ASSERT_FALSE(m_sandbox.calls().empty());
    m_sandbox.stop();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pending.get().ok());
}

// Runs each AiStandinTest case once per supplier, with the supplier's name as the suffix.
INSTANTIATE_TEST_SUITE_P(Suppliers, AiStandinTest, ::testing::ValuesIn(k_suppliers),
                         [](const auto& suite) { return std::string{suite.param.supplier}; });

// Calls the generator directly, without HTTP, for schemas k_schema does not cover. The expected
// values carry the weight here, since satisfies does not look at minItems, minimum or maximum.
TEST(AiStandins, SampleValuesFollowTheSchemaAndSurviveOddOnes) {
    json deep = json{{"type", "string"}};
    // Wraps a string schema in 60 objects, each holding the previous one under "n". None of them
    // lists "n" as required, so an answer that stops partway down is still valid.
    for (int i = 0; i < 60; ++i)
        deep = json{{"type", "object"}, {"properties", {{"n", deep}}}};
    // The odd rows show how unusable keywords are treated: a minItems given as the string "3" is
    // ignored and yields an empty array, and a type of 4 yields the plain string sample. A list of
    // types skips null in favour of the type that carries a value.
    const std::pair<json, json> cases[] = {
        {json::parse(R"({"type": "array", "minItems": 2, "items": {"type": "integer"}})"),
         json::parse("[1, 1]")},
        {json::parse(R"({"type": ["null", "string"]})"), "simulado"},
        {json::parse(R"({"type": "string", "enum": ["b", "a"]})"), "b"},
        {json::parse(R"({"const": 7})"), 7},
        {json::parse(R"({"type": "integer", "minimum": 5})"), 5},
        {json::parse(R"({"type": "number", "maximum": 0.5})"), 0.5},
        {json::parse(R"({"type": "array", "minItems": "3"})"), json::array()},
        {json::parse(R"({"type": "object"})"), json::object()},
        {json::parse(R"({"type": 4})"), "simulado"},
    };
    for (const auto& [schema, expected] : cases) {
        EXPECT_EQ(sandbox::sample_for_schema(schema), expected) << schema.dump();
        EXPECT_TRUE(satisfies(schema, sandbox::sample_for_schema(schema))) << schema.dump();
    }
    // Deeper than the stand-in follows: an answer still comes, without overflowing the stack.
    EXPECT_TRUE(sandbox::sample_for_schema(deep).is_object());
    EXPECT_FALSE(satisfies(k_schema, sandbox::breaking_value_for_schema(k_schema)));
}

// Posts raw requests instead of using the adapters, which send well-formed calls and so could not
// produce these mistakes.
TEST(AiStandins, RefuseInTheSuppliersOwnErrorShapes) {
    sandbox::Sandbox box;
    box.start();
    httplib::Client http("127.0.0.1", box.port());
    const std::string openai = "/sandbox/ai/openai/v1/chat/completions";
    const std::string anthropic = "/sandbox/ai/anthropic/v1/messages";
    // This body serves two purposes: it is complete for the first supplier, and for the second it
    // is the case without max_tokens.
    const std::string chat = R"({"model": "m", "messages": [{"role": "user", "content": "{}"}]})";
    const std::string message =
        R"({"model": "m", "max_tokens": 5, "messages": [{"role": "user", "content": "{}"}]})";
    const httplib::Headers good_openai = {{"Authorization", std::string{"Bearer "} + k_openai_key}};
    const httplib::Headers good_anthropic = {{"x-api-key", k_anthropic_key},
                                             {"anthropic-version", "2023-06-01"}};
    struct RawCase {
        const char* name;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
        const char* error_type;  // error.type
    };
    // Every row is right except for the one thing its name states, so the status and error type
    // can be traced to that. The bearer row shows that a key valid for one header is refused in
    // another.
    const RawCase cases[] = {
        {"openai without a key", openai, {}, chat, 401, "invalid_request_error"},
        {"openai with the key outside the scheme",
         openai,
         {{"Authorization", k_openai_key}},
         chat,
         401,
         "invalid_request_error"},
        {"openai body not JSON", openai, good_openai, "{", 400, "invalid_request_error"},
        {"openai without messages", openai, good_openai, R"({"model": "m"})", 400,
         "invalid_request_error"},
        {"anthropic key in the bearer header",
         anthropic,
         {{"Authorization", std::string{"Bearer "} + k_anthropic_key},
          {"anthropic-version", "2023-06-01"}},
         message,
         401,
         "authentication_error"},
        {"anthropic without a version",
         anthropic,
         {{"x-api-key", k_anthropic_key}},
         message,
         400,
         "invalid_request_error"},
        {"anthropic without max_tokens", anthropic, good_anthropic, chat, 400,
         "invalid_request_error"},
    };
    for (const RawCase& each : cases) {
        const httplib::Result result =
            http.Post(each.path, each.headers, each.body, "application/json");
        ASSERT_TRUE(result) << each.name;
        EXPECT_EQ(result->status, each.status) << each.name << ": " << result->body;
        EXPECT_EQ(result->get_header_value("X-Varnel-Simulated"), "true") << each.name;
        // Parsing with exceptions turned off gives a discarded value for a bad body, so the next
        // assertion reports the case by name instead of the test ending in an exception.
        const json body = json::parse(result->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << each.name;
        EXPECT_EQ(body["error"]["type"], each.error_type) << each.name << ": " << result->body;
        EXPECT_TRUE(body["error"]["message"].is_string()) << each.name;
        // The second supplier also marks the outer object with its own "type"; the first has only
        // the "error" member.
        if (each.path == anthropic) {
            EXPECT_EQ(body["type"], "error") << each.name;
        }
    }
    // Both accept their own shape with a good key.
    EXPECT_EQ(http.Post(openai, good_openai, chat, "application/json")->status, 200);
    EXPECT_EQ(http.Post(anthropic, good_anthropic, message, "application/json")->status, 200);
}

// A supplier on loopback that answers what the test tells it and keeps the request it got.
class ScriptedSupplier {
  public:
    ScriptedSupplier() {
        // The pattern matches any path, so a wrong path from an adapter is still answered and
        // recorded, and the test can compare it. The handler runs on the server's threads, hence
        // the lock around the script and the record.
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            m_seen.push_back(request);
            response.status = m_status;
            response.set_content(m_body, "application/json");
        });
        // Binding comes first so that the port is known to origin() as soon as the constructor
        // ends. listen_after_bind blocks until the server stops, which is why it has its own
        // thread.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits up to about 5 s for the listening loop to run. Without the wait, a very short test
        // could call stop() before there was anything to stop and then hang in join().
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(1ms);
    }
    ~ScriptedSupplier() {
        // Stopping makes listen_after_bind return, and only then can join() finish. The join is
        // needed before the members go, because the thread uses m_server and a std::thread
        // destroyed while joinable ends the program.
        m_server.stop();
        m_thread.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Status and body change under one lock, so a request never sees the new status with the old
    // body. The script stays in force for all later calls until it is replaced.
    void answer(int status, std::string body) {
        const std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    // Returns a copy, so the caller can read it without the lock while the server goes on
    // recording.
    std::vector<httplib::Request> seen() const {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = "{}";
    std::vector<httplib::Request> m_seen;
};

class AiScriptedTest : public ::testing::TestWithParam<SupplierCase> {
  protected:
    AiScriptedTest() {
        outbound::Options options;
        // The scripted supplier takes the sandbox's place in both the client and the adapter. The
        // adapter therefore uses its sandbox paths, which is why the recorded path is compared
        // with the one in SupplierCase.
        options.sandbox_origin = m_supplier.origin();
        m_client = std::make_unique<outbound::Client>(options);
        m_adapter = ai::adapter_for(GetParam().supplier, *m_client, m_supplier.origin());
    }
    bool openai() const { return std::string{GetParam().supplier} == "openai"; }
    // A success body of the supplier carrying the text.
    std::string success_with(const std::string& text) const {
        // The usage numbers are fixed and deliberately unrelated to the text. For {"nome":"Ana"},
        // 14 bytes, count_tokens would give 4, so finding 3 in the completion shows that the
        // supplier's own count was read.
        if (openai())
            return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}},
                        {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 3}}}}
                .dump();
        return json{{"content", {{{"type", "text"}, {"text", text}}}},
                    {"usage", {{"input_tokens", 7}, {"output_tokens", 3}}}}
            .dump();
    }

    // A success body in which the model declined to answer.
    std::string refusal() const {
        // The two suppliers signal a refusal differently: one sends null content with a "refusal"
        // text, the other an empty content list with a stop reason. The adapters must turn both
        // into the same error.
        if (openai())
            return json::parse(R"({"choices": [{"message": {"role": "assistant", "content": null,
                "refusal": "Não posso ajudar com isso."}}]})")
                .dump();
        return json::parse(R"({"content": [], "stop_reason": "refusal"})").dump();
    }

    ScriptedSupplier m_supplier;
    std::unique_ptr<outbound::Client> m_client;
    std::unique_ptr<ai::Adapter> m_adapter;
};

TEST_P(AiScriptedTest, TheKeyTravelsOnlyInTheSuppliersHeaderAndTheSchemaInItsField) {
    m_supplier.answer(200, success_with(R"({"nome":"Ana"})"));
    ai::CompletionRequest asked = request_with(GetParam().key);
    asked.output_schema = k_schema;
    asked.max_output_tokens = 77;
    const ai::Completion completion = m_adapter->complete(asked);
    ASSERT_TRUE(completion.ok()) << describe(completion);
    // The schema asks for eight members and this answer has one, yet it is accepted: the adapter
    // hands over whatever JSON it parsed.
    EXPECT_EQ(completion.json, json({{"nome", "Ana"}}));
    EXPECT_EQ(completion.usage.input_tokens, 7);
    EXPECT_EQ(completion.usage.output_tokens, 3);
    // The call went to the address given as the sandbox, so the flag cannot come from the address
    // alone; this server does not mark its answers as simulated.
    EXPECT_FALSE(completion.simulated);

    const std::vector<httplib::Request> seen = m_supplier.seen();
    ASSERT_EQ(seen.size(), 1u);
    const httplib::Request& call = seen.front();
    const std::string key = GetParam().key;
    EXPECT_EQ(call.path, GetParam().path);
    EXPECT_TRUE(call.params.empty());
    EXPECT_EQ(call.body.find(key), std::string::npos);
    // Counts the headers that hold the key anywhere in their value. Together with the checks on
    // path, parameters and body, a count of one rules out a second copy elsewhere in the request.
    int carrying = 0;
    for (const auto& [name, value] : call.headers)
        if (value.find(key) != std::string::npos)
            ++carrying;
    EXPECT_EQ(carrying, 1);

    const json body = json::parse(call.body);
    EXPECT_EQ(body["model"], "modelo-teste");
    // The same request maps to two layouts. Instructions become the first message for one supplier
    // and a top-level "system" field for the other, and the input travels as its dumped text in
    // the user message. The output limit and the schema also sit under different names.
    if (openai()) {
        EXPECT_EQ(call.get_header_value("Authorization"), "Bearer " + key);
        EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", asked.instructions}}));
        EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", asked.input.dump()}}));
        EXPECT_EQ(body["response_format"]["type"], "json_schema");
        EXPECT_EQ(body["response_format"]["json_schema"]["schema"], k_schema);
        EXPECT_EQ(body["max_completion_tokens"], 77);
    } else {
        EXPECT_EQ(call.get_header_value("x-api-key"), key);
        EXPECT_EQ(call.get_header_value("anthropic-version"), "2023-06-01");
        EXPECT_EQ(body["system"], asked.instructions);
        EXPECT_EQ(body["messages"][0], json({{"role", "user"}, {"content", asked.input.dump()}}));
        EXPECT_EQ(body["output_config"]["format"],
                  json({{"type", "json_schema"}, {"schema", k_schema}}));
        EXPECT_EQ(body["max_tokens"], 77);
    }
}

TEST_P(AiScriptedTest, StatusesAndBodiesMapToTheirErrorsWithoutTheKey) {
    const std::string key = GetParam().key;
    // Suppliers echo part or all of a refused key; the message must not.
    const std::string echoed =
        json{{"error", {{"message", "Incorrect API key provided: " + key}}}}.dump();
    // Each repeat is 7 bytes. After the two x's, byte 300 is offset 298 in the repeats, and 298
    // mod 7 is 4, the second byte of "ã". Without the prefix it would be offset 6, a space, and a
    // cut there would split nothing.
    std::string accents = "xx";  // so that byte 300 falls inside a character
    for (int i = 0; i < 200; ++i)
        accents += "ação ";
    const std::string long_message = json{{"error", {{"message", accents}}}}.dump();
    struct AnswerCase {
        const char* name;
        int status;
        std::string body;
        bool json_mode;
        CompletionError error;
        const char* says = "";
    };
    // The error is chosen from the status first, and a 200 can still be an invalid answer because
    // of its body. The row with wrong types carries broken fields for both suppliers at once, so
    // one body exercises either adapter and must not make it throw.
    const std::vector<AnswerCase> cases = {
        {"401 echoing the key", 401, echoed, false, CompletionError::unauthorized},
        {"403", 403, "{}", false, CompletionError::unauthorized},
        {"429", 429, echoed, false, CompletionError::rate_limited},
        {"502 without JSON", 502, "<html>bad gateway</html>", false,
         CompletionError::supplier_error},
        {"400", 400, echoed, false, CompletionError::supplier_error},
        {"200 not JSON", 200, "não é JSON", false, CompletionError::invalid_answer},
        {"200 without the text", 200, R"({"usage":{}})", false, CompletionError::invalid_answer},
        {"500 with a long message", 500, long_message, false, CompletionError::supplier_error},
        {"200 with fields of the wrong types", 200,
         R"({"choices": [{"message": {"content": 5}}], "content": [{"type": 5, "text": "x"}],
             "usage": "muitos"})",
         false, CompletionError::invalid_answer},
        {"200 refused by the model", 200, refusal(), true, CompletionError::invalid_answer,
         "recusou-se a responder"},
    };
    for (const AnswerCase& each : cases) {
        // One supplier and one adapter serve all rows, so the script is replaced before each call;
        // a failure in one row must leave nothing behind that affects the next.
        m_supplier.answer(each.status, each.body);
        ai::CompletionRequest asked = request_with(key);
        if (each.json_mode)
            asked.output_schema = k_schema;
        const ai::Completion completion = m_adapter->complete(asked);
        EXPECT_EQ(completion.error, each.error) << each.name << ": " << describe(completion);
        EXPECT_EQ(completion.status, each.status) << each.name;
        EXPECT_FALSE(completion.message.empty()) << each.name;
        EXPECT_EQ(completion.message.find(key), std::string::npos)
            << each.name << ": " << completion.message;
        EXPECT_FALSE(completion.json) << each.name;
        // Cut or not, the message stays text that can be stored as JSON.
        EXPECT_NO_THROW(static_cast<void>(json(completion.message).dump())) << each.name;
        EXPECT_NE(completion.message.find(each.says), std::string::npos)
            << each.name << ": " << completion.message;
    }
}

TEST_P(AiScriptedTest, InJsonModeATextThatIsNotJsonComesBackWithoutJson) {
    // Text that does not parse is not treated as an error: the completion is ok, the raw text is
    // kept and json stays unset. Callers in JSON mode must therefore check json as well as ok().
    m_supplier.answer(200, success_with("talvez {"));
    ai::CompletionRequest asked = request_with(GetParam().key);
    asked.output_schema = k_schema;
    const ai::Completion completion = m_adapter->complete(asked);
    ASSERT_TRUE(completion.ok()) << describe(completion);
    EXPECT_EQ(completion.text, "talvez {");
    EXPECT_FALSE(completion.json);
    EXPECT_EQ(completion.usage.output_tokens, 3);
}

TEST_P(AiScriptedTest, AnEmptyKeyIsRefusedWithoutACall) {
    const ai::Completion completion = m_adapter->complete(request_with(""));
    EXPECT_EQ(completion.error, CompletionError::unauthorized) << describe(completion);
    // A status of 0 tells this refusal apart from a supplier's 401: the adapter decided by itself,
    // and the supplier saw no request.
    EXPECT_EQ(completion.status, 0);
    EXPECT_TRUE(m_supplier.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Suppliers, AiScriptedTest, ::testing::ValuesIn(k_suppliers),
                         [](const auto& suite) { return std::string{suite.param.supplier}; });

// Answers nothing and notes which names were asked, so no call leaves the machine.
class RefusingResolver final : public outbound::AddressResolver {
  public:
    // An empty resolution leaves the client with no address to connect to, which the adapters
    // report as a network error. The deadline is ignored because the answer is immediate.
    outbound::Resolution resolve(std::string_view host,
                                 std::chrono::steady_clock::time_point) const override {
        const std::lock_guard lock(m_mutex);
        m_asked.emplace_back(host);
        return {};
    }
    std::vector<std::string> asked() const {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }

  private:
    // Mutable because resolve is const in the interface and still has to lock and take notes.
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_asked;
};

TEST(AiAdapters, WithoutASandboxTheyAimAtTheSuppliersRealAddresses) {
    // The test keeps its own shared pointer beside the one in the options, so it can read the
    // noted names after the client has used the resolver.
    auto resolver = std::make_shared<RefusingResolver>();
    outbound::Options options;
    options.resolver = resolver;
    const outbound::Client client(options);
    const struct {
        const char* supplier;
        const char* host;
    } cases[] = {{"openai", "api.openai.com"}, {"anthropic", "api.anthropic.com"}};
    for (const auto& each : cases) {
        // With no sandbox origin the adapter falls back to the supplier's public host. The client
        // has no sandbox origin in its options either.
        const auto adapter = ai::adapter_for(each.supplier, client, std::nullopt);
        ASSERT_TRUE(adapter) << each.supplier;
        const std::string key = std::string{"sk-"} + each.supplier + "-chave-de-producao-1234";
        const ai::Completion completion = adapter->complete(request_with(key));
        EXPECT_EQ(completion.error, CompletionError::network) << describe(completion);
        EXPECT_EQ(completion.status, 0);
        EXPECT_EQ(completion.message.find(key), std::string::npos);
        // Stops the test before back() is called on an empty list, which would be undefined. The
        // list grows over the loop, so the last entry belongs to the current supplier.
        ASSERT_FALSE(resolver->asked().empty()) << each.supplier;
        EXPECT_EQ(resolver->asked().back(), each.host);
    }
    // Two suppliers, two lookups: a failed resolution is not retried.
    EXPECT_EQ(resolver->asked().size(), 2u);
    EXPECT_FALSE(ai::adapter_for("mistral", client, std::nullopt));
    EXPECT_FALSE(ai::adapter_for("", client, std::nullopt));
}

// The count is by bytes and not by characters: "ção" has 3 characters but 5 bytes, so it costs 2
// tokens, just like "abcde". An exact multiple does not round up, as "abcd" with 1 and 400 bytes
// with 100 show.
TEST(AiAdapters, CountTokensIsACeilingOfUtf8BytesByFour) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"ção", 2}, {std::string(400, 'x'), 100}};
    for (const auto& [text, tokens] : cases)
        EXPECT_EQ(ai::count_tokens(text), tokens) << text;
}

// Together with the next test, this pins the two values the health answer uses to tell operators
// whether completions are simulated.
TEST_F(ServerTest, HealthSaysTheAiAnswersFromTheSandbox) {
    EXPECT_EQ(data_of(get("/api/health"))["ai"], "sandbox");
}

TEST(AiHealth, WithoutTheSandboxTheSuppliersAnswer) {
    Options options = test_options();
    options.sandbox = SandboxMode::off;
    // Starts its own server because the sandbox mode is handed over at construction and the
    // fixture's server is already set up with the other mode.
    RunningServer server(options);
    httplib::Client http("127.0.0.1", server.port());
    EXPECT_EQ(data_of(http.Get("/api/health"))["ai"], "suppliers");
}

}  // namespace
}  // namespace devserver::testing
