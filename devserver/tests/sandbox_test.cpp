// The development sandbox, called through the server's own outbound client as the areas call it,
// and the server without it.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/outbound/client.h"
#include "integrations/sandbox/sandbox.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

namespace outbound = integrations::outbound;
namespace sandbox = integrations::sandbox;
using nlohmann::json;
using outbound::FailureCode;
using namespace std::chrono_literals;

std::string describe(const outbound::Result& result) {
    if (result.ok()) {
        return "answer " + std::to_string(result.answer().status) + ": " +
               result.answer().body.substr(0, 200);
    }
    return std::string{outbound::code_name(result.failure().code)} + ": " +
           result.failure().message;
}

json record_of(const sandbox::RecordedCall& call) {
    return sandbox::call_json(call);
}

class SandboxTest : public ServerTest {
  protected:
    const app::Context& context() const { return m_server->server().context(); }
    const sandbox::Sandbox& the_sandbox() const { return *m_server->server().sandbox(); }
    std::string url(const std::string& path) const { return *context().sandbox_origin + path; }

    outbound::Result send(const std::string& path, std::chrono::milliseconds timeout = 5s,
                          std::size_t cap = outbound::k_default_answer_cap) const {
        outbound::Request request;
        request.organization_id = "org-sandbox";
        request.url = url(path);
        request.timeout = timeout;
        request.answer_cap = cap;
        return context().outbound.send(request);
    }
};

TEST_F(SandboxTest, RunsOnLoopbackAndHealthSaysSo) {
    ASSERT_TRUE(m_server->server().sandbox());
    ASSERT_TRUE(context().sandbox_origin);
    EXPECT_EQ(*context().sandbox_origin, the_sandbox().origin());
    EXPECT_TRUE(context().sandbox_origin->starts_with("http://127.0.0.1:"));
    EXPECT_NE(the_sandbox().port(), m_server->port());

    const json health = data_of(get("/api/health"));
    EXPECT_EQ(health["sandbox"], true) << health.dump();
    EXPECT_EQ(health["master"], "up");
}

