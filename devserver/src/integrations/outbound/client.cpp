/*
 * Sends one outbound HTTP call under a fixed policy and reports the outcome as a Result.
 * Client::send checks the request and the URL, takes a limiter permit, settles which addresses may
 * be dialled, and tries them in order through State::exchange until an attempt ends the search or
 * the deadline passes. That deadline is fixed once and shared by name resolution, socket timeouts,
 * body reading and the watch guard. Address checks have to come before exchange, which dials what
 * it is given. State holds the options, sandbox, limiter and watch that concurrent calls share.
 */
#include "integrations/outbound/client.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "integrations/outbound/deadline_watch.h"
#include "integrations/outbound/limiter.h"
#include "integrations/outbound/url.h"

namespace integrations::outbound {
namespace {

using Clock = std::chrono::steady_clock;

// Compares without regard to case, for header names. The size test comes first because this form
// of std::equal reads as many characters from b as a has.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which bytes from
               // 0x80 up can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Characters allowed in a header name. Space, colon and line breaks are outside the set, so a name
// cannot end its own field early or start another.
bool token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

// Headers that describe the connection or the framing: this client writes them itself.
constexpr std::string_view k_reserved_headers[] = {
    "host", "content-length", "transfer-encoding", "connection", "expect", "upgrade",
    "te",   "keep-alive",     "proxy-connection",  "trailer",
};

// Matched with exact case by check_request, so "get" is refused.
constexpr std::string_view k_methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

Failure fail(FailureCode code, std::string message, int status = 0) {
    return Failure{code, std::move(message), status};
}

std::string milliseconds_text(std::chrono::milliseconds value) {
    return std::to_string(value.count()) + " ms";
}

// Returns the first problem found, testing the name before the value of each header; an empty list
// passes. Names are validated before they are quoted in the later messages.
std::optional<Failure> check_headers(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
            return fail(FailureCode::invalid_request,
                        "O nome de cabeçalho “" + name + "” não é válido.");
        }
        // Ignores case, so "HOST" is refused just as "host" is; otherwise a caller could add a
        // second, conflicting copy of a header written by the client.
        const bool reserved =
            std::any_of(std::begin(k_reserved_headers), std::end(k_reserved_headers),
                        [&](std::string_view other) { return same_text(name, other); });
        if (reserved) {
            return fail(FailureCode::invalid_request,
                        "O cabeçalho “" + name + "” é definido pelo próprio servidor.");
        }
        // A CR or LF in a value would end the header line and let the rest be read as another
        // header. Tab is the one control character accepted. The unsigned cast lets bytes from
        // 0x80 up pass, so UTF-8 text is accepted; as a signed char, 0xC3 would be negative and
        // fail the 0x20 test.
        const bool clean = std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
        });
        if (!clean) {
            return fail(FailureCode::invalid_request,
                        "O valor do cabeçalho “" + name + "” tem caracteres de controle.");
        }
    }
    return std::nullopt;
}

// 304 is left out because it answers a conditional request and points nowhere else, so it reaches
// the caller as an ordinary Answer.
bool is_redirect(int status) {
    return status >= 300 && status < 400 && status != 304;
}

// The connection target after every check: the name for Host and SNI, the address to dial.
struct Target {
    // A reference, so the Url must outlive the Target; send keeps it in a local variable for the
    // whole loop.
    const Url& url;
    IpAddress address;
};

// The outcome of dialling one address. The flag steers the loop in send: true ends it, also when
// no connection was made but another address would not help, as when the time has run out.
struct Attempt {
    std::optional<Result> result;
    bool connected = false;  // false: nothing was sent, another address may be tried
};

}  // namespace

// The switch has no default, so a compiler can warn when a new enumerator lacks a name. The final
// return covers only a value outside the enumeration.
std::string_view code_name(FailureCode code) {
    switch (code) {
        case FailureCode::invalid_url:
            return "invalid_url";
        case FailureCode::scheme_not_allowed:
            return "scheme_not_allowed";
        case FailureCode::address_not_allowed:
            return "address_not_allowed";
        case FailureCode::resolution_failed:
            return "resolution_failed";
        case FailureCode::connect_timeout:
            return "connect_timeout";
        case FailureCode::timeout:
            return "timeout";
        case FailureCode::answer_too_large:
            return "answer_too_large";
        case FailureCode::redirect_refused:
            return "redirect_refused";
        case FailureCode::tls_failed:
            return "tls_failed";
        case FailureCode::too_many_calls:
            return "too_many_calls";
        case FailureCode::network_error:
            return "network_error";
        case FailureCode::invalid_request:
            return "invalid_request";
        case FailureCode::request_too_large:
            return "request_too_large";
    }
    return "network_error";
}

