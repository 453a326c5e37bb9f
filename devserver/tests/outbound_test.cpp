// The policy client for outside calls: what it refuses before any connection, and how it
// behaves against a local server registered as the development sandbox.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integrations/outbound/address.h"
#include "integrations/outbound/client.h"
#include "integrations/outbound/resolver.h"
#include "integrations/outbound/url.h"

namespace outbound = integrations::outbound;
using outbound::FailureCode;
using namespace std::chrono_literals;

namespace {

// Answers names from a table and remembers what it was asked.
class TableResolver final : public outbound::AddressResolver {
  public:
    explicit TableResolver(std::map<std::string, std::vector<std::string>> table)
        : m_table(std::move(table)) {}

    outbound::Resolution resolve(std::string_view host,
                                 std::chrono::steady_clock::time_point) const override {
        {
            const std::lock_guard lock(m_mutex);
            m_asked.emplace_back(host);
        }
        const auto found = m_table.find(std::string{host});
        if (found == m_table.end()) {
            return {};
        }
        outbound::Resolution resolution{outbound::Resolution::Status::resolved, {}};
        for (const std::string& text : found->second) {
            resolution.addresses.push_back(outbound::IpAddress::parse(text).value());
        }
        return resolution;
    }

    std::vector<std::string> asked() const {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }

  private:
    std::map<std::string, std::vector<std::string>> m_table;
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_asked;
};

outbound::Request get(std::string url, std::chrono::milliseconds timeout = 5s) {
    outbound::Request request;
    request.organization_id = "org-a";
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

std::string describe(const outbound::Result& result) {
    if (result.ok()) {
        return "answer " + std::to_string(result.answer().status);
    }
    return std::string{outbound::code_name(result.failure().code)} + ": " +
           result.failure().message;
}

// ---------------------------------------------------------------------------------------------
// Addresses and URLs

TEST(OutboundAddress, TellsPublicAddressesFromInternalAndReservedOnes) {
    struct Case {
        const char* text;
        bool is_public;
    };
    const Case cases[] = {
        {"8.8.8.8", true},
        {"93.184.216.34", true},
        {"172.32.0.1", true},   // just past 172.16/12
        {"100.128.0.1", true},  // just past 100.64/10
        {"11.0.0.1", true},
        {"2606:4700::1111", true},
        {"::ffff:8.8.8.8", true},    // mapped form of a public address
        {"64:ff9b::808:808", true},  // NAT64 form of a public address
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"127.0.0.1", false},
        {"127.255.255.254", false},
        {"10.0.0.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"169.254.169.254", false},
        {"192.0.0.8", false},
        {"192.0.2.10", false},
        {"198.18.0.1", false},
        {"198.51.100.7", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"febf::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.1.2.3", false},
        {"::ffff:169.254.169.254", false},
        {"::127.0.0.1", false},          // compatible form
        {"64:ff9b::7f00:1", false},      // NAT64 of loopback
        {"64:ff9b::a9fe:a9fe", false},   // NAT64 of 169.254.169.254
        {"64:ff9b:1::1", false},         // local-use NAT64
        {"2002:7f00:1::1", false},       // 6to4 of loopback
        {"2002:c0a8:101::1", false},     // 6to4 of 192.168.1.1
        {"2001:0:4136:e378::1", false},  // Teredo
    };
    for (const Case& c : cases) {
        const auto address = outbound::IpAddress::parse(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(outbound::is_public_address(*address), c.is_public) << c.text;
    }
}

TEST(OutboundAddress, ParsesOnlyPlainDottedQuadsAndIpv6Text) {
    for (const char* text :
         {"2130706433", "0x7f.0.0.1", "0177.0.0.1", "127.1", "127.0.0.01", "1.2.3.4.5", "256.0.0.1",
          "1.2.3.", "", "fe80::1%eth0", "[::1]", "1.2.3.-4", " 1.2.3.4"}) {
        EXPECT_FALSE(outbound::IpAddress::parse(text)) << text;
    }
    EXPECT_EQ(outbound::IpAddress::parse("10.0.0.1")->text(), "10.0.0.1");
    EXPECT_EQ(outbound::IpAddress::parse("0:0:0:0:0:ffff:7f00:1")->text(), "::ffff:127.0.0.1");
}

TEST(OutboundUrl, TakesApartWhatIsSentOnTheWire) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* target;
        const char* authority;
    };
    const Case cases[] = {
        {"https://API.Example.com", "api.example.com", 443, "/", "api.example.com"},
        {"HTTPS://api.example.com:8443/v1/itens?id=7&x=%20", "api.example.com", 8443,
         "/v1/itens?id=7&x=%20", "api.example.com:8443"},
        {"https://api.example.com?q=1", "api.example.com", 443, "/?q=1", "api.example.com"},
        {"https://api.example.com/a#fragmento", "api.example.com", 443, "/a", "api.example.com"},
        {"http://servico.varnel.test/x", "servico.varnel.test", 80, "/x", "servico.varnel.test"},
        {"https://[2001:DB8::1]:444/", "2001:db8::1", 444, "/", "[2001:db8::1]:444"},
        {"https://8.8.8.8/dns", "8.8.8.8", 443, "/dns", "8.8.8.8"},
    };
    for (const Case& c : cases) {
        auto parsed = outbound::parse_url(c.text);
        ASSERT_TRUE(std::holds_alternative<outbound::Url>(parsed)) << c.text;
        const auto& url = std::get<outbound::Url>(parsed);
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.target, c.target) << c.text;
        EXPECT_EQ(url.authority(), c.authority) << c.text;
    }
}