TEST_F(SandboxTest, EchoAnswersTheCallAndRecordsItWithSecretsMasked) {
    outbound::Request request;
    request.organization_id = "org-sandbox";
    request.method = "POST";
    request.url = url("/sandbox/echo?pedido=42&access_token=tok-query-1&pedido=43");
    request.headers = {{"Authorization", "Bearer segredo-do-cabecalho"},
                       {"X-Api-Key", "chave-123456"},
                       {"X-Trace", "rastro-1"},
                       {"Content-Type", "application/json"}};
    request.body = R"({"nome":"Ana","itens":[1,2]})";

    const outbound::Result result = context().outbound.send(request);
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_EQ(result.answer().status, 200);
    EXPECT_EQ(result.answer().header("x-varnel-simulated"), "true");
    const json echo = json::parse(result.answer().body);
    EXPECT_EQ(echo["simulated"], true);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["path"], "/sandbox/echo");
    EXPECT_EQ(echo["query"]["pedido"], json::array({"42", "43"}));
    EXPECT_EQ(echo["headers"]["X-Trace"], "rastro-1");
    EXPECT_EQ(echo["body"], request.body);
    EXPECT_EQ(echo["json"]["itens"], json::array({1, 2}));
    // The library's own bookkeeping is not something the caller sent.
    EXPECT_FALSE(echo["headers"].contains("REMOTE_ADDR")) << echo["headers"].dump();

    const std::vector<sandbox::RecordedCall> calls = the_sandbox().calls();
    ASSERT_EQ(calls.size(), 1u);
    const json recorded = record_of(calls.back());
    EXPECT_EQ(recorded["method"], "POST");
    EXPECT_EQ(recorded["path"], "/sandbox/echo");
    EXPECT_EQ(recorded["bodyBytes"], request.body.size());
    const auto value_of = [](const json& pairs, std::string_view name) {
        for (const json& pair : pairs) {
            if (pair["name"] == name) {
                return pair["value"].get<std::string>();
            }
        }
        return std::string{"<absent>"};
    };
    EXPECT_EQ(value_of(recorded["headers"], "Authorization"), "Bearer ••••••");
    EXPECT_EQ(value_of(recorded["headers"], "X-Api-Key"), "••••••");
    EXPECT_EQ(value_of(recorded["headers"], "X-Trace"), "rastro-1");
    EXPECT_EQ(value_of(recorded["query"], "access_token"), "••••••");
    EXPECT_EQ(value_of(recorded["query"], "pedido"), "42");

    // The dev route gives the same record, and no secret in any form.
    const httplib::Result listed = get("/api/dev/sandbox/calls");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const json answer = data_of(listed);
    ASSERT_EQ(answer["calls"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["calls"][0], recorded);
    for (const std::string_view secret : {"segredo-do-cabecalho", "chave-123456", "tok-query-1"}) {
        EXPECT_EQ(listed->body.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SandboxTest, FailsAKeyTheGivenNumberOfTimesThenSucceeds) {
    const std::vector<int> expected = {503, 503, 200, 200};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const outbound::Result result = send("/sandbox/fail/pedido-7/2");
        ASSERT_TRUE(result.ok()) << describe(result);
        EXPECT_EQ(result.answer().status, expected[i]) << "call " << i + 1;
        EXPECT_EQ(json::parse(result.answer().body)["call"], i + 1);
    }
    // Each key counts its own calls.
    const outbound::Result other = send("/sandbox/fail/outra/1");
    ASSERT_TRUE(other.ok()) << describe(other);
    EXPECT_EQ(other.answer().status, 503);
    const outbound::Result none = send("/sandbox/fail/nenhuma/0");
    ASSERT_TRUE(none.ok()) << describe(none);
    EXPECT_EQ(none.answer().status, 200);
}

TEST_F(SandboxTest, TheRedirectIsRefusedAndItsTargetIsNotCalled) {
    const outbound::Result result = send("/sandbox/redirect");
    ASSERT_FALSE(result.ok()) << describe(result);
    EXPECT_EQ(result.failure().code, FailureCode::redirect_refused);
    EXPECT_EQ(result.failure().status, 302);
    // The redirection's target would be refused on its own as well, before any connection.
    for (const std::string target :
         {"http://169.254.169.254/latest/", "https://169.254.169.254/latest/"}) {
        outbound::Request direct;
        direct.organization_id = "org-sandbox";
        direct.url = target;
        const outbound::Result refused = context().outbound.send(direct);
        ASSERT_FALSE(refused.ok()) << target;
        EXPECT_TRUE(refused.failure().code == FailureCode::scheme_not_allowed ||
                    refused.failure().code == FailureCode::address_not_allowed)
            << target << " " << describe(refused);
    }
    // The sandbox got the one call; nothing came back to it as a followed redirection.
    EXPECT_EQ(the_sandbox().calls().size(), 1u);
}

TEST_F(SandboxTest, BigAnswersAreStreamedAndCutAtTheCap) {
    struct Case {
        std::size_t bytes;
        std::size_t cap;
        bool fits;
    };
    for (const Case& c :
         {Case{0, 1024, true}, Case{300'000, 1'000'000, true}, Case{1'000'000, 1'000'000, true},
          Case{1'000'001, 1'000'000, false}, Case{8'000'000, 65'536, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, cap " + std::to_string(c.cap));
        const outbound::Result result = send("/sandbox/big/" + std::to_string(c.bytes), 10s, c.cap);
        if (c.fits) {
            ASSERT_TRUE(result.ok()) << describe(result);
            EXPECT_EQ(result.answer().body.size(), c.bytes);
            EXPECT_FALSE(result.answer().header("Content-Length"));
        } else {
            ASSERT_FALSE(result.ok()) << describe(result);
            EXPECT_EQ(result.failure().code, FailureCode::answer_too_large);
        }
    }
    const outbound::Result over = send("/sandbox/big/67108865");
    ASSERT_TRUE(over.ok()) << describe(over);
    EXPECT_EQ(over.answer().status, 400);
}

TEST_F(SandboxTest, SlowAnswersEndAtTheCallsDeadline) {
    for (const std::string path : {"/sandbox/hang/20000", "/sandbox/drip/20"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        const outbound::Result result = send(path, 300ms);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result.ok()) << describe(result);
        EXPECT_EQ(result.failure().code, FailureCode::timeout) << describe(result);
        // Far below the sandbox's own wait: the deadline ended the call, not the answer.
        EXPECT_LT(took, 5s);
    }
    const outbound::Result short_hang = send("/sandbox/hang/50", 5s);
    ASSERT_TRUE(short_hang.ok()) << describe(short_hang);
    EXPECT_EQ(json::parse(short_hang.answer().body)["waitedMs"], 50);
}

TEST_F(SandboxTest, StatusJsonAndUnknownPathsAreMarkedSimulated) {
    struct Case {
        std::string path;
        int status;
        bool json_body;
    };
    for (const Case& c :
         {Case{"/sandbox/status/201", 201, true}, Case{"/sandbox/status/204", 204, false},
          Case{"/sandbox/status/418", 418, true}, Case{"/sandbox/status/599", 599, true},
          Case{"/sandbox/status/199", 400, true}, Case{"/sandbox/status/600", 400, true},
          Case{"/sandbox/json", 200, true}, Case{"/sandbox/nada", 404, true},
          Case{"/", 404, true}}) {
        SCOPED_TRACE(c.path);
        const outbound::Result result = send(c.path);
        ASSERT_TRUE(result.ok()) << describe(result);
        EXPECT_EQ(result.answer().status, c.status);
        EXPECT_EQ(result.answer().header("X-Varnel-Simulated"), "true");
        if (c.json_body) {
            const json body = json::parse(result.answer().body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << result.answer().body;
            EXPECT_EQ(body["simulated"], true);
        } else {
            EXPECT_TRUE(result.answer().body.empty());
        }
    }
    const json fixed = json::parse(send("/sandbox/json").answer().body);
    EXPECT_EQ(fixed["customer"]["address"]["city"], "Curitiba");
    EXPECT_EQ(fixed["items"][1]["sku"], "B-2");
    EXPECT_TRUE(fixed["nothing"].is_null());
}

TEST_F(SandboxTest, OnlyTheSandboxIsReachableOnLoopback) {
    // The server's own port is on the same address, but it is not the sandbox.
    for (const std::string& target :
         {"https://127.0.0.1:" + std::to_string(m_server->port()) + "/api/health",
          "https://127.0.0.1:" + std::to_string(the_sandbox().port()) + "/sandbox/echo",
          "https://[::1]:" + std::to_string(the_sandbox().port()) + "/sandbox/echo"}) {
        outbound::Request request;
        request.organization_id = "org-sandbox";
        request.url = target;
        const outbound::Result result = context().outbound.send(request);
        ASSERT_FALSE(result.ok()) << target;
        EXPECT_EQ(result.failure().code, FailureCode::address_not_allowed)
            << target << " " << describe(result);
    }
    EXPECT_TRUE(the_sandbox().calls().empty());
}

class NoSandboxTest : public ::testing::Test {
  protected:
    static Options options_without_sandbox() {
        Options options = test_options();
        options.sandbox = SandboxMode::off;
        return options;
    }
    RunningServer m_server{options_without_sandbox()};
};

TEST_F(NoSandboxTest, TheClientRefusesLoopbackAndHealthSaysFalse) {
    const app::Context& context = m_server.server().context();
    EXPECT_FALSE(m_server.server().sandbox());
    EXPECT_FALSE(context.sandbox_origin);

    outbound::Request request;
    request.organization_id = "org-sandbox";
    request.url = "https://127.0.0.1:" + std::to_string(m_server.port()) + "/api/health";
    const outbound::Result result = context.outbound.send(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().code, FailureCode::address_not_allowed) << describe(result);

    httplib::Client http("127.0.0.1", m_server.port());
    const httplib::Result health = http.Get("/api/health");
    EXPECT_EQ(data_of(health)["sandbox"], false) << (health ? health->body : "no answer");
    for (const char* path : {"/api/dev/sandbox", "/api/dev/sandbox/calls"}) {
        const httplib::Result answer = http.Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
    }
}

TEST(SandboxCallsRoute, IsAbsentWithoutDevRoutes) {
    Options options = test_options();
    options.dev_routes = DevRoutes::disabled;
    RunningServer server(options);
    httplib::Client http("127.0.0.1", server.port());
    for (const char* path : {"/api/dev/sandbox", "/api/dev/sandbox/calls"}) {
        const httplib::Result answer = http.Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
    }
}

TEST(SandboxCallsRoute, TheSandboxListensOnThePortItIsGiven) {
    httplib::Server probe;
    const int port = probe.bind_to_any_port("127.0.0.1");
    probe.stop();
    Options options = test_options();
    options.sandbox_port = port;
    RunningServer server(options);
    httplib::Client http("127.0.0.1", server.port());
    const httplib::Result answer = http.Get("/api/dev/sandbox");
    EXPECT_EQ(data_of(answer)["origin"], "http://127.0.0.1:" + std::to_string(port))
        << (answer ? answer->body : "no answer");
}

TEST(Sandbox, KeepsTheNewestCallsInOrder) {
    sandbox::Sandbox box(sandbox::Settings{"127.0.0.1", 0, 3});
    box.start();
    httplib::Client http("127.0.0.1", box.port());
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(http.Get("/sandbox/status/20" + std::to_string(i)));
    }
    std::vector<std::string> paths;
    for (const sandbox::RecordedCall& call : box.calls()) {
        paths.push_back(call.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/sandbox/status/203", "/sandbox/status/204",
                                               "/sandbox/status/205"}));
}

TEST(Sandbox, StoppingEndsAWaitInProgress) {
    sandbox::Sandbox box;
    box.start();
    auto hanging = std::async(std::launch::async, [port = box.port()] {
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(40, 0);
        const httplib::Result result = http.Get("/sandbox/hang/30000");
        return result ? result->status : -1;
    });
    // Until the call is in, there is nothing to end.
    for (int i = 0; i < 500 && box.calls().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(box.calls().size(), 1u);
    const auto started = std::chrono::steady_clock::now();
    box.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(hanging.get(), 503);
    box.stop();  // a second stop is harmless
}

TEST(Sandbox, NeverStartedLetsItsPortGoOnStop) {
    sandbox::Sandbox box;
    box.stop();
    box.start();  // nothing after stop
    httplib::Client http("127.0.0.1", box.port());
    http.set_connection_timeout(1, 0);
    http.set_read_timeout(1, 0);
    const httplib::Result result = http.Get("/sandbox/json");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Connection) << httplib::to_string(result.error());
}

TEST(SandboxMasking, SecretNamesAreRecognised) {
    struct Case {
        std::string_view name;
        bool secret;
    };
    for (const Case& c :
         {Case{"Authorization", true}, Case{"proxy-authorization", true}, Case{"Cookie", true},
          Case{"X-Api-Key", true}, Case{"api_key", true}, Case{"apiKey", true},
          Case{"X-Auth-Token", true}, Case{"client_secret", true}, Case{"password", true},
          Case{"key", true}, Case{"X-Key", true}, Case{"signature", true}, Case{"monkey", false},
          Case{"keyboard", false}, Case{"Content-Type", false}, Case{"X-Request-Id", false},
          Case{"pedido", false}}) {
        EXPECT_EQ(sandbox::is_secret_name(c.name), c.secret) << c.name;
    }
}

TEST(SandboxMasking, KeepsOnlyTheSchemeWord) {
    EXPECT_EQ(sandbox::masked_value("Bearer abc.def"), "Bearer ••••••");
    EXPECT_EQ(sandbox::masked_value("Basic dXNlcjpzZW5oYQ=="), "Basic ••••••");
    // Without a scheme word in front the whole value goes.
    EXPECT_EQ(sandbox::masked_value("abc123"), "••••••");
    EXPECT_EQ(sandbox::masked_value("a1 secret"), "••••••");
    EXPECT_EQ(sandbox::masked_value("segredo "), "••••••");
}

}  // namespace
}  // namespace devserver::testing
