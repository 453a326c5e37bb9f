/*
 * Checks how a running server behaves at its HTTP edge: routing errors, limits on body size,
 * nesting and headers, deadlines for slow clients, host checks on development routes, and CORS
 * headers. Ordinary requests go through httplib clients from the fixture. What such a client would
 * not send, like a body announced and then withheld, is written as raw bytes through
 * RawConnection. Tricklers keeps raw connections half finished from a background thread, so that a
 * test can see which ones the server drops. The parameterised suites pair a small case struct with
 * a fixture, and the struct's stream operator makes a failing case readable.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"
#include "raw_connection.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

TEST_F(ServerTest, HealthIsPublicAndReportsTheDatabase) {
    const httplib::Result result = get("/api/health");
    // Fatal on purpose: a failed transport leaves the Result empty, and the lines below
    // dereference it.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const json data = data_of(result);
    EXPECT_TRUE(data["version"].is_string() && !data["version"].get<std::string>().empty());
    EXPECT_EQ(data["master"], "up");
    EXPECT_TRUE(result->get_header_value("Content-Type").starts_with("application/json"));
}

// One request and the refusal expected for it. Both the status and the error code inside the JSON
// body are compared, so a right status with a body outside the error model still fails.
struct RouteCase {
    std::string method;
    std::string path;
    int status;
    std::string code;
};

std::ostream& operator<<(std::ostream& out, const RouteCase& c) {
    return out << c.method << ' ' << c.path;
}

class ApiRouting : public ServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ApiRouting, UnknownRoutesAnswerInTheErrorModel) {
    // Built by hand for send(), since the client's named calls such as Get and Post have no way to
    // issue BREW.
    httplib::Request request;
    request.method = GetParam().method;
    request.path = GetParam().path;
    httplib::Client c = client();
    const httplib::Result result = c.send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code) << result->body;
    EXPECT_TRUE(body_of(result)["error"]["message"].is_string());
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
}

// An unknown path gives 404 and a known path with the wrong method gives 405. BREW on /api/health
// gives 400 although the path exists, so the method itself is what is refused there. A trailing
// slash is not forgiven: /api/auth/me/ is unknown, while /api/auth/me is known and answers DELETE
// with 405. Without a name generator the cases are numbered by position, so inserting one in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Http, ApiRouting,
    ::testing::Values(RouteCase{"GET", "/api/unknown", 404, "not_found"},
                      RouteCase{"GET", "/api", 404, "not_found"},
                      RouteCase{"GET", "/api/auth/me/extra", 404, "not_found"},
                      RouteCase{"GET", "/api/auth/me/", 404, "not_found"},
                      RouteCase{"GET", "/api/tasks/%zz", 404, "not_found"},
                      RouteCase{"GET", "/api/index.html", 404, "not_found"},
                      RouteCase{"POST", "/api/unknown", 404, "not_found"},
                      RouteCase{"DELETE", "/api/auth/me", 405, "method_not_allowed"},
                      RouteCase{"POST", "/api/health", 405, "method_not_allowed"},
                      RouteCase{"GET", "/api/auth/login", 405, "method_not_allowed"},
                      RouteCase{"BREW", "/api/health", 400, "bad_request"}));

// Pins both sides of the boundary: k_max_body + 1 bytes give 413, exactly k_max_body bytes get as
// far as the JSON parser and give 400. Spaces serve for both, so size is the only difference.
TEST_F(ServerTest, BodiesOverTheLimitAreRefused) {
    const std::string too_large(http::k_max_body + 1, ' ');
    const httplib::Result refused = post("/api/auth/login", too_large);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_EQ(error_code_of(refused), "payload_too_large");

    // Right at the limit the body is read, and found not to be JSON.
    const httplib::Result read = post("/api/auth/login", std::string(http::k_max_body, ' '));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 400);
    EXPECT_EQ(error_code_of(read), "invalid_body");
}

// Only the headers are sent, so a server that read the body before judging its size would sit
// waiting. The case depends on k_max_body staying below the 17,000,000 announced here.
TEST_F(ServerTest, ABodyAnnouncedOverTheLimitIsRefusedWithoutWaitingForIt) {
    const RawConnection connection(m_server->port());
    ASSERT_TRUE(connection.send_text(
        "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 17000000\r\n\r\n"));
    // Sooner than a read of the missing body would time out; then the connection closes.
    const std::string answer = connection.read_until_closed(milliseconds(3000));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
    EXPECT_NE(answer.find("payload_too_large"), std::string::npos) << answer;
    // The connection can't be reused after this refusal: bytes of the announced body arriving
    // later would be taken for the next request.
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(connection.server_spoke(milliseconds(0))) << "still open";
}

// Each padding line is 1011 to 1013 bytes long, depending on the digits in its number. Fifty lines
// make about 51 KB and must be served; two hundred make about 202 KB and must not be. A changed
// header limit has to stay between the two, or the counts here must move with it.
TEST_F(ServerTest, HeadersPastTheirSizeEndTheConnection) {
    const auto request = [](std::size_t lines) {
        std::string text = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (std::size_t i = 0; i < lines; ++i) {
            text += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
        }
        // Asking for the close lets read_until_closed end with the good answer instead of waiting
        // on a kept-alive connection.
        return text + "Connection: close\r\n\r\n";
    };
    const RawConnection fits(m_server->port());
    ASSERT_TRUE(fits.send_text(request(50)));
    EXPECT_TRUE(fits.read_until_closed(milliseconds(3000)).starts_with("HTTP/1.1 200 "));

    // Sent at full speed, so no deadline is what stops it.
    const RawConnection flood(m_server->port());
    // The result is left unchecked, unlike above, because the server may close while the padding
    // is still being sent.
    flood.send_text(request(200));
    const std::string answer = flood.read_until_closed(milliseconds(3000));
    EXPECT_FALSE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 200);
    EXPECT_TRUE(flood.server_spoke(milliseconds(0))) << "still open";
}

// Clients that hold connections without finishing a request: each trickles a byte of `start`'s
// continuation every `pause`, until the object goes.
class Tricklers {
  public:
    // Returns only once the thread has opened its connections and sent `start` on each, so a test
    // may measure from that point. The thread keeps its own copy of `start`, as the view may refer
    // to text that goes away before the thread ends.
    Tricklers(int port, std::size_t count, std::string_view start, milliseconds pause)
        : m_thread([this, port, count, start = std::string{start}, pause] {
              // Owned by the thread's function, so the connections stay open until the loop ends
              // and close before the destructor's join returns.
              std::vector<std::unique_ptr<RawConnection>> connections;
              for (std::size_t i = 0; i < count; ++i) {
                  connections.push_back(std::make_unique<RawConnection>(port));
                  connections.back()->send_text(start);
              }
              m_ready = true;
              while (!m_stop) {
                  // The stop flag is looked at once a round, so destroying the object can take up
                  // to one `pause`, 500 ms in the longest use here, plus the sends.
                  std::this_thread::sleep_for(pause);
                  for (std::size_t i = 0; i < connections.size(); ++i) {
                      // Either sign counts as dropped: the byte can't be sent, or the server has
                      // spoken or closed. None of these clients ever completes a request, so any
                      // answer means the server gave up waiting.
                      if (!connections[i]->send_text("a") ||
                          connections[i]->server_spoke(milliseconds(0))) {
                          m_dropped.insert(i);
                      }
                  }
              }
          }) {
        while (!m_ready) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    ~Tricklers() {
        // Must come before the join, or the thread would loop for ever and the join with it.
        m_stop = true;
        m_thread.join();
    }
    // The thread works through `this`, so the object has to stay where it was built. Deleting the
    // copies also keeps the compiler from supplying moves.
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;

    std::size_t dropped() const {
        std::lock_guard lock(m_mutex);
        return m_dropped.size();
    }

  private:
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    // Holds indices rather than a count: a dropped connection is tried again every round, and
    // inserting its index again changes nothing.
    std::set<std::size_t> m_dropped;
    // Declared last because members are initialised in declaration order and the thread starts in
    // the initialiser list; the flags and the set have to exist before it runs.
    std::thread m_thread;
};

TEST_F(ServerTest, SlowAndKeptAliveClientsLeaveTheServerToOthers) {
    // Sixteen kept-alive clients asking all the time, and fourteen sending their headers a byte
    // at a time: more connections than the library's own pool has workers.
    std::atomic<bool> stop{false};
    std::vector<std::thread> regulars;
    for (int i = 0; i < 16; ++i) {
        // Each thread needs a client of its own, since one client keeps a single socket. Together
        // with the fourteen slow ones this holds 30 connections, and the newcomer makes 31.
        regulars.emplace_back([this, &stop] {
            httplib::Client c = client();
            c.set_keep_alive(true);
            while (!stop) {
                c.Get("/api/health");
                std::this_thread::sleep_for(milliseconds(100));
            }
        });
    }
    {
        const Tricklers slow(m_server->port(), 14,
                             "GET /api/health HTTP/1.1\r\nX-Slow: ", milliseconds(500));
        // The first trickled byte goes out 500 ms after the start, so the newcomer asks while all
        // fourteen requests are still stuck in their headers.
        std::this_thread::sleep_for(milliseconds(300));

        httplib::Client newcomer = client();
        newcomer.set_read_timeout(4);  // less than the wait before an idle connection is dropped
        const httplib::Result answer = newcomer.Get("/api/health");
        // EXPECT rather than ASSERT: an early return would destroy `regulars` with its threads
        // still joinable, which ends the whole process.
        EXPECT_TRUE(answer && answer->status == 200) << "no answer while the others hold on";
        EXPECT_EQ(slow.dropped(), 0u) << "slow clients within their time are served";
    }
    // The regular clients loop until this is set, so it has to precede the joins. The slow ones
    // are already gone with the block above.
    stop = true;
    for (std::thread& regular : regulars) {
        regular.join();
    }
}

struct SlowCase {
    std::string name;
    std::string start;  // then one byte at a time
};

std::ostream& operator<<(std::ostream& out, const SlowCase& c) {
    return out << c.name;
}

class SlowRequest : public ServerTest, public ::testing::WithParamInterface<SlowCase> {};

// The deadline covers the whole head or the whole body, not one read. With a byte every 200 ms,
// about five bytes go out before the 1000 ms are over, and the drop shows at one of the next
// sends.
TEST_P(SlowRequest, IsDroppedAtItsDeadlineThoughEveryReadIsInTime) {
    Options options = test_options();
    options.connection_limits.head_deadline = milliseconds(1000);
    options.connection_limits.body_deadline = milliseconds(1000);
    // Replaces the fixture's server to apply the short deadlines. It has to happen before port()
    // is read below, or the slow client would go to the old server.
    m_server = std::make_unique<RunningServer>(options);

    // A byte every 200 ms never lets a single read time out.
    const Tricklers slow(m_server->port(), 1, GetParam().start, milliseconds(200));
    // Gives up after 40 waits of 100 ms, about four times the deadline, and leaves early once the
    // drop is seen.
    for (int i = 0; i < 40 && slow.dropped() == 0; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(slow.dropped(), 1u);
}

// The body case has complete headers, so only the body deadline can end it. Its start carries 10
// of the 4000 announced bytes; the other 3990, at five a second, would take about 13 minutes.
INSTANTIATE_TEST_SUITE_P(
    Http, SlowRequest,
    ::testing::Values(SlowCase{"headers", "GET /api/health HTTP/1.1\r\nX-Slow: "},
                      SlowCase{"body",
                               "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/json\r\nContent-Length: 4000\r\n"
                               "\r\n{\"login\":\""}),
    [](const auto& param_info) { return param_info.param.name; });

// `method` selects between two calls: "PUT" is sent as PUT, and any other value goes out as POST.
struct DeepBodyCase {
    std::string login;
    std::string method;
    std::string path;
};

std::ostream& operator<<(std::ostream& out, const DeepBodyCase& c) {
    return out << c.method << ' ' << c.path;
}

class DeepBody : public ServerTest, public ::testing::WithParamInterface<DeepBodyCase> {};

// The brackets are balanced, so the body is well-formed JSON and depth alone is what gets it
// refused. A parser that recursed once per level could run out of stack and take the process down,
// which is why another request follows the refusal.
TEST_P(DeepBody, IsRefusedAndTheServerLivesOn) {
    // About 200 KB, far under the size limit.
    const std::string depth(100'000, '[');
    const std::string body = "{\"data\":{\"x\":" + depth + std::string(100'000, ']') + "}}";
    const std::string token = sign_in(GetParam().login);
    httplib::Client c = client();
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    const httplib::Result result = GetParam().method == "PUT"
                                       ? c.Put(GetParam().path, headers, body, "application/json")
                                       : c.Post(GetParam().path, headers, body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(error_code_of(result), "invalid_body");

    const httplib::Result health = get("/api/health");
    EXPECT_TRUE(health && health->status == 200);
}

INSTANTIATE_TEST_SUITE_P(
    Http, DeepBody,
    ::testing::Values(
        DeepBodyCase{"diego.solicitante", "POST", "/api/app-versions/ver-compras-2/form/validate"},
        DeepBodyCase{"diego.solicitante", "POST",
                     "/api/app-versions/ver-reembolso-2/form/autofill"},
        DeepBodyCase{"bruno.modelador", "PUT", "/api/app-versions/ver-compras-2/form"},
        DeepBodyCase{"bruno.modelador", "POST", "/api/templates"}));

struct HostCase {
    std::string name;
    std::string host;  // "PORT" stands for the server's port
    bool answered;
};

std::ostream& operator<<(std::ostream& out, const HostCase& c) {
    return out << c.name;
}

class DevRoutesHost : public ServerTest, public ::testing::WithParamInterface<HostCase> {};

// A page of another site can have its own name resolve to 127.0.0.1 and then call this server
// from the person's browser; its requests carry that name.
TEST_P(DevRoutesHost, AnswerOnlyALoopbackNameWithTheServersPort) {
    std::string host = GetParam().host;
    if (const std::size_t at = host.find("PORT"); at != std::string::npos) {
        host.replace(at, 4, std::to_string(m_server->port()));
    }
    httplib::Client c = client();
    for (const std::string path :
         {"/api/dev/demo-access", "/api/dev/mailbox?to=ana@x", "/api/auth/sso/google/start"}) {
        // A Host given here takes the place of the one the client would add. The connection itself
        // goes to the same server in every case, so the header alone decides.
        const httplib::Result result = c.Get(path, {{"Host", host}});
        ASSERT_TRUE(result);
        if (GetParam().answered) {
            EXPECT_EQ(result->status, 200) << path;
        } else {
            // The same status and code as for an unknown route, so a refused host can't tell that
            // the route exists.
            EXPECT_EQ(result->status, 404) << path;
            EXPECT_EQ(error_code_of(result), "not_found") << path;
        }
    }
}

// The refused hosts include near misses: names that merely begin with an allowed one, a missing or
// different port, and an unclosed bracket. The generator turns `name` into part of the test's
// name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Http, DevRoutesHost,
    ::testing::Values(
        HostCase{"ipv4_loopback", "127.0.0.1:PORT", true},
        HostCase{"other_loopback_address", "127.10.20.30:PORT", true},
        HostCase{"localhost", "localhost:PORT", true},
        HostCase{"localhost_in_capitals", "LocalHost:PORT", true},
        HostCase{"ipv6_loopback", "[::1]:PORT", true},
        HostCase{"rebound_name", "evil.example:PORT", false},
        HostCase{"name_beginning_with_an_address", "127.0.0.1.evil.example:PORT", false},
        HostCase{"name_beginning_with_localhost", "localhost.evil.example:PORT", false},
        HostCase{"other_port", "127.0.0.1:1", false}, HostCase{"no_port", "127.0.0.1", false},
        HostCase{"port_with_more", "127.0.0.1:PORT:1", false},
        HostCase{"not_loopback", "10.0.0.1:PORT", false},
        HostCase{"ipv6_other", "[::2]:PORT", false}, HostCase{"ipv6_unclosed", "[::1:PORT", false},
        HostCase{"hex_address", "0x7f.0.0.1:PORT", false}, HostCase{"empty", "", false}),
    [](const auto& param_info) { return param_info.param.name; });

// A case with `allowed` set must also have an origin, because the test dereferences it on that
// path. An empty optional sends no Origin header at all, unlike the "null" case, which sends that
// word as browsers do for opaque origins.
struct OriginCase {
    std::string name;
    std::optional<std::string> origin;
    bool allowed;
};

std::ostream& operator<<(std::ostream& out, const OriginCase& c) {
    return out << c.name;
}

class Cors : public ServerTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(Cors, EchoesOnlyAllowedOrigins) {
    httplib::Headers headers;
    if (GetParam().origin) {
        headers.emplace("Origin", *GetParam().origin);
    }
    httplib::Client c = client();
    // An answer and a refusal alike: the page must be able to read both.
    for (const std::string path : {"/api/health", "/api/auth/me"}) {
        const httplib::Result result = c.Get(path, headers);
        ASSERT_TRUE(result);
        if (GetParam().allowed) {
            EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), *GetParam().origin)
                << path;
        } else {
            EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin")) << path;
        }
        // Expected even when the origin is refused or absent: without it, a cache could hand the
        // answer made for one origin to a page of another.
        EXPECT_EQ(result->get_header_value("Vary"), "Origin") << path;
    }

    // Goes out without a token, as a browser's preflight does, and gets 204 whether or not the
    // origin is allowed. Only the Access-Control headers tell the two apart.
    httplib::Headers preflight = headers;
    preflight.emplace("Access-Control-Request-Method", "POST");
    preflight.emplace("Access-Control-Request-Headers", "authorization, idempotency-key");
    const httplib::Result result = c.Options("/api/notifications/read-all", preflight);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
    EXPECT_TRUE(result->body.empty());
    if (GetParam().allowed) {
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), *GetParam().origin);
        EXPECT_NE(result->get_header_value("Access-Control-Allow-Headers").find("Idempotency-Key"),
                  std::string::npos);
        // PATCH was not the method asked about, so the list has to name more than the requested
        // one.
        EXPECT_NE(result->get_header_value("Access-Control-Allow-Methods").find("PATCH"),
                  std::string::npos);
    } else {
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Methods"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Http, Cors,
    ::testing::Values(OriginCase{"shell", "varnelbpms://varnelbpms.localhost", true},
                      OriginCase{"vite", "http://127.0.0.1:5176", true},
                      OriginCase{"other_site", "http://evil.example", false},
                      OriginCase{"allowed_prefix", "http://127.0.0.1:51760", false},
                      OriginCase{"null", "null", false},
                      OriginCase{"no_origin", std::nullopt, false}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace devserver::testing