TEST(OutboundUrl, RefusesAmbiguousOrMalformedUrls) {
    for (const char* text : {
             "api.example.com/v1",  // not absolute
             "https://",            // no host
             "https://user:senha@api.example.com/",
             "https://api.example.com@10.0.0.1/",
             "https://api.example.com:/",  // empty port
             "https://api.example.com:0/",
             "https://api.example.com:65536/",
             "https://api.example.com:+80/",
             "https://api..example.com/",
             "https://api.example.com./",  // empty last label
             "https://-api.example.com/",
             "https://api%2eexample.com/",
             "https://api.exámple.com/",
             "https://2130706433/",  // decimal IPv4
             "https://0x7f000001/",
             "https://0x7f.0.0.1/",
             "https://0177.0.0.1/",  // octal IPv4
             "https://127.1/",       // shortened IPv4
             "https://exemplo.123/",
             "https://[fe80::1%25eth0]/",  // zone
             "https://[::1/",
             "https://[v1.x]/",
             "https://api.example.com\\@10.0.0.1/",
             "https://api.example.com/a b",
             "https://api.example.com/a\r\nX-Injetado: 1",
             "https://api.example.com/%zz",
             "https://api.example.com/a%2",
         }) {
        auto parsed = outbound::parse_url(text);
        ASSERT_TRUE(std::holds_alternative<outbound::UrlError>(parsed)) << text;
        EXPECT_EQ(std::get<outbound::UrlError>(parsed).kind, outbound::UrlError::Kind::malformed)
            << text;
    }
    for (const char* text : {"ftp://api.example.com/", "file:///etc/passwd", "gopher://x/"}) {
        auto parsed = outbound::parse_url(text);
        ASSERT_TRUE(std::holds_alternative<outbound::UrlError>(parsed)) << text;
        EXPECT_EQ(std::get<outbound::UrlError>(parsed).kind,
                  outbound::UrlError::Kind::unsupported_scheme)
            << text;
    }
}

// ---------------------------------------------------------------------------------------------
// A local server registered as the sandbox

