#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "integrations/outbound/resolver.h"

// The one HTTP client for calls to systems outside the server: connectors, OAuth token calls and
// AI adapters all go through it, so every outside call obeys the same policy.
namespace integrations::outbound {

inline constexpr std::chrono::milliseconds k_connect_timeout{5000};
inline constexpr std::size_t k_max_calls_per_organization = 8;
inline constexpr std::size_t k_default_answer_cap = 1024 * 1024;

enum class FailureCode {
    invalid_url,          // not an absolute URL this client reads the same way a server would
    scheme_not_allowed,   // not https (plain http only for .test names and the sandbox)
    address_not_allowed,  // an address of the name, or the literal, is internal or reserved
    resolution_failed,    // the name has no address
    connect_timeout,      // no connection within the connect timeout
    timeout,              // the call's own deadline passed
    answer_too_large,     // the answer grew past its cap; reading stopped there
    redirect_refused,     // the server answered with a redirection, which is never followed
    tls_failed,           // handshake or certificate verification failed
    too_many_calls,       // the organisation already has its maximum of calls in flight
    network_error,        // connection refused or reset, or a malformed answer
    invalid_request,      // a method, header or deadline this client does not send
    request_too_large,    // the request body is over the client's cap
};

// "invalid_url", "scheme_not_allowed", …: the code as the API reports it.
std::string_view code_name(FailureCode code);

struct Failure {
    FailureCode code;
    std::string message;  // Portuguese; names the host at most, never the path or query
    int status = 0;       // the HTTP status of a refused redirection; 0 otherwise
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string organization_id;  // the limiter's key; required
    std::string method = "GET";   // GET, POST, PUT, PATCH, DELETE or HEAD
    std::string url;              // absolute
    // Sent as given. Host, Content-Length, Transfer-Encoding, Connection, Expect, Upgrade, TE
    // and Keep-Alive are the client's own and refused here.
    HeaderList headers;
    std::string body;
    // The whole call's deadline: resolution, connection, TLS, sending and reading.
    std::chrono::milliseconds timeout{10000};
    // Bytes of the answer body kept at most (the client's own cap applies when lower).
    std::size_t answer_cap = k_default_answer_cap;
};

struct Answer {
    int status = 0;
    HeaderList headers;  // ordered by name, repeated names kept
    std::string body;
    std::chrono::milliseconds elapsed{0};

    // The first value of the header, ignoring the name's case.
    std::optional<std::string> header(std::string_view name) const;
};

class Result {
  public:
    Result(Answer answer) : m_value(std::move(answer)) {}
    Result(Failure failure) : m_value(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<Answer>(m_value); }
    const Answer& answer() const { return std::get<Answer>(m_value); }
    const Failure& failure() const { return std::get<Failure>(m_value); }
    // The failure's code, or none for an answer.
    std::optional<FailureCode> code() const;

  private:
    std::variant<Answer, Failure> m_value;
};

struct Options {
    // The system resolver when empty.
    std::shared_ptr<const AddressResolver> resolver;
    // The development sandbox, "http://127.0.0.1:PORT" (or https, or [::1], or localhost): the
    // only loopback target. A call to this exact scheme, host and port connects there without a
    // lookup; nothing else on loopback is reachable.
    std::optional<std::string> sandbox_origin;
    std::chrono::milliseconds connect_timeout = k_connect_timeout;
    std::chrono::milliseconds max_timeout{300000};
    std::size_t max_calls_per_organization = k_max_calls_per_organization;
    std::size_t max_request_body = 8 * 1024 * 1024;
    std::size_t max_answer_cap = 16 * 1024 * 1024;
    // Trusted roots for https; the system's when both are empty.
    std::string ca_file;
    std::string ca_directory;
    std::string user_agent = "VarnelBPMS/1.0";
};

// Safe to share between threads. Never throws from send(): every failure is a Failure.
// Redirections are answered as `redirect_refused` (with the status), never followed. A call
// past the organisation's limit is refused at once with `too_many_calls`.
class Client {
  public:
    // Throws std::invalid_argument when the sandbox origin is not a loopback http(s) origin: a
    // start-up setting, so a mistake stops the server instead of opening loopback wider.
    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result send(const Request& request) const;

    // The checks that need no lookup (URL form, scheme, literal addresses), for validating a
    // configured address when it is saved; none when they pass.
    std::optional<Failure> check_url(std::string_view url) const;

    // Calls of the organisation in flight now.
    std::size_t in_flight(std::string_view organization_id) const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace integrations::outbound
