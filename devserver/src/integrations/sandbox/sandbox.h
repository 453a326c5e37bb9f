#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The development sandbox: a test API on its own loopback port that connectors and the policy
// client can call without internet. Every answer says it is simulated (the header
// `X-Varnel-Simulated: true`, and `"simulated": true` in JSON bodies), and every call it gets is
// recorded with its secrets masked.
//
// Endpoints, all under /sandbox/:
//   echo            (any method) the method, path, query, headers and body it got, as JSON
//   status/{n}      answers status n (200 to 599)
//   fail/{key}/{n}  503 for the first n calls with that key, then 200
//   hang/{ms}       waits ms (at most 30 s), then answers
//   drip/{ms}       streams one byte every ms for at most 30 s
//   big/{bytes}     streams that many bytes (at most 64 MiB) without announcing a length
//   redirect        302 to http://169.254.169.254/latest/
//   json            a fixed object with nested values
namespace integrations::sandbox {

inline constexpr std::string_view k_simulated_header = "X-Varnel-Simulated";
inline constexpr std::chrono::milliseconds k_longest_wait{30000};
inline constexpr std::size_t k_max_big_answer = 64 * 1024 * 1024;
inline constexpr std::size_t k_max_fail_keys = 1024;
// What a masked value reads as.
inline constexpr std::string_view k_mask = "••••••";

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedCall {
    std::string method;
    std::string path;
    Pairs query;    // decoded, in the order sent; values of secret names masked
    Pairs headers;  // values of secret names masked
    std::size_t body_bytes = 0;
};

struct Settings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::size_t max_recorded_calls = 200;
};

// Whether a header or parameter name carries a secret: authorization, cookie, token, secret,
// password, api key, credential, signature, private/access/client key, or "key" on its own or
// as a "-"/"_" separated word. Letter case, "-" and "_" do not count.
bool is_secret_name(std::string_view name);

// The mask, keeping an authentication scheme word in front ("Bearer ••••••").
std::string masked_value(std::string_view value);

nlohmann::json call_json(const RecordedCall& call);

class Sandbox {
  public:
    // Binds the port at once, so the origin is known before anything is served; throws
    // std::runtime_error when it cannot, and std::invalid_argument for a host not on loopback.
    explicit Sandbox(Settings settings = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Serves on a thread of its own; returns once it does. Nothing after stop().
    void start();
    // Ends waits and streams in progress, stops serving and joins. Safe to repeat and to call
    // from another thread.
    void stop();

    // "http://127.0.0.1:PORT".
    const std::string& origin() const;
    int port() const;

    // The calls received, oldest first, at most max_recorded_calls of the newest.
    std::vector<RecordedCall> calls() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace integrations::sandbox