class Sandbox {
  public:
    Sandbox() {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(24); };
        m_server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++m_hits;
            echo_request(req, res);
        });
        m_server.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++m_hits;
            echo_request(req, res);
        });
        m_server.Get("/redirect-metadata", [this](const httplib::Request&, httplib::Response& res) {
            ++m_hits;
            res.set_redirect("http://169.254.169.254/latest/meta-data/", 302);
        });
        m_server.Get("/redirect-local", [this](const httplib::Request&, httplib::Response& res) {
            ++m_hits;
            res.set_redirect("/landing", 307);
        });
        m_server.Get("/landing", [this](const httplib::Request&, httplib::Response& res) {
            ++m_landings;
            res.set_content("chegou", "text/plain");
        });
        m_server.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [this](std::size_t, httplib::DataSink& sink) {
                                                 std::this_thread::sleep_for(200ms);
                                                 return !m_closing && sink.write("x", 1);
                                             });
        });
        m_server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                    const std::string chunk(64 * 1024, 'a');
                    if (m_closing || !sink.write(chunk.data(), chunk.size())) {
                        return false;
                    }
                    m_streamed += chunk.size();
                    return true;
                });
        });
        m_server.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "text/plain");
        });
        m_server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_hold_mutex);
            ++m_holding;
            m_hold_changed.notify_all();
            m_hold_changed.wait(lock, [this] { return m_released; });
            res.set_content("liberado", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
    }

    ~Sandbox() {
        m_closing = true;
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    int hits() const { return m_hits; }
    int landings() const { return m_landings; }
    std::size_t streamed() const { return m_streamed; }

    // Waits until `count` calls wait in /hold; false when they do not arrive in time.
    bool wait_holding(int count) {
        std::unique_lock lock(m_hold_mutex);
        return m_hold_changed.wait_for(lock, 5s, [&] { return m_holding >= count; });
    }
    void release() {
        const std::lock_guard lock(m_hold_mutex);
        m_released = true;
        m_hold_changed.notify_all();
    }

  private:
    // Echoes what arrived as "name: value" lines, so tests can read them back.
    static void echo_request(const httplib::Request& req, httplib::Response& res) {
        std::string echo = "method: " + req.method + "\n";
        echo += "Host headers: " + std::to_string(req.get_header_value_count("Host")) + "\n";
        for (const char* name : {"Host", "User-Agent", "X-Rastreio", "Content-Type"}) {
            echo += std::string{name} + ": " + req.get_header_value(name) + "\n";
        }
        echo += "body: " + req.body + "\n";
        res.status = 201;
        res.set_header("X-Servido-Por", "sandbox");
        res.set_content(echo, "text/plain");
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_closing{false};
    std::atomic<int> m_hits{0};
    std::atomic<int> m_landings{0};
    std::atomic<std::size_t> m_streamed{0};
    std::mutex m_hold_mutex;
    std::condition_variable m_hold_changed;
    int m_holding = 0;
    bool m_released = false;
};

class OutboundClientTest : public ::testing::Test {
  protected:
    OutboundClientTest()
        : m_resolver(
              std::make_shared<TableResolver>(std::map<std::string, std::vector<std::string>>{
                  {"loopback.example.com", {"127.0.0.1"}},
                  {"mixed.example.com", {"93.184.216.34", "10.20.30.40"}},
                  {"mixed-v6.example.com", {"2606:4700::1111", "::ffff:192.168.0.1"}},
                  {"internal.varnel.test", {"192.168.10.5"}},
                  {"sandbox.varnel.test", {"127.0.0.1"}},
                  {"metadata.example.com", {"169.254.169.254"}},
              })) {}

    outbound::Options options() const {
        outbound::Options options;
        options.resolver = m_resolver;
        options.sandbox_origin = m_sandbox.origin();
        return options;
    }

    std::shared_ptr<TableResolver> m_resolver;
    Sandbox m_sandbox;
};

TEST_F(OutboundClientTest, RefusesInternalTargetsAndUnsafeUrlsBeforeConnecting) {
    const outbound::Client client(options());
    const std::string sandbox_port = std::to_string(m_sandbox.port());
    struct Case {
        std::string url;
        FailureCode code;
    };
    const std::vector<Case> cases = {
        {"https://127.0.0.1/", FailureCode::address_not_allowed},
        {"https://[::1]/", FailureCode::address_not_allowed},
        {"https://10.0.0.1/", FailureCode::address_not_allowed},
        {"https://172.16.0.1/", FailureCode::address_not_allowed},
        {"https://192.168.1.1/", FailureCode::address_not_allowed},
        {"https://100.64.0.1/", FailureCode::address_not_allowed},
        {"https://169.254.169.254/latest/meta-data/", FailureCode::address_not_allowed},
        {"https://[fe80::1]/", FailureCode::address_not_allowed},
        {"https://[::ffff:127.0.0.1]/", FailureCode::address_not_allowed},
        {"https://[::ffff:7f00:1]:" + sandbox_port + "/echo", FailureCode::address_not_allowed},
        {"https://0.0.0.0/", FailureCode::address_not_allowed},
        {"https://loopback.example.com/", FailureCode::address_not_allowed},
        {"https://mixed.example.com/", FailureCode::address_not_allowed},
        {"https://mixed-v6.example.com/", FailureCode::address_not_allowed},
        {"https://metadata.example.com/", FailureCode::address_not_allowed},
        {"http://internal.varnel.test/", FailureCode::address_not_allowed},
        // A development name pointing at loopback is not the sandbox.
        {"http://sandbox.varnel.test:" + sandbox_port + "/echo", FailureCode::address_not_allowed},
        // The sandbox is one exact origin: another scheme or port on loopback is refused.
        {"https://127.0.0.1:" + sandbox_port + "/echo", FailureCode::address_not_allowed},
        {"http://127.0.0.1:" + std::to_string(m_sandbox.port() + 1) + "/",
         FailureCode::scheme_not_allowed},
        {"http://localhost:" + sandbox_port + "/echo", FailureCode::scheme_not_allowed},
        {"http://api.example.com/", FailureCode::scheme_not_allowed},
        {"http://8.8.8.8/", FailureCode::scheme_not_allowed},
        {"http://test/", FailureCode::scheme_not_allowed},
        {"ftp://api.example.com/", FailureCode::scheme_not_allowed},
        {"https://usuario:senha@api.example.com/", FailureCode::invalid_url},
        {"https://api.example.com@127.0.0.1/", FailureCode::invalid_url},
        {"https://2130706433/", FailureCode::invalid_url},
        {"https://0x7f.0.0.1/", FailureCode::invalid_url},
        {"https://api.example.com/a\r\nHost: 127.0.0.1", FailureCode::invalid_url},
        {"https://unknown.example.com/", FailureCode::resolution_failed},
    };
    for (const Case& c : cases) {
        const outbound::Result result = client.send(get(c.url));
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.failure().code, c.code) << c.url << " → " << describe(result);
        EXPECT_FALSE(result.failure().message.empty()) << c.url;
    }
    EXPECT_EQ(m_sandbox.hits(), 0);
    // Literals are judged as they are: only names were looked up.
    for (const std::string& asked : m_resolver->asked()) {
        EXPECT_FALSE(outbound::IpAddress::parse(asked)) << asked;
    }
    EXPECT_EQ(client.in_flight("org-a"), 0u);
}