std::optional<std::string> Answer::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_text(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The ok() test must come first: failure() uses std::get, which throws when the result holds an
// Answer.
std::optional<FailureCode> Result::code() const {
    if (ok()) {
        return std::nullopt;
    }
    return failure().code;
}

struct Client::State {
    // The parsed sandbox origin. Scheme, host and port are compared with a call's URL, while the
    // address is what gets dialled.
    struct Sandbox {
        Url::Scheme scheme;
        std::string host;
        std::uint16_t port;
        IpAddress address;
    };

    // Members are initialised in declaration order, so options must stay declared before resolver
    // and limiter. Both read from options rather than from the parameter, which has already been
    // moved from. An invalid sandbox origin throws from here and so out of the Client constructor.
    explicit State(Options given)
        : options(std::move(given)),
          resolver(options.resolver ? options.resolver : std::make_shared<const SystemResolver>()),
          limiter(options.max_calls_per_organization) {
        if (options.sandbox_origin) {
            sandbox = parse_sandbox(*options.sandbox_origin);
        }
    }

    static Sandbox parse_sandbox(const std::string& origin) {
        auto parsed = parse_url(origin);
        const Url* url = std::get_if<Url>(&parsed);
        if (url == nullptr || url->target != "/") {
            throw std::invalid_argument("sandbox origin must be scheme://host:port");
        }
        // This default is what "localhost" maps to, without asking a resolver, so the name cannot
        // lead elsewhere. A literal replaces it, and other names throw.
        IpAddress address = IpAddress::v4(127, 0, 0, 1);
        if (url->literal) {
            address = *url->literal;
        } else if (url->host != "localhost") {
            throw std::invalid_argument("sandbox origin must be a loopback host");
        }
        // Only a literal can fail here, since the default is already loopback.
        if (!is_loopback_address(address)) {
            throw std::invalid_argument("sandbox origin must be a loopback host");
        }
        return Sandbox{url->scheme, url->host, url->port, address};
    }

    bool is_sandbox(const Url& url) const {
        return sandbox && url.scheme == sandbox->scheme && url.host == sandbox->host &&
               url.port == sandbox->port;
    }

    // URL form, scheme and literal addresses: everything decided without a lookup.
    std::variant<Url, Failure> check(std::string_view text) const {
        auto parsed = parse_url(text);
        if (const auto* problem = std::get_if<UrlError>(&parsed)) {
            return fail(problem->kind == UrlError::Kind::unsupported_scheme
                            ? FailureCode::scheme_not_allowed
                            : FailureCode::invalid_url,
                        problem->message);
        }
        Url url = std::get<Url>(std::move(parsed));
        // Must come before the rules below, which would refuse the sandbox for its plain http or
        // its loopback address.
        if (is_sandbox(url)) {
            return url;
        }
        // The suffix is five characters long, so requiring more than five demands something before
        // the dot: "a.test" counts, ".test" alone does not.
        const bool development_name =
            !url.literal && url.host.size() > 5 && url.host.ends_with(".test");
        // The exception concerns the scheme only. A .test name still has its addresses checked in
        // send, so one that resolves to an internal address is refused.
        if (url.scheme == Url::Scheme::http && !development_name) {
            return fail(FailureCode::scheme_not_allowed,
                        "Somente endereços https:// podem ser chamados; HTTP só é aceito para "
                        "domínios .test.");
        }
        // Only literals can be judged at this point; the addresses of a name are checked in send
        // after the lookup.
        if (url.literal && !is_public_address(*url.literal)) {
            return not_allowed(url.host);
        }
        return url;
    }

    static Failure not_allowed(const std::string& host) {
        return fail(FailureCode::address_not_allowed,
                    "O destino " + host +
                        " não é permitido: aponta para uma rede interna, local ou reservada.");
    }

    // Checks what does not depend on the URL and returns the first problem, or none.
    std::optional<Failure> check_request(const Request& request) const {
        // The limiter counts by this id, so an empty one would pool unrelated calls under a single
        // key.
        if (request.organization_id.empty()) {
            return fail(FailureCode::invalid_request,
                        "A chamada externa precisa da organização que a faz.");
        }
        const bool known_method =
            std::any_of(std::begin(k_methods), std::end(k_methods),
                        [&](std::string_view m) { return m == request.method; });
        if (!known_method) {
            return fail(FailureCode::invalid_request,
                        "O método “" + request.method + "” não é aceito em chamadas externas.");
        }
        // Both ends are checked: 0 ms is refused, and a timeout equal to max_timeout is accepted.
        if (request.timeout.count() <= 0 || request.timeout > options.max_timeout) {
            return fail(FailureCode::invalid_request, "O tempo limite deve ficar entre 1 ms e " +
                                                          milliseconds_text(options.max_timeout) +
                                                          ".");
        }
        // A body of exactly max_request_body bytes passes.
        if (request.body.size() > options.max_request_body) {
            return fail(FailureCode::request_too_large,
                        "O corpo da requisição passa do limite de " +
                            std::to_string(options.max_request_body) + " bytes.");
        }
        return check_headers(request.headers);
    }

    Attempt exchange(const Target& target, const Request& request, Clock::time_point started,
                     Clock::time_point deadline, DeadlineWatch::Guard& guard) const;

    Options options;
    std::shared_ptr<const AddressResolver> resolver;
    std::optional<Sandbox> sandbox;
    // Mutable because the const send takes permits and registers guards, which change these two.
    // Permits and guards refer back to them, so the Client must outlive its calls.
    mutable CallLimiter limiter;
    mutable DeadlineWatch watch;
};

// Makes one request to one address and classifies the outcome. The two callbacks abort by
// recording a reason in `stopped` and returning false. After a failed send the causes are tested
// from the most specific to the least: that recorded reason, then the deadline, then the library's
// own error.
Attempt Client::State::exchange(const Target& target, const Request& request,
                                Clock::time_point started, Clock::time_point deadline,
                                DeadlineWatch::Guard& guard) const {
    const Url& url = target.url;
    // Rounded up: a read timeout cut short by the rounding would end just before the deadline
    // and be taken for a broken connection instead of a timeout.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Resolution or earlier addresses may have used up the time. With 0.4 ms left the rounding
    // gives 1 and the call goes ahead; 0 or less means the deadline has been reached.
    if (remaining.count() <= 0) {
        return {
            fail(FailureCode::timeout, "A chamada a " + url.host + " passou do tempo limite de " +
                                           milliseconds_text(request.timeout) + "."),
            true};
    }

    std::unique_ptr<httplib::ClientImpl> http;
    if (url.scheme == Url::Scheme::https) {
        // Built with the name, not the address, so that SNI and the certificate check use the host
        // from the URL even though the checked address is dialled.
        auto secure = std::make_unique<httplib::SSLClient>(url.host, url.port);
        if (!options.ca_file.empty() || !options.ca_directory.empty()) {
            secure->set_ca_cert_path(options.ca_file, options.ca_directory);
        }
        secure->enable_server_certificate_verification(true);
        http = std::move(secure);
    } else {
        http = std::make_unique<httplib::ClientImpl>(url.host, url.port);
    }
    // Dial the checked address, never the name again: a second lookup could answer otherwise.
    const std::string dial = target.address.text();
    // A host that is already the address in the same spelling needs no mapping.
    if (dial != url.host) {
        http->set_hostname_addr_map({{url.host, dial}});
    }
    // Connecting may not outlast the call: with a limit of 5000 ms and 1200 ms remaining, the
    // timeout is 1200 ms.
    http->set_connection_timeout(std::min(options.connect_timeout, remaining));
    // This bounds each read, not their sum; the guard and the check in the content receiver bound
    // the whole.
    http->set_read_timeout(remaining);
    http->set_write_timeout(remaining);
    // Following a redirect inside the library would reach a destination that has passed none of
    // the checks in send.
    http->set_follow_location(false);
    http->set_keep_alive(false);
    // The target goes out as parse_url produced it, without being encoded again by the library.
    http->set_url_encode(false);
    // Hands each new socket to the guard, so the watch can cut the connection while this thread is
    // blocked on it.
    http->set_socket_options([&guard](socket_t socket) { guard.attach(socket); });

    // The lower limit wins: a request asking for 32 MiB under a client cap of 16 MiB gets 16 MiB.
    const std::size_t cap = std::min(request.answer_cap, options.max_answer_cap);
    std::optional<Failure> stopped;
    std::string body;

    httplib::Request outgoing;
    outgoing.method = request.method;
    outgoing.path = url.target;
    for (const auto& [name, value] : request.headers) {
        // The library's header container is a multimap, so repeated names are all sent.
        outgoing.headers.emplace(name, value);
    }
    outgoing.set_header("Host", url.authority());
    // A User-Agent given by the caller takes precedence over the configured one.
    if (!outgoing.has_header("User-Agent")) {
        outgoing.set_header("User-Agent", options.user_agent);
    }
    outgoing.body = request.body;
    // Runs once the status and headers are in and before the body is read, so a redirect or an
    // oversized answer is dropped without downloading it.
    outgoing.response_handler = [&](const httplib::Response& response) {
        if (is_redirect(response.status)) {
            stopped = fail(FailureCode::redirect_refused,
                           url.host + " respondeu com um redirecionamento (" +
                               std::to_string(response.status) + "), que não é seguido.",
                           response.status);
            return false;
        }
        if (response.has_header("Content-Length")) {
            const std::string announced = response.get_header_value("Content-Length");
            // Nineteen digits at most keeps std::stoull from overflowing: the largest such number,
            // 9999999999999999999, is below the 64-bit maximum of 18446744073709551615. An empty,
            // longer or non-numeric value is treated as too large.
            const bool digits = !announced.empty() && announced.size() <= 19 &&
                                std::all_of(announced.begin(), announced.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || std::stoull(announced) > cap) {
                stopped = fail(FailureCode::answer_too_large, "A resposta de " + url.host +
                                                                  " passa do limite de " +
                                                                  std::to_string(cap) + " bytes.");
                return false;
            }
        }
        return true;
    };
    // Collects the body piece by piece. The cap is enforced here as well because an answer may
    // carry no Content-Length.
    outgoing.content_receiver = [&](const char* data, std::size_t length, std::uint64_t,
                                    std::uint64_t) {
        // A server that keeps sending small pieces never trips the read timeout, so the time is
        // checked on each one.
        if (Clock::now() >= deadline) {
            stopped = fail(FailureCode::timeout, "A chamada a " + url.host +
                                                     " passou do tempo limite de " +
                                                     milliseconds_text(request.timeout) + ".");
            return false;
        }
        // The body never exceeds the cap, so the subtraction cannot wrap, whereas adding the two
        // sizes could. With a cap of 1000 and 900 bytes held, a piece of 100 fits and one of 101
        // is refused whole.
        if (length > cap - body.size()) {
            stopped = fail(FailureCode::answer_too_large, "A resposta de " + url.host +
                                                              " passa do limite de " +
                                                              std::to_string(cap) + " bytes.");
            return false;
        }
        body.append(data, length);
        return true;
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool sent = http->send(outgoing, response, error);

    if (sent) {
        // HEAD and 204 answers skip the response handler.
        if (is_redirect(response.status)) {
            return {fail(FailureCode::redirect_refused,
                         url.host + " respondeu com um redirecionamento (" +
                             std::to_string(response.status) + "), que não é seguido.",
                         response.status),
                    true};
        }
        Answer answer;
        answer.status = response.status;
        for (const auto& [name, value] : response.headers) {
            answer.headers.emplace_back(name, value);
        }
        // The content receiver gathered the bytes in this string, so the library's own response
        // body is not used.
        answer.body = std::move(body);
        // Counted from the start of send, so it includes checks, resolution and failed attempts at
        // earlier addresses.
        answer.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return {Result{std::move(answer)}, true};
    }
    // Must precede the tests below: a callback that returns false reaches this point as a general
    // library error, and only `stopped` knows why.
    if (stopped) {
        return {*stopped, true};
    }
    // A socket cut by the watch looks like a broken connection to the library. Testing the
    // deadline before the switch reports it as a timeout.
    if (guard.fired() || Clock::now() >= deadline) {
        return {
            fail(FailureCode::timeout, "A chamada a " + url.host + " passou do tempo limite de " +
                                           milliseconds_text(request.timeout) + "."),
            true};
    }
    // Only the two connection errors return false and let send try the next address. In the
    // default case the request may already have reached the server, and repeating a POST could
    // carry it out twice.
    switch (error) {
        case httplib::Error::ConnectionTimeout:
            return {fail(FailureCode::connect_timeout,
                         url.host + " não aceitou a conexão em " +
                             milliseconds_text(options.connect_timeout) + "."),
                    false};
        case httplib::Error::Connection:
            return {
                fail(FailureCode::network_error, "Não foi possível conectar a " + url.host + "."),
                false};
        case httplib::Error::SSLConnection:
        case httplib::Error::SSLServerVerification:
        case httplib::Error::SSLLoadingCerts:
            return {fail(FailureCode::tls_failed,
                         "Não foi possível estabelecer uma conexão segura com " + url.host +
                             ": o certificado não foi aceito ou o TLS foi recusado."),
                    true};
        default:
            return {fail(FailureCode::network_error, "A comunicação com " + url.host + " falhou (" +
                                                         httplib::to_string(error) + ")."),
                    true};
    }
}

Client::Client(Options options) : m_state(std::make_unique<State>(std::move(options))) {}

Client::~Client() = default;

// No failure here does not promise that a call will be allowed: a name can still be refused in
// send once its addresses are known.
std::optional<Failure> Client::check_url(std::string_view url) const {
    auto checked = m_state->check(url);
    if (auto* problem = std::get_if<Failure>(&checked)) {
        return std::move(*problem);
    }
    return std::nullopt;
}

std::size_t Client::in_flight(std::string_view organization_id) const {
    return m_state->limiter.in_flight(organization_id);
}

// Runs the whole call on the caller's thread. The start time is taken first, so the checks count
// against the timeout too.
Result Client::send(const Request& request) const {
    const auto started = Clock::now();
    try {
        if (auto problem = m_state->check_request(request)) {
            return *problem;
        }
        auto checked = m_state->check(request.url);
        if (auto* problem = std::get_if<Failure>(&checked)) {
            return std::move(*problem);
        }
        // Refers into `checked`, which must stay alive and unmodified until the last attempt is
        // over.
        const Url& url = std::get<Url>(checked);

        // Held until send returns by whichever path, so the slot covers resolution and every
        // attempt. Invalid requests and URLs return earlier and never take one.
        auto permit = m_state->limiter.try_acquire(request.organization_id);
        if (!permit) {
            return fail(FailureCode::too_many_calls,
                        "A organização já tem " +
                            std::to_string(m_state->options.max_calls_per_organization) +
                            " chamadas externas em andamento; tente novamente em instantes.");
        }
        const auto deadline = started + request.timeout;

        std::vector<IpAddress> addresses;
        // Tested before resolution so that a "localhost" sandbox uses its fixed address without a
        // lookup.
        if (m_state->is_sandbox(url)) {
            addresses.push_back(m_state->sandbox->address);
        } else if (url.literal) {
            // The literal already passed is_public_address in check.
            addresses.push_back(*url.literal);
        } else {
            Resolution resolution = m_state->resolver->resolve(url.host, deadline);
            if (resolution.status == Resolution::Status::timed_out) {
                return fail(FailureCode::timeout,
                            "A chamada a " + url.host + " passou do tempo limite de " +
                                milliseconds_text(request.timeout) + " ao resolver o nome.");
            }
            // A lookup that succeeds with no addresses is also a failure, so the loop below has at
            // least one to try.
            if (resolution.status != Resolution::Status::resolved || resolution.addresses.empty()) {
                return fail(FailureCode::resolution_failed,
                            "Não foi possível resolver o nome " + url.host + ".");
            }
            // One internal address refuses the name: the server could be given any of them.
            const bool all_public = std::all_of(resolution.addresses.begin(),
                                                resolution.addresses.end(), is_public_address);
            if (!all_public) {
                return State::not_allowed(url.host);
            }
            addresses = std::move(resolution.addresses);
        }

        // One guard serves all attempts; each new socket replaces the previous one under the same
        // deadline. Resolution came earlier and was given the deadline directly.
        DeadlineWatch::Guard guard(m_state->watch, deadline);
        std::optional<Result> last;
        for (const IpAddress& address : addresses) {
            Attempt attempt =
                m_state->exchange(Target{url, address}, request, started, deadline, guard);
            last = std::move(attempt.result);
            // Suppose there are three addresses: the first refuses the connection and the second
            // fails its TLS handshake. The loop stops there, the third is not dialled, and the
            // result is tls_failed.
            if (attempt.connected || Clock::now() >= deadline) {
                break;
            }
        }
        if (!last) {
            return fail(FailureCode::network_error, "A chamada externa falhou.");
        }
        return std::move(*last);
    } catch (...) {
        // Turns an exception, such as a failed allocation, into a Failure. The permit and the
        // guard have already been released by unwinding when this runs.
        return fail(FailureCode::network_error, "A chamada externa falhou por um erro interno.");
    }
}

}  // namespace integrations::outbound
