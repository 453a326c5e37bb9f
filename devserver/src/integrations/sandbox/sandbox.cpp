/*
 * Runs a fake HTTP API on a loopback port and remembers the calls it gets. Sandbox is a thin shell
 * over State, which owns the server, the record and the failure counters. The constructor checks
 * the host, registers the routes and binds; start() runs the listener on a thread, and stop()
 * wakes sleeping handlers before joining it. A request to most endpoints passes a wrapper that
 * records it masked and then calls the handler, while the AI endpoints record through a hook.
 * Handlers run concurrently, so the record, the counters and the stop flag each have their own
 * mutex.
 */
#include "integrations/sandbox/sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "http/bounded_server.h"
#include "http/connection_limits.h"
#include "integrations/sandbox/ai_standins.h"
#include "integrations/sandbox/oauth.h"

namespace integrations::sandbox {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Size of one write of the big answer; the last write may be shorter.
constexpr std::size_t k_big_chunk = 64 * 1024;
constexpr std::size_t k_max_request_body = 16 * 1024 * 1024;

// Added by the library to every request; not something the caller sent.
constexpr std::array<std::string_view, 4> k_library_headers = {"REMOTE_ADDR", "REMOTE_PORT",
                                                               "LOCAL_ADDR", "LOCAL_PORT"};

// Makes spellings of one name compare equal: "X-Api_Key" becomes "xapikey". The cast to unsigned
// char is needed because std::tolower is undefined for negative char values.
std::string squeezed_lower(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c != '-' && c != '_') {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

// "key" as a whole word of a name split at "-" and "_": "key", "x-key", "key_id"; not "monkey".
bool has_key_word(std::string_view name) {
    std::size_t start = 0;
    // With "x-key" the words are "x" (0 to 1) and "key" (2 to 5). After the last word end is
    // clamped to the size, so start becomes size + 1 and the loop ends; a name ending in a
    // separator just yields one empty word.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("-_", start), name.size());
        const std::string_view word = name.substr(start, end - start);
        if (word.size() == 3 && std::tolower(static_cast<unsigned char>(word[0])) == 'k' &&
            std::tolower(static_cast<unsigned char>(word[1])) == 'e' &&
            std::tolower(static_cast<unsigned char>(word[2])) == 'y') {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool is_library_header(std::string_view name) {
    return std::find(k_library_headers.begin(), k_library_headers.end(), name) !=
           k_library_headers.end();
}

// Accepts a string only when it is a decimal number from end to end: "12a" stops early at the "a"
// and gives nothing, as do an empty string, a sign and a value beyond 64 bits.
std::optional<std::uint64_t> number(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The body must be a JSON object, or null, because adding a named member to an array or a string
// throws.
void reply(httplib::Response& response, int status, json body) {
    body["simulated"] = true;
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& response, int status, std::string_view code,
            std::string_view message) {
    reply(response, status, json{{"error", {{"code", code}, {"message", message}}}});
}

// Names to values; a name sent more than once gets the list of its values.
template <typename Map>
json grouped(const Map& pairs, bool skip_library_headers) {
    json out = json::object();
    for (const auto& [name, value] : pairs) {
        if (skip_library_headers && is_library_header(name)) {
            continue;
        }
        // For a=1, a=2, a=3 the entry goes from "1" to ["1","2"] to ["1","2","3"]. The incoming
        // values are strings, so an array here can only mean an earlier repeat.
        if (!out.contains(name)) {
            out[name] = value;
        } else if (out[name].is_array()) {
            out[name].push_back(value);
        } else {
            out[name] = json::array({out[name], value});
        }
    }
    return out;
}

// An array of name and value objects, not one object, so that repeated names and the order of the
// pairs survive.
json pairs_json(const Pairs& pairs) {
    json out = json::array();
    for (const auto& [name, value] : pairs) {
        out.push_back(json{{"name", name}, {"value", value}});
    }
    return out;
}

// Only the value is replaced; the name stays, so the record still shows that a secret was sent.
template <typename Map>
Pairs masked_pairs(const Map& pairs, bool skip_library_headers) {
    Pairs out;
    for (const auto& [name, value] : pairs) {
        if (skip_library_headers && is_library_header(name)) {
            continue;
        }
        out.emplace_back(name, is_secret_name(name) ? masked_value(value) : value);
    }
    return out;
}

// Only numeric addresses parse, so a name such as "localhost" is refused without any lookup. For
// IPv4 the whole 127 block counts; ntohl puts the first octet in the top byte, which the shift
// then isolates. IPv6 has a single loopback address.
bool is_loopback_literal(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The library closes its listening socket only when it stops listening; a sandbox bound but never
// started closes it here.
class SandboxServer final : public http::BoundedServer {
  public:
    using http::BoundedServer::BoundedServer;

    void close_unused_listener() {
        // The exchange takes the socket and leaves the invalid mark in one step, so a second call
        // finds nothing to close.
        const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
        if (listener != INVALID_SOCKET) {
            ::close(listener);
        }
    }
};

http::ConnectionLimits sandbox_limits() {
    http::ConnectionLimits limits;
    // Room for a few calls hanging at once beside the ones under test.
    limits.workers = 16;
    return limits;
}

}  // namespace

// The parts match anywhere in the squeezed name, so "client_secret" is caught by "secret" and
// "Set-Cookie" by "cookie". This also masks harmless names such as "max_tokens". "key" needs the
// separate whole-word test, because as a plain part it would match "monkey" too.
bool is_secret_name(std::string_view name) {
    const std::string squeezed = squeezed_lower(name);
    constexpr std::string_view k_parts[] = {
        "authorization", "cookie",    "token",      "secret",    "password",  "passwd",    "apikey",
        "credential",    "signature", "privatekey", "accesskey", "clientkey", "sessionid",
    };
    return std::any_of(
               std::begin(k_parts), std::end(k_parts),
               [&](std::string_view part) { return squeezed.find(part) != std::string::npos; }) ||
           has_key_word(name);
}

std::string masked_value(std::string_view value) {
    // "Bearer abc", "Basic dXNlcjpw": the scheme says how the caller authenticated, not with what.
    const std::size_t space = value.find(' ');
    // "Bearer abc" has its space at 6 of 10 characters with only letters before it, so "Bearer" is
    // kept. A value that starts with a space, or whose first space is its last character, becomes
    // the mask alone. The npos test comes first, so the size is at least 1 when 1 is subtracted.
    if (space != std::string_view::npos && space > 0 && space < value.size() - 1 &&
        std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(space),
                    [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; })) {
        return std::string{value.substr(0, space)} + " " + std::string{k_mask};
    }
    return std::string{k_mask};
}

json call_json(const RecordedCall& call) {
    return json{{"method", call.method},
                {"path", call.path},
                {"query", pairs_json(call.query)},
                {"headers", pairs_json(call.headers)},
                {"bodyBytes", call.body_bytes}};
}

// Handlers capture this object's address, so it must stay in place until the server thread is
// joined. run_mutex covers starting and stopping and is not taken by handlers, which is why stop()
// can hold it while they finish. The other mutexes are held briefly, apart from the wait, which
// releases its own while sleeping.
struct Sandbox::State {
    explicit State(Settings given) : settings(std::move(given)), server(sandbox_limits()) {}

    void record(const httplib::Request& request) {
        // Masking happens before anything is stored, and of the body only the size is kept. The
        // library also puts form fields into params, so a posted client_secret lands in the query
        // list, masked.
        RecordedCall call{request.method, request.path, masked_pairs(request.params, false),
                          masked_pairs(request.headers, true), request.body.size()};
        const std::lock_guard lock(calls_mutex);
        recorded.push_back(std::move(call));
        // Trimming after the push makes a limit of 0 work: the new call is dropped at once.
        while (recorded.size() > settings.max_recorded_calls) {
            recorded.pop_front();
        }
    }

    // Waits until `until`; false when the sandbox is stopping.
    bool wait_until(Clock::time_point until) {
        std::unique_lock lock(wait_mutex);
        // The predicate is checked before sleeping and after each wake-up, so a stop that came
        // earlier ends the wait at once and a spurious wake-up does not. On a timeout it is still
        // false, which the negation turns into true.
        return !wake.wait_until(lock, until, [this] { return stopping; });
    }

    // The call's number for its key, from 1; the oldest key goes when there are too many.
    std::uint64_t count_call(const std::string& key) {
        const std::lock_guard lock(fail_mutex);
        auto found = fail_counts.find(key);
        if (found == fail_counts.end()) {
            // fail_order holds each key of fail_counts once, in order of first use, so both must
            // change together. Using a key again does not move it back in the queue, and a key
            // that was dropped starts again from 1.
            if (fail_order.size() >= k_max_fail_keys) {
                fail_counts.erase(fail_order.front());
                fail_order.pop_front();
            }
            found = fail_counts.emplace(key, 0).first;
            fail_order.push_back(key);
        }
        return ++found->second;
    }

    void add_routes();

    Settings settings;
    SandboxServer server;
    std::string origin;
    int port = 0;

    mutable std::mutex calls_mutex;
    std::deque<RecordedCall> recorded;

    std::mutex fail_mutex;
    std::map<std::string, std::uint64_t> fail_counts;
    std::deque<std::string> fail_order;

    std::mutex wait_mutex;
    std::condition_variable wake;
    bool stopping = false;

    std::mutex run_mutex;
    std::thread thread;
    bool started = false;
    bool stopped = false;
};

void Sandbox::State::add_routes() {
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Recording comes before the handler, so a call that hangs is already listed while it waits.
    const auto recorded_handler = [this](Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& request,
                                                    httplib::Response& response) {
            record(request);
            handler(request, response);
        };
    };
    const auto every_method = [this, &recorded_handler](const std::string& pattern,
                                                        const Handler& handler) {
        // HEAD goes to the GET handler.
        server.Get(pattern, recorded_handler(handler));
        server.Post(pattern, recorded_handler(handler));
        server.Put(pattern, recorded_handler(handler));
        server.Patch(pattern, recorded_handler(handler));
        server.Delete(pattern, recorded_handler(handler));
        server.Options(pattern, recorded_handler(handler));
    };

    // Unlike the record, the echo returns values unmasked, so a caller can check exactly what it
    // sent.
    every_method("/sandbox/echo", [](const httplib::Request& request, httplib::Response& response) {
        json body{{"method", request.method},
                  {"path", request.path},
                  {"query", grouped(request.params, false)},
                  {"headers", grouped(request.headers, true)},
                  {"body", request.body}};
        if (!request.body.empty()) {
            // With exceptions turned off, a body that is not JSON parses to a discarded value; the
            // answer then has no "json" member, and the raw text is still there.
            json parsed = json::parse(request.body, nullptr, false);
            if (!parsed.is_discarded()) {
                body["json"] = std::move(parsed);
            }
        }
        reply(response, 200, std::move(body));
    });

    every_method(R"(/sandbox/status/(\d{1,3}))",
                 [](const httplib::Request& request, httplib::Response& response) {
                     const auto status = number(request.matches[1].str()).value_or(0);
                     // Statuses below 200 are interim in HTTP and cannot stand as a final answer,
                     // so 100 is refused like 600.
                     if (status < 200 || status > 599) {
                         refuse(response, 400, "invalid_request",
                                "O status simulado deve ficar entre 200 e 599.");
                         return;
                     }
                     const int code = static_cast<int>(status);
                     // HTTP allows no body with these two, so they skip reply() and carry only the
                     // simulated header.
                     if (code == 204 || code == 304) {
                         response.status = code;
                         return;
                     }
                     reply(response, code, json{{"status", code}});
                 });

    every_method(R"(/sandbox/fail/([A-Za-z0-9._~-]{1,100})/(\d{1,6}))", [this](
                                                                            const httplib::Request&
                                                                                request,
                                                                            httplib::Response&
                                                                                response) {
        const std::string key = request.matches[1].str();
        const std::uint64_t failures = number(request.matches[2].str()).value_or(0);
        const std::uint64_t call = count_call(key);
        // With n = 2, calls 1 and 2 get 503 and call 3 gets 200. The count belongs to the key
        // alone, across methods and values of n: a third call that asks for n = 5 fails again,
        // since 3 <= 5.
        const bool fails = call <= failures;
        reply(response, fails ? 503 : 200, json{{"key", key}, {"call", call}, {"failed", fails}});
    });

    every_method(R"(/sandbox/hang/(\d{1,9}))", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        const auto asked = std::chrono::milliseconds(number(request.matches[1].str()).value_or(0));
        // A longer request is shortened, not refused: 45000 waits 30000, and waitedMs reports the
        // shortened figure.
        const auto wait = std::min(asked, k_longest_wait);
        if (!wait_until(Clock::now() + wait)) {
            refuse(response, 503, "stopping", "O sandbox está sendo encerrado.");
            return;
        }
        reply(response, 200, json{{"waitedMs", wait.count()}});
    });

    every_method(R"(/sandbox/drip/(\d{1,9}))", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        const auto every = std::chrono::milliseconds(number(request.matches[1].str()).value_or(0));
        // Zero is refused because it would write bytes without pause.
        if (every.count() < 1 || every > k_longest_wait) {
            refuse(response, 400, "invalid_request", "O intervalo deve ficar entre 1 e 30000 ms.");
            return;
        }
        // The end time is fixed once here, so the limit covers the whole stream and not each byte.
        const auto until = Clock::now() + k_longest_wait;
        response.status = 200;
        response.set_chunked_content_provider(
            "text/plain", [this, every, until](std::size_t, httplib::DataSink& sink) {
                // The library calls this again after each byte. With an interval of 20000 ms, the
                // first wait ends at 20 s and writes a byte; the next is cut from 40 s to 30 s and
                // ends the stream. A false return on stopping breaks the answer off without a
                // proper end.
                const auto next = std::min(Clock::now() + every, until);
                if (!wait_until(next)) {
                    return false;
                }
                if (Clock::now() >= until) {
                    sink.done();
                    return true;
                }
                return sink.write(".", 1);
            });
    });

    every_method(R"(/sandbox/big/(\d{1,12}))", [](const httplib::Request& request,
                                                  httplib::Response& response) {
        const std::uint64_t bytes = number(request.matches[1].str()).value_or(0);
        if (bytes > k_max_big_answer) {
            refuse(response, 400, "invalid_request",
                   "O sandbox responde no máximo 67108864 bytes (64 MiB).");
            return;
        }
        // The provider runs after the handler has returned, so its progress lives in shared memory
        // and not in a local variable.
        response.status = 200;
        // Chunked, so the length is learnt only by reading: the caller's cap has to cut it.
        auto sent = std::make_shared<std::uint64_t>(0);
        response.set_chunked_content_provider(
            "application/octet-stream", [bytes, sent](std::size_t, httplib::DataSink& sink) {
                static const std::string k_chunk(k_big_chunk, 'x');
                // For 100000 bytes the writes are 65536 and 34464, and the next call finishes the
                // stream. For 0 the first call finishes it with no data.
                if (*sent >= bytes) {
                    sink.done();
                    return true;
                }
                const std::size_t length =
                    static_cast<std::size_t>(std::min<std::uint64_t>(k_big_chunk, bytes - *sent));
                // A failed write usually means the caller has gone, so the stream ends early and
                // the rest is not produced.
                if (!sink.write(k_chunk.data(), length)) {
                    return false;
                }
                *sent += length;
                return true;
            });
    });

    // Nothing here contacts the target; whether to follow the redirect is left to the caller.
    every_method("/sandbox/redirect", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Location", "http://169.254.169.254/latest/");
        reply(response, 302, json{{"location", "http://169.254.169.254/latest/"}});
    });

