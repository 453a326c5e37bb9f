/*
 * Runs a real server on a background thread for each test and talks to it over HTTP on the
 * loopback address. The test and the server share one manual clock, so moving it changes the time
 * the server sees and the codes the test computes. Signing in posts the test password and, when
 * the answer is a challenge, goes on through enrolment or verification until there is session
 * data. The helpers at the end unpack answers without throwing on a missing or malformed body.
 */
#include "server_fixture.h"

#include <chrono>

#include "auth/totp.h"

namespace devserver::testing {

std::filesystem::path fixtures() {
    return VARNEL_DEVSERVER_FIXTURES;
}

Options test_options() {
    Options options;
    // Port 0 lets the system pick a free port, so the real number is known only from what bind()
    // returns.
    options.port = 0;
    options.database = ":memory:";
    options.hash_cost = auth::HashCost::minimal;
    // The seeded accounts must have the same password that sign_in_answer sends.
    options.demo_password = std::string{k_password};
    options.web = fixtures() / "web";
    options.allowed_origins = {"varnelbpms://varnelbpms.localhost", "http://127.0.0.1:5176"};
    return options;
}

// Members are initialised in the order of their declaration, so the socket is bound and the port
// known before the thread enters run().
RunningServer::RunningServer(const Options& options)
    : m_server(options), m_port(m_server.bind()), m_thread([this] { m_server.run(); }) {
    // stop() only takes effect once the listener runs; the socket already accepts meanwhile.
    for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
        // Waits for at most 5000 sleeps of 1 ms, about five seconds or somewhat more, then goes on
        // even if the server is not running.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RunningServer::~RunningServer() {
    m_server.stop();
    // The join must follow stop(), which lets run() return; destroying a thread that is still
    // joinable would end the program.
    m_thread.join();
}

std::string code_at(std::string_view base32_secret, db::Clock::time_point time) {
    const std::optional<std::vector<unsigned char>> key = auth::base32_decode(base32_secret);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // bad key then yields an empty code.
    EXPECT_TRUE(key) << "not Base32";
    return key ? auth::totp(*key, db::unix_seconds(time)) : std::string{};
}

void ServerTest::SetUp() {
    Options options = test_options();
    // The lambda holds its own shared pointer, so the clock lives as long as the server may ask
    // for the time.
    options.clock = [clock = m_clock] { return clock->now(); };
    m_server = std::make_unique<RunningServer>(options);
}

void ServerTest::TearDown() {
    m_server.reset();
}

httplib::Client ServerTest::client() const {
    httplib::Client c("127.0.0.1", m_server->port());
    c.set_url_encode(false);  // tests send exact paths
    // The limits, in seconds, make a stalled server fail the request instead of hanging the test
    // run.
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
}

namespace {

httplib::Headers with_token(std::string_view token, httplib::Headers headers = {}) {
    // An empty token sends no Authorization header at all, which is how tests make anonymous
    // requests.
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + std::string{token});
    }
    return headers;
}

}  // namespace

httplib::Result ServerTest::get(const std::string& path, std::string_view token) const {
    return client().Get(path, with_token(token));
}

httplib::Result ServerTest::del(const std::string& path, std::string_view token) const {
    return client().Delete(path, with_token(token));
}

httplib::Result ServerTest::post(const std::string& path, const std::string& body,
                                 std::string_view token, const httplib::Headers& extra) const {
    return client().Post(path, with_token(token, extra), body, "application/json");
}

httplib::Result ServerTest::put(const std::string& path, const std::string& body,
                                std::string_view token) const {
    return client().Put(path, with_token(token), body, "application/json");
}

nlohmann::json ServerTest::sign_in_answer(std::string_view login) const {
    const nlohmann::json body{{"login", login}, {"password", k_password}};
    const httplib::Result result = post("/api/auth/login", body.dump());
    EXPECT_TRUE(result) << "no answer";
    if (!result) {
        return nullptr;
    }
    EXPECT_EQ(result->status, 200) << result->body;
    const nlohmann::json answer = data_of(result);
    // The presence of the key decides, whatever its value.
    if (answer.is_object() && answer.contains("mfaRequired")) {
        return complete_challenge(login, answer);
    }
    return answer;
}

nlohmann::json ServerTest::complete_challenge(std::string_view login,
                                              const nlohmann::json& challenge) const {
    const std::string mfa_token = challenge.value("mfaToken", "");
    if (challenge.value("mfaSetupRequired", false)) {
        const nlohmann::json setup =
            data_of(post("/api/auth/2fa/setup", nlohmann::json{{"mfaToken", mfa_token}}.dump()));
        const std::string secret = setup.value("secret", "");
        // Remembered so that a later sign-in of the same login can take the verify path below.
        m_secrets[std::string{login}] = secret;
        // Must come before the code is computed. With steps of 30 seconds, second 59 lies in step
        // 1 and second 89 in step 2, so the code is a new one. Tests that measure expiry have to
        // count this time.
        advance(std::chrono::seconds(30));
        const nlohmann::json confirmed = data_of(
            post("/api/auth/2fa/confirm",
                 nlohmann::json{{"mfaToken", mfa_token}, {"code", code_at(secret, now())}}.dump()));
        EXPECT_TRUE(confirmed.is_object() && confirmed.contains("session")) << confirmed.dump();
        // The session is returned in place of the whole answer, so sign_in finds the token at the
        // same level as after a plain login.
        return confirmed.is_object() ? confirmed.value("session", nlohmann::json()) : nullptr;
    }
    const auto secret = m_secrets.find(login);
    if (secret == m_secrets.end()) {
        ADD_FAILURE() << "no second-factor key known for " << login;
        return nullptr;
    }
    advance(std::chrono::seconds(30));
    const httplib::Result verified = post(
        "/api/auth/2fa/verify",
        nlohmann::json{{"mfaToken", mfa_token}, {"code", code_at(secret->second, now())}}.dump());
    EXPECT_TRUE(verified && verified->status == 200) << (verified ? verified->body : "no answer");
    return data_of(verified);
}

std::string ServerTest::sign_in(std::string_view login) const {
    const nlohmann::json answer = sign_in_answer(login);
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string()) {
        ADD_FAILURE() << "no token for " << login;
        // The empty token makes later requests anonymous, after the failure is already recorded.
        return {};
    }
    return answer["token"].get<std::string>();
}

nlohmann::json body_of(const httplib::Result& result) {
    if (!result) {
        // No answer at all gives the same discarded value as a body that is not JSON, so callers
        // need one check.
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(result->body, nullptr, false);
}

nlohmann::json data_of(const httplib::Result& result) {
    const nlohmann::json body = body_of(result);
    if (!body.is_object() || !body.contains("data")) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return body["data"];
}

std::string error_code_of(const httplib::Result& result) {
    const nlohmann::json body = body_of(result);
    // The order matters: indexing a const object with a missing key is undefined, so each level is
    // checked before it is read.
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object() ||
        !body["error"].contains("code") || !body["error"]["code"].is_string()) {
        return "<no error object>";
    }
    return body["error"]["code"].get<std::string>();
}

}  // namespace devserver::testing