TEST_F(OutboundClientTest, RefusesRequestsItWouldNotSendAsGiven) {
    outbound::Options small = options();
    small.max_request_body = 16;
    const outbound::Client client(small);
    const std::string url = m_sandbox.origin() + "/echo";
    struct Case {
        const char* what;
        std::function<void(outbound::Request&)> change;
        FailureCode code;
    };
    const std::vector<Case> cases = {
        {"no organisation", [](auto& r) { r.organization_id.clear(); },
         FailureCode::invalid_request},
        {"unknown method", [](auto& r) { r.method = "TRACE"; }, FailureCode::invalid_request},
        {"lower-case method", [](auto& r) { r.method = "get"; }, FailureCode::invalid_request},
        {"zero timeout", [](auto& r) { r.timeout = 0ms; }, FailureCode::invalid_request},
        {"timeout over the maximum", [](auto& r) { r.timeout = 301s; },
         FailureCode::invalid_request},
        {"own Host header",
         [](auto& r) {
             r.headers = {{"host", "metadata.internal"}};
         },
         FailureCode::invalid_request},
        {"own framing",
         [](auto& r) {
             r.headers = {{"Transfer-Encoding", "chunked"}};
         },
         FailureCode::invalid_request},
        {"header injection",
         [](auto& r) {
             r.headers = {{"X-Rastreio", "a\r\nX-Injetado: 1"}};
         },
         FailureCode::invalid_request},
        {"header name with space",
         [](auto& r) {
             r.headers = {{"X Rastreio", "a"}};
         },
         FailureCode::invalid_request},
        {"body over the cap",
         [](auto& r) {
             r.method = "POST";
             r.body = std::string(17, 'c');
         },
         FailureCode::request_too_large},
    };
    for (const Case& c : cases) {
        outbound::Request request = get(url);
        c.change(request);
        const outbound::Result result = client.send(request);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.failure().code, c.code) << c.what << " → " << describe(result);
    }
    EXPECT_EQ(m_sandbox.hits(), 0);

    outbound::Request at_cap = get(url);
    at_cap.method = "POST";
    at_cap.body = std::string(16, 'c');
    EXPECT_TRUE(client.send(at_cap).ok());
}