    // The values are constant, so checks can name exact paths and results. The price is 10.5 in
    // one item and 20 in the other, so a caller meets both a fraction and an integer in the same
    // field.
    every_method("/sandbox/json", [](const httplib::Request&, httplib::Response& response) {
        reply(response, 200,
              json{{"id", "sim-001"},
                   {"name", "Pedido simulado"},
                   {"total", 1234.5},
                   {"count", 3},
                   {"active", true},
                   {"exists", true},
                   {"nothing", nullptr},
                   {"customer",
                    {{"id", 42},
                     {"name", "Cliente Simulado"},
                     {"address", {{"city", "Curitiba"}, {"state", "PR"}, {"zip", "80000-000"}}}}},
                   {"items", json::array({{{"sku", "A-1"}, {"quantity", 2}, {"price", 10.5}},
                                          {{"sku", "B-2"}, {"quantity", 1}, {"price", 20}}})},
                   {"tags", json::array({"simulado", "teste"})}});
    });

    // These endpoints get the record hook instead of the wrapper, and the stoppable wait so that a
    // slow answer does not hold up stop().
    add_ai_standins(server, {[this](const httplib::Request& request) { record(request); },
                             [this](Clock::time_point until) { return wait_until(until); }});
    add_oauth_routes(server, recorded_handler);

