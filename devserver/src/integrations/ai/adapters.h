#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "integrations/outbound/client.h"

// The AI suppliers' chat APIs behind one interface. Every call goes through the one outbound
// client, so it obeys the same policy as any other outside call.
namespace integrations::ai {

struct Usage {
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
};

struct CompletionRequest {
    std::string organization_id;       // the outbound limiter's key
    std::string api_key;               // the provider's stored key, opened from the vault
    std::string model;
    std::string instructions;          // the system text
    nlohmann::json input = nlohmann::json::object();  // sent as JSON text in the user message
    std::optional<nlohmann::json> output_schema;       // JSON mode: the answer must satisfy it
    std::int64_t max_output_tokens = 1024;
    std::chrono::milliseconds timeout{60000};
};

enum class CompletionError { none, unauthorized, rate_limited, supplier_error, invalid_answer,
                             timeout, network };

struct Completion {
    CompletionError error = CompletionError::none;
    std::string message;     // Portuguese, for people; never the key
    int status = 0;          // the supplier's HTTP status when it answered
    std::string text;        // the model's text
    std::optional<nlohmann::json> json;  // the text parsed, in JSON mode (none when it does not parse)
    Usage usage;
    bool simulated = false;  // the sandbox answered
    bool ok() const { return error == CompletionError::none; }
};

class Adapter {
  public:
    virtual ~Adapter() = default;
    virtual Completion complete(const CompletionRequest& request) const = 0;
};

// "openai" or "anthropic"; none for another supplier. With a sandbox origin the adapter aims at the
// sandbox's stand-in of that supplier; without, at the supplier's real address.
std::unique_ptr<Adapter> adapter_for(std::string_view supplier, const outbound::Client& client,
                                     const std::optional<std::string>& sandbox_origin);

// Deterministic token count of a text: ceil(UTF-8 bytes / 4).
std::int64_t count_tokens(std::string_view text);

}  // namespace integrations::ai
