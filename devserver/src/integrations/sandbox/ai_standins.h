#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

// The sandbox's stand-ins of the two AI suppliers: their public request and answer shapes on
// loopback, answered deterministically, so agents can run without internet.
//
//   POST /sandbox/ai/openai/v1/chat/completions   key in "Authorization: Bearer …"
//   POST /sandbox/ai/anthropic/v1/messages        key in "x-api-key", "anthropic-version" required
//
// A key is accepted when it starts with "sandbox-" and has at least 16 characters; any other is a
// 401 in the supplier's error shape. The answer names the input keys (plain text) or satisfies the
// request's JSON schema (JSON mode); tokens are count_tokens of each prompt text and of the answer.
// Triggers anywhere in the prompt texts:
//   [[sandbox:fail]]      500
//   [[sandbox:rate]]      429
//   [[sandbox:slow=MS]]   waits MS (at most 30 s; cut short when the sandbox stops), then answers
//   [[sandbox:invalid]]   JSON mode: valid JSON that breaks the schema (every property of the
//                         wrong type); plain text: an answer body without the model's text
namespace integrations::sandbox {

inline constexpr std::string_view k_ai_key_prefix = "sandbox-";
inline constexpr std::size_t k_ai_key_min_length = 16;

struct StandinHooks {
    // Records the call as the sandbox records every call (secrets masked).
    std::function<void(const httplib::Request&)> record;
    // Waits until the time; false when the sandbox is stopping.
    std::function<bool(std::chrono::steady_clock::time_point)> wait_until;
};

// Registers the two endpoints; before the sandbox's catch-all route.
void add_ai_standins(httplib::Server& server, StandinHooks hooks);

bool is_sandbox_ai_key(std::string_view key);

// A value that satisfies the schema (type object, properties with `type`, required,
// additionalProperties false): strings "simulado", integers 1, numbers 1.5, booleans true,
// arrays [], objects with their properties, null null; `const` and the first `enum` value win.
nlohmann::json sample_for_schema(const nlohmann::json& schema);

// A value that breaks the schema: the wrong type at every property.
nlohmann::json breaking_value_for_schema(const nlohmann::json& schema);

}  // namespace integrations::sandbox