TEST_F(OutboundClientTest, CallsTheSandboxWithTheGivenMethodHeadersAndBody) {
    const outbound::Client client(options());
    outbound::Request request = get(m_sandbox.origin() + "/echo");
    request.method = "POST";
    request.headers = {{"X-Rastreio", "abc-123"}, {"Content-Type", "application/json"}};
    request.body = R"({"nome":"Ana"})";

    const outbound::Result result = client.send(request);

    ASSERT_TRUE(result.ok()) << describe(result);
    const outbound::Answer& answer = result.answer();
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.header("x-servido-por"), "sandbox");
    EXPECT_EQ(answer.body,
              "method: POST\n"
              "Host headers: 1\n"
              "Host: 127.0.0.1:" +
                  std::to_string(m_sandbox.port()) +
                  "\n"
                  "User-Agent: VarnelBPMS/1.0\n"
                  "X-Rastreio: abc-123\n"
                  "Content-Type: application/json\n"
                  "body: {\"nome\":\"Ana\"}\n");
    EXPECT_LT(answer.elapsed, 5s);
    EXPECT_EQ(client.in_flight("org-a"), 0u);
}

TEST_F(OutboundClientTest, DialsTheSandboxByNameWithoutLookingTheNameUp) {
    outbound::Options by_name = options();
    by_name.sandbox_origin = "http://localhost:" + std::to_string(m_sandbox.port());
    const outbound::Client client(by_name);

    const outbound::Result result = client.send(get(*by_name.sandbox_origin + "/echo"));

    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_NE(result.answer().body.find("Host: localhost:" + std::to_string(m_sandbox.port())),
              std::string::npos)
        << result.answer().body;
    EXPECT_TRUE(m_resolver->asked().empty());
}

TEST_F(OutboundClientTest, AnswersRedirectionsWithoutFollowingThem) {
    const outbound::Client client(options());
    struct Case {
        const char* path;
        int status;
    };
    for (const Case c : {Case{"/redirect-metadata", 302}, Case{"/redirect-local", 307}}) {
        for (const char* method : {"GET", "HEAD"}) {
            outbound::Request request = get(m_sandbox.origin() + c.path);
            request.method = method;
            const outbound::Result result = client.send(request);
            ASSERT_FALSE(result.ok()) << c.path << " " << method << " → " << describe(result);
            EXPECT_EQ(result.failure().code, FailureCode::redirect_refused) << c.path;
            EXPECT_EQ(result.failure().status, c.status) << c.path;
        }
    }
    EXPECT_EQ(m_sandbox.landings(), 0);
    EXPECT_TRUE(m_resolver->asked().empty());
}

TEST_F(OutboundClientTest, ASlowDripEndsAtTheDeadline) {
    const outbound::Client client(options());
    const auto started = std::chrono::steady_clock::now();

    const outbound::Result result = client.send(get(m_sandbox.origin() + "/drip", 1000ms));

    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok()) << describe(result);
    EXPECT_EQ(result.failure().code, FailureCode::timeout) << describe(result);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1600ms);
}

// A server that accepts, then sends its status line and headers one byte at a time and never
// finishes them.
class HeaderDripServer {
  public:
    HeaderDripServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HeaderDripServer() {
        m_closing = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

  private:
    void serve() {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        char buffer[4096];
        (void)::recv(connection, buffer, sizeof buffer, 0);
        const std::string head = "HTTP/1.1 200 OK\r\nX-Lento: " + std::string(4000, 'z');
        for (char c : head) {
            if (m_closing || ::send(connection, &c, 1, MSG_NOSIGNAL) != 1) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        ::close(connection);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_closing{false};
    std::thread m_thread;
};

TEST(OutboundDeadline, HoldsWhileTheStatusLineAndHeadersDrip) {
    HeaderDripServer server;
    outbound::Options options;
    options.sandbox_origin = "http://127.0.0.1:" + std::to_string(server.port());
    const outbound::Client client(options);
    const auto started = std::chrono::steady_clock::now();

    const outbound::Result result = client.send(get(*options.sandbox_origin + "/", 800ms));

    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok()) << describe(result);
    EXPECT_EQ(result.failure().code, FailureCode::timeout) << describe(result);
    EXPECT_LT(took, 1400ms);
}

TEST_F(OutboundClientTest, StopsReadingAtTheAnswerCap) {
    const outbound::Client client(options());
    struct Case {
        std::string path;
        std::size_t cap;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"/sized/1000", 1000, true},
        {"/sized/1001", 1000, false},  // announced by Content-Length
        {"/sized/10485760", 64 * 1024, false},
        {"/endless", 256 * 1024, false},  // chunked, no length: stopped while reading
    };
    for (const Case& c : cases) {
        outbound::Request request = get(m_sandbox.origin() + c.path, 20s);
        request.answer_cap = c.cap;
        const auto started = std::chrono::steady_clock::now();
        const outbound::Result result = client.send(request);
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.fits) {
            ASSERT_TRUE(result.ok()) << c.path << " → " << describe(result);
            EXPECT_EQ(result.answer().body.size(), c.cap);
        } else {
            ASSERT_FALSE(result.ok()) << c.path;
            EXPECT_EQ(result.failure().code, FailureCode::answer_too_large)
                << c.path << " → " << describe(result);
            EXPECT_LT(took, 5s) << c.path;
        }
    }
    // The endless answer was cut near the cap, not read to the deadline.
    EXPECT_LT(m_sandbox.streamed(), 64u * 1024 * 1024);
}

