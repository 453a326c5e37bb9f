#include <string>

#include "http/server.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

TEST_F(ServerTest, HealthIsPublicAndReportsTheDatabase) {
    const httplib::Result result = get("/api/health");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const json data = data_of(result);
    EXPECT_TRUE(data["version"].is_string() && !data["version"].get<std::string>().empty());
    EXPECT_EQ(data["master"], "up");
    EXPECT_TRUE(result->get_header_value("Content-Type").starts_with("application/json"));
}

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
    httplib::Request request;
    request.method = GetParam().method;
    request.path = GetParam().path;
    httplib::Client c = client();
    const httplib::Result result = c.send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code) << result->body;
    EXPECT_TRUE(body_of(result)["error"]["message"].is_string());
}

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

TEST_F(ServerTest, BodiesOverOneMebibyteAreRefused) {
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
        EXPECT_EQ(result->get_header_value("Vary"), "Origin") << path;
    }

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
