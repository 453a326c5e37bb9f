#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "http/errors.h"

namespace http {

// Large enough for a flow of tens of thousands of elements (10,000 take about 2.6 MB).
inline constexpr std::size_t k_max_body = 16 * 1024 * 1024;

enum class Method { get, post, put, patch, del };

std::optional<Method> parse_method(std::string_view name);

// Bytes sent from an open stream as the client takes them, instead of a body held in memory.
struct FileBody {
    std::shared_ptr<std::istream> bytes;  // at its start
    std::uint64_t size = 0;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<FileBody> file;  // sent instead of body when set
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

// One part of a multipart/form-data body, as its headers announce it.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
};

using PartStart = std::function<void(const FormPart&)>;
using PartData = std::function<void(std::string_view)>;

// What a streamed route takes: bodies announced longer than max_bytes are refused with
// too_large() before a byte of them is read.
struct BodyLimit {
    std::size_t max_bytes;
    ApiError (*too_large)();
};

// Reads a streamed body as it arrives (the server's side of Call::read_multipart).
using BodySource =
    std::function<void(const BodyLimit& limit, const PartStart& start, const PartData& data)>;

// One request as a route sees it.
struct Call {
    const httplib::Request& request;
    Method method;
    std::map<std::string, std::string, std::less<>> params;  // ":name" path segments, decoded
    const auth::Principal* principal = nullptr;  // set on signed_in (and optional) routes
    const BodySource* body_source = nullptr;     // set on streamed routes
    const BodyLimit* body_limit = nullptr;

    // The caller; only on signed_in routes.
    const auth::Principal& who() const;
    std::string header(const std::string& name) const;

    // Only on streamed routes, once: reads the multipart body to its end, calling start at each
    // part's headers and then data with its bytes, in order. Whatever a callback throws stops
    // the reading and comes out of here; the rest of the body is left unread and the connection
    // closes after the answer. Throws 411 length_required for a body without Content-Length,
    // the limit's error for one announced too long and invalid_body for one that is not
    // multipart, malformed or cut short.
    void read_multipart(const PartStart& start, const PartData& data) const;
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
    // A route that reads its body itself, as it arrives (uploads): the server reads none of it
    // before the handler runs. The limit may not exceed k_max_streamed_body (http/body_caps.h);
    // every other body stays under k_max_body.
    void add_streamed(Method method, std::string_view pattern, Access access, BodyLimit limit,
                      Handler handler);

    // The streamed routes' paths as regular expressions over a decoded request path, for the
    // server to tell their requests apart before any body is read.
    std::vector<std::pair<Method, std::string>> streamed_paths() const;

    // Raises ApiError: not_found when no pattern matches, method_not_allowed when only the
    // method differs, unauthorized for a signed_in route without a valid token. A streamed
    // route is found only with a body source, and any other route only without one.
    Reply dispatch(const httplib::Request& request, Method method,
                   const std::vector<std::string>& segments,
                   const BodySource* body_source = nullptr) const;

  private:
    struct Route {
        Method method;
        std::vector<std::string> pattern;
        Access access;
        Handler handler;
        std::optional<BodyLimit> streamed;
    };

    Authenticate m_authenticate;
    std::vector<Route> m_routes;
};

}  // namespace http