    // Must stay last: the library takes the first pattern that matches in order of registration,
    // and this one matches everything.
    every_method(".*", [](const httplib::Request&, httplib::Response& response) {
        refuse(response, 404, "not_found", "Endpoint do sandbox não encontrado.");
    });
}

Sandbox::Sandbox(Settings settings) : m_state(std::make_unique<State>(std::move(settings))) {
    State& state = *m_state;
    // Checked before binding, so a refused host never opens a port.
    if (!is_loopback_literal(state.settings.host)) {
        throw std::invalid_argument("the sandbox listens on a loopback address only");
    }
    // Set on the server, so handlers that build their answer without reply() carry the mark too.
    state.server.set_default_headers({{std::string{k_simulated_header}, "true"}});
    state.server.set_payload_max_length(k_max_request_body);
    state.add_routes();
    if (state.settings.port == 0) {
        // The system picks the port, and the result has to be kept because settings.port stays 0.
        state.port = state.server.bind_to_any_port(state.settings.host);
        if (state.port <= 0) {
            throw std::runtime_error("cannot listen on " + state.settings.host);
        }
    } else if (state.server.bind_to_port(state.settings.host, state.settings.port)) {
        state.port = state.settings.port;
    } else {
        throw std::runtime_error("cannot listen on " + state.settings.host + ":" +
                                 std::to_string(state.settings.port));
    }
    // An IPv6 host needs brackets in a URL, or its colons would run into the one before the port.
    const bool v6 = state.settings.host.find(':') != std::string::npos;
    state.origin = "http://" + (v6 ? "[" + state.settings.host + "]" : state.settings.host) + ":" +
                   std::to_string(state.port);
}

