#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace devserver {
namespace {

ParsedOptions parse(std::vector<std::string_view> args,
                    std::optional<std::string_view> env = std::nullopt) {
    return parse_options(args, env);
}

TEST(Options, DefaultsWithoutArguments) {
    const ParsedOptions parsed = parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->port, 8080);
    EXPECT_EQ(parsed.options->host, "127.0.0.1");
    EXPECT_EQ(parsed.options->database, "devserver.db");
    EXPECT_FALSE(parsed.options->web);
    EXPECT_EQ(parsed.options->demo_password, "varnel-demo");
    EXPECT_EQ(parsed.options->hash_cost, auth::HashCost::interactive);
    EXPECT_EQ(parsed.options->demo_totp_secret, "JBSWY3DPEHPK3PXP");
    EXPECT_FALSE(parsed.options->page_origin);
    EXPECT_EQ(parsed.options->dev_routes, DevRoutes::enabled);
    EXPECT_EQ(parsed.options->sandbox, SandboxMode::on);
    EXPECT_EQ(parsed.options->allowed_origins,
              (std::vector<std::string>{"varnelbpms://varnelbpms.localhost",
                                        "http://127.0.0.1:5176", "http://localhost:5176"}));
}

TEST(Options, EveryValueInBothSpellings) {
    const ParsedOptions parsed = parse(
        {"--port", "0", "--host=0.0.0.0", "--db", ":memory:", "--web=/tmp/dist", "--demo-password",
         "outra", "--allowed-origins", " http://a:1 ,,http://b:2", "--fast-hash",
         "--demo-totp-secret", "mzxw 6ytb oi3d embr", "--page-origin=https://pagina.example:8443",
         "--no-dev-routes", "--job-retry-seconds=2", "--no-sandbox", "--sandbox-port=8081"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->host, "0.0.0.0");
    EXPECT_EQ(parsed.options->database, ":memory:");
    EXPECT_EQ(parsed.options->web, std::filesystem::path{"/tmp/dist"});
    EXPECT_EQ(parsed.options->demo_password, "outra");
    EXPECT_EQ(parsed.options->allowed_origins,
              (std::vector<std::string>{"http://a:1", "http://b:2"}));
    EXPECT_EQ(parsed.options->hash_cost, auth::HashCost::minimal);
    EXPECT_EQ(parsed.options->demo_totp_secret, "mzxw 6ytb oi3d embr");
    EXPECT_EQ(parsed.options->page_origin, "https://pagina.example:8443");
    EXPECT_EQ(parsed.options->dev_routes, DevRoutes::disabled);
    EXPECT_EQ(parsed.options->sandbox, SandboxMode::off);
    EXPECT_EQ(parsed.options->sandbox_port, 8081);
    EXPECT_EQ(parsed.options->engine.retry_delay, std::chrono::seconds{2});
}

TEST(Options, ABadDemoKeyIsReportedWithoutRepeatingIt) {
    const ParsedOptions parsed = parse({"--demo-totp-secret", "segredo-1"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error.find("segredo-1"), std::string::npos) << parsed.error;
}

TEST(Options, DemoPasswordComesFromTheEnvironmentUnlessGiven) {
    EXPECT_EQ(parse({}, "do-ambiente").options->demo_password, "do-ambiente");
    EXPECT_EQ(parse({}, "").options->demo_password, "varnel-demo");
    EXPECT_EQ(parse({"--demo-password", "dada"}, "do-ambiente").options->demo_password, "dada");
}

TEST(Options, HelpIsNoError) {
    const ParsedOptions parsed = parse({"--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.empty());
}

class BadArguments : public ::testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(BadArguments, AreReported) {
    const ParsedOptions parsed = parse(GetParam());
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadArguments,
    ::testing::Values(std::vector<std::string_view>{"--port", "abc"},
                      std::vector<std::string_view>{"--port", "70000"},
                      std::vector<std::string_view>{"--port", "-1"},
                      std::vector<std::string_view>{"--port"},
                      std::vector<std::string_view>{"--sandbox-port", "x"},
                      std::vector<std::string_view>{"--db="},
                      std::vector<std::string_view>{"--bogus"},
                      std::vector<std::string_view>{"--demo-totp-secret", "MZXW6"},
                      std::vector<std::string_view>{"--page-origin", "ftp://a"},
                      std::vector<std::string_view>{"--page-origin", "http://a/login"},
                      std::vector<std::string_view>{"--page-origin="},
                      std::vector<std::string_view>{"--job-retry-seconds", "0"},
                      std::vector<std::string_view>{"--job-retry-seconds", "3601"},
                      std::vector<std::string_view>{"8080"}));

}  // namespace
}  // namespace devserver
