#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/identity.h"

namespace http {

class ApiError;

enum class Method { get, post, put, patch, del };

std::optional<Method> parse_method(std::string_view name);

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
};

// { "data": data }
Reply data_reply(const nlohmann::json& data, int status = 200);
Reply error_reply(const ApiError& error);
std::string json_text(const nlohmann::json& value);

enum class Access {
    open,       // no token needed
    signed_in,  // a valid bearer token; the route sees its principal
    optional,   // the principal when the token is valid, else none; never refused here
};

// One request as a route sees it.
struct Call {
    const httplib::Request& request;
    Method method;
    std::map<std::string, std::string, std::less<>> params;  // ":name" path segments, decoded
    const auth::Principal* principal = nullptr;  // set on signed_in (and optional) routes

    // The caller; only on signed_in routes.
    const auth::Principal& who() const;
    std::string header(const std::string& name) const;
};

using Handler = std::function<Reply(const Call&)>;
using Authenticate = std::function<std::optional<auth::Principal>(const httplib::Request&)>;

// The path of a request target (before "?"), split at "/" and percent-decoded segment by
// segment, so that an encoded "/" stays inside its segment. std::nullopt for a bad escape.
std::optional<std::vector<std::string>> split_path(std::string_view target);

class Router {
  public:
    explicit Router(Authenticate authenticate) : m_authenticate(std::move(authenticate)) {}

    // pattern: "/api/x/:id/y"; ":name" matches one non-empty segment.
    void add(Method method, std::string_view pattern, Access access, Handler handler);

    // Raises ApiError: not_found when no pattern matches, method_not_allowed when only the
    // method differs, unauthorized for a signed_in route without a valid token.
    Reply dispatch(const httplib::Request& request, Method method,
                   const std::vector<std::string>& segments) const;

  private:
    struct Route {
        Method method;
        std::vector<std::string> pattern;
        Access access;
        Handler handler;
    };

    Authenticate m_authenticate;
    std::vector<Route> m_routes;
};

}  // namespace http