TEST_F(OutboundClientTest, RefusesTheNinthConcurrentCallOfAnOrganisation) {
    const outbound::Client client(options());
    std::vector<std::future<outbound::Result>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::async(std::launch::async, [&] {
            return client.send(get(m_sandbox.origin() + "/hold", 10s));
        }));
    }
    ASSERT_TRUE(m_sandbox.wait_holding(8));
    EXPECT_EQ(client.in_flight("org-a"), 8u);

    const auto started = std::chrono::steady_clock::now();
    const outbound::Result ninth = client.send(get(m_sandbox.origin() + "/echo"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_FALSE(ninth.ok());
    EXPECT_EQ(ninth.failure().code, FailureCode::too_many_calls);

    outbound::Request other = get(m_sandbox.origin() + "/echo");
    other.organization_id = "org-b";
    EXPECT_TRUE(client.send(other).ok());

    m_sandbox.release();
    for (auto& call : held) {
        const outbound::Result result = call.get();
        EXPECT_TRUE(result.ok()) << describe(result);
    }
    EXPECT_EQ(client.in_flight("org-a"), 0u);
    EXPECT_TRUE(client.send(get(m_sandbox.origin() + "/echo")).ok());
}

TEST_F(OutboundClientTest, ChecksAConfiguredUrlWithoutLookingItUp) {
    const outbound::Client client(options());
    EXPECT_FALSE(client.check_url("https://api.example.com/v1"));
    EXPECT_FALSE(client.check_url("http://servico.varnel.test/"));
    EXPECT_FALSE(client.check_url(m_sandbox.origin() + "/echo"));
    EXPECT_EQ(client.check_url("http://api.example.com/")->code, FailureCode::scheme_not_allowed);
    EXPECT_EQ(client.check_url("https://10.1.1.1/")->code, FailureCode::address_not_allowed);
    EXPECT_EQ(client.check_url("https://a:b@api.example.com/")->code, FailureCode::invalid_url);
    EXPECT_TRUE(m_resolver->asked().empty());
}

// Whether /etc/hosts names localhost, so that looking it up never asks a name server.
bool hosts_file_has_localhost() {
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        if (line.rfind('#', 0) != 0 && line.find("localhost") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(OutboundSystemResolver, ReadsTheSystemsAnswerAndTheClientJudgesIt) {
    if (!hosts_file_has_localhost()) {
        GTEST_SKIP() << "/etc/hosts does not name localhost; a lookup could leave the machine";
    }
    const outbound::SystemResolver resolver;
    const outbound::Resolution resolution =
        resolver.resolve("localhost", std::chrono::steady_clock::now() + 5s);
    ASSERT_EQ(resolution.status, outbound::Resolution::Status::resolved);
    ASSERT_FALSE(resolution.addresses.empty());
    for (const outbound::IpAddress& address : resolution.addresses) {
        EXPECT_TRUE(outbound::is_loopback_address(address)) << address.text();
    }

    const outbound::Client client(outbound::Options{});
    const outbound::Result result = client.send(get("https://localhost/"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().code, FailureCode::address_not_allowed) << describe(result);
}

TEST(OutboundSandbox, OnlyALoopbackOriginIsAccepted) {
    for (const char* origin :
         {"http://10.0.0.1:8080", "http://api.example.com:8080", "http://127.0.0.1:8080/caminho",
          "127.0.0.1:8080", "http://[fe80::1]:8080", "ftp://127.0.0.1:21"}) {
        outbound::Options options;
        options.sandbox_origin = origin;
        EXPECT_THROW(outbound::Client{options}, std::invalid_argument) << origin;
    }
    for (const char* origin : {"http://127.0.0.1:8080", "http://[::1]:8080/",
                               "http://localhost:9000", "https://127.0.0.2:8443"}) {
        outbound::Options options;
        options.sandbox_origin = origin;
        EXPECT_NO_THROW(outbound::Client{options}) << origin;
    }
}

}  // namespace