Sandbox::~Sandbox() {
    stop();
}

void Sandbox::start() {
    State& state = *m_state;
    const std::lock_guard lock(state.run_mutex);
    // A stopped sandbox cannot be started again, because its listening socket is gone.
    if (state.started || state.stopped) {
        return;
    }
    state.started = true;
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // stop() only takes effect once the listener runs.
    for (int i = 0; i < 5000 && !state.server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Sandbox::stop() {
    State& state = *m_state;
    // A second caller blocks here until the first has joined, then returns, so serving has ended
    // for both.
    const std::lock_guard lock(state.run_mutex);
    if (state.stopped) {
        return;
    }
    state.stopped = true;
    {
        // Setting the flag under the waiters' mutex closes the gap between a waiter's check and
        // its sleep; without it the notification could be missed and the wait run its full time.
        const std::lock_guard wait_lock(state.wait_mutex);
        state.stopping = true;
    }
    // Waking comes before the join, because the listener's thread ends only after the handlers in
    // progress, and one of them could otherwise sleep for up to 30 s.
    state.wake.notify_all();
    if (state.thread.joinable()) {
        state.server.stop();
        state.thread.join();
    } else {
        state.server.close_unused_listener();
    }
}

// The origin and the port are written only in the constructor, so reading them needs no lock.
const std::string& Sandbox::origin() const {
    return m_state->origin;
}

int Sandbox::port() const {
    return m_state->port;
}

// Returns a copy made under the lock, so the caller can go through it while new calls are
// recorded.
std::vector<RecordedCall> Sandbox::calls() const {
    const std::lock_guard lock(m_state->calls_mutex);
    return {m_state->recorded.begin(), m_state->recorded.end()};
}

}  // namespace integrations::sandbox
