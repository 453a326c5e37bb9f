/*
 * Finds the registered route for a request, runs its handler and builds the JSON replies. Patterns
 * are cut into parts when a route is added and request targets are cut the same way by split_path,
 * so matching compares two lists position by position. dispatch walks the routes in the order they
 * were added, checking path, method, kind of body and access before the handler runs. Refusals
 * leave as exceptions, which the server turns into replies. Streamed routes must be added before
 * the server is constructed, since it reads streamed_paths there.
 */
#include "http/router.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "assets/path_resolution.h"
#include "http/body_caps.h"
#include "http/errors.h"

namespace http {
namespace {

// HEAD shares Method::get, so a HEAD request reaches the GET routes and call.method does not tell
// the two apart. Names outside the table, such as OPTIONS, give no method.
constexpr std::array<std::pair<std::string_view, Method>, 6> k_methods{{
    {"GET", Method::get},
    {"HEAD", Method::get},
    {"POST", Method::post},
    {"PUT", Method::put},
    {"PATCH", Method::patch},
    {"DELETE", Method::del},
}};

std::vector<std::string> split_pattern(std::string_view pattern) {
    std::vector<std::string> parts;
    std::size_t pos = 1;  // patterns begin with "/"
    // The <= keeps an empty last part: "/" gives one empty part and "/a/" gives "a" and "", so a
    // trailing slash makes a different pattern.
    while (pos <= pattern.size()) {
        const std::size_t end = std::min(pattern.find('/', pos), pattern.size());
        parts.emplace_back(pattern.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// dispatch passes null params to test a route and fills them in a second call once the route is
// chosen, so routes that fail leave nothing behind in the map.
bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
             std::map<std::string, std::string, std::less<>>* params) {
    if (pattern.size() != segments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i].starts_with(':')) {
            if (segments[i].empty()) {
                return false;
            }
            if (params != nullptr) {
                (*params)[pattern[i].substr(1)] = segments[i];
            }
        } else if (pattern[i] != segments[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Method> parse_method(std::string_view name) {
    for (const auto& [text, method] : k_methods) {
        if (text == name) {
            return method;
        }
    }
    return std::nullopt;
}

std::string json_text(const nlohmann::json& value) {
    // Compact output; bytes that are not valid UTF-8 become U+FFFD, where the strict handler would
    // throw and lose the reply.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply data_reply(const nlohmann::json& data, int status) {
    Reply reply;
    reply.status = status;
    reply.body = json_text(nlohmann::json{{"data", data}});
    return reply;
}

Reply error_reply(const ApiError& error) {
    Reply reply;
    reply.status = error.status();
    reply.body = json_text(error.body());
    return reply;
}

const auth::Principal& Call::who() const {
    // Also null on an optional route called without a valid token, so a handler there must test
    // principal itself if it wants to serve such callers.
    if (principal == nullptr) {
        throw unauthorized();
    }
    return *principal;
}

std::string Call::header(const std::string& name) const {
    return request.get_header_value(name);
}

void Call::read_multipart(const PartStart& start, const PartData& data) const {
    if (body_source == nullptr || body_limit == nullptr) {
        throw std::logic_error("read_multipart on a route that is not streamed");
    }
    (*body_source)(*body_limit, start, data);
}

std::optional<std::vector<std::string>> split_path(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    std::vector<std::string> segments;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        // Decoding comes after the cut: "/api/a%2Fb?x=1" loses its query, is cut into "api" and
        // "a%2Fb", and yields "api" and "a/b".
        std::optional<std::string> segment = assets::percent_decode(path.substr(pos, end - pos));
        if (!segment) {
            return std::nullopt;
        }
        segments.push_back(std::move(*segment));
        pos = end + 1;
    }
    return segments;
}

void Router::add(Method method, std::string_view pattern, Access access, Handler handler) {
    m_routes.push_back(
        Route{method, split_pattern(pattern), access, std::move(handler), std::nullopt});
}

void Router::add_streamed(Method method, std::string_view pattern, Access access, BodyLimit limit,
                          Handler handler) {
    // Checked at registration, so a bad limit stops the setup instead of failing a request later.
    if (limit.max_bytes > k_max_streamed_body || limit.too_large == nullptr) {
        throw std::logic_error("a streamed route takes at most k_max_streamed_body bytes");
    }
    m_routes.push_back(Route{method, split_pattern(pattern), access, std::move(handler), limit});
}

std::vector<std::pair<Method, std::string>> Router::streamed_paths() const {
    std::vector<std::pair<Method, std::string>> paths;
    for (const Route& route : m_routes) {
        if (!route.streamed) {
            continue;
        }
        std::string expression;
        for (const std::string& part : route.pattern) {
            expression += '/';
            if (part.starts_with(':')) {
                expression += "[^/]+";
                continue;
            }
            for (const char c : part) {
                // Escapes what a regular expression would read as syntax: the part "v1.0" becomes
                // "v1\.0" and does not match "v1x0".
                if (std::string_view{"\\^$.|?*+()[]{}"}.find(c) != std::string_view::npos) {
                    expression += '\\';
                }
                expression += c;
            }
        }
        paths.emplace_back(route.method, std::move(expression));
    }
    return paths;
}

Reply Router::dispatch(const httplib::Request& request, Method method,
                       const std::vector<std::string>& segments,
                       const BodySource* body_source) const {
    // Separates the two failures at the end: a pattern fitted but under another method, or none
    // fitted.
    bool path_known = false;
    for (const Route& route : m_routes) {
        if (!matches(route.pattern, segments, nullptr)) {
            continue;
        }
        path_known = true;
        if (route.method != method) {
            continue;
        }
        // The server chose how to read the body from the decoded path; a request whose raw
        // segments name the other kind of route (an encoded "/") is no request for it.
        if (route.streamed.has_value() != (body_source != nullptr)) {
            throw not_found();
        }
        Call call{request, method, {}, nullptr};
        if (route.streamed) {
            call.body_source = body_source;
            // Points into m_routes, so no route may be added while a handler runs.
            call.body_limit = &*route.streamed;
        }
        matches(route.pattern, segments, &call.params);
        // Declared outside the branches because call.principal points to it until the handler
        // returns; a handler must not keep that pointer.
        std::optional<auth::Principal> principal;
        if (route.access == Access::signed_in) {
            principal = m_authenticate(request);
            if (!principal) {
                throw unauthorized();
            }
            call.principal = &*principal;
        } else if (route.access == Access::optional) {
            principal = m_authenticate(request);
            call.principal = principal ? &*principal : nullptr;
        }
        return route.handler(call);
    }
    throw path_known ? method_not_allowed() : not_found();
}

}  // namespace http
