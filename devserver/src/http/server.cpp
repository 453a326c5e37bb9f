#include "http/server.h"

#include <iostream>
#include <stdexcept>

#include "assets/policy.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace http {
namespace {

void write(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (reply.status != 204) {
        response.set_content(reply.body, reply.content_type);
    }
}

// Whether Accept-Encoding lists "br" without refusing it ("br;q=0").
bool accepts_brotli(const httplib::Request& request) {
    const std::string header = request.get_header_value("Accept-Encoding");
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = trim(item.substr(0, semicolon));
        const std::string_view parameters =
            semicolon == std::string_view::npos ? std::string_view{} : item.substr(semicolon + 1);
        if (name == "br") {
            const std::string_view quality = trim(parameters);
            return !(quality == "q=0" || quality == "q=0.0" || quality == "q=0.00" ||
                     quality == "q=0.000");
        }
    }
    return false;
}

Reply no_content() {
    Reply reply;
    reply.status = 204;
    reply.content_type.clear();
    return reply;
}

}  // namespace

bool is_api_path(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    return path == "/api" || path.starts_with("/api/");
}

HttpServer::HttpServer(const Router& router, const CorsPolicy& cors, const StaticSite* site,
                       const ConnectionLimits& limits)
    : m_router(&router), m_cors(&cors), m_site(site), m_server(limits) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // One catch-all per method: routing, errors and CORS are decided in handle().
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Patch(".*", handler);
    m_server.Delete(".*", handler);
    m_server.Options(".*", handler);
    // Requests the library refuses before any handler runs (too large, malformed).
    m_server.set_error_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            answer_library_error(request, response);
        });
    m_server.set_exception_handler(
        [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            write(error_reply(internal_error()), response);
            m_cors->apply(request, response);
        });
    m_server.set_payload_max_length(k_max_body);
    // On every answer, the library's own refusals included.
    m_server.set_default_headers({{std::string{assets::k_content_type_options_header},
                                   std::string{assets::k_content_type_options}}});
    // Headers and body go out in separate writes; with Nagle's algorithm the second waits for
    // the client's delayed acknowledgement (about 40 ms) on a kept-alive connection.
    m_server.set_tcp_nodelay(true);
}

int HttpServer::bind(const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = m_server.bind_to_any_port(host);
        if (bound <= 0) {
            throw std::runtime_error("cannot listen on " + host);
        }
    } else if (!m_server.bind_to_port(host, port)) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    m_server.widen_backlog();
    return bound;
}

bool HttpServer::listen() {
    return m_server.listen_after_bind();
}

void HttpServer::stop() {
    m_server.stop();
}

bool HttpServer::is_running() const {
    return m_server.is_running();
}

void HttpServer::handle(const httplib::Request& request, httplib::Response& response) const {
    const bool api = is_api_path(request.target);
    Reply reply;
    try {
        if (api && request.method == "OPTIONS") {
            reply = no_content();
        } else if (api) {
            const std::optional<Method> method = parse_method(request.method);
            const std::optional<std::vector<std::string>> segments = split_path(request.target);
            if (!method) {
                throw method_not_allowed();
            }
            if (!segments) {
                throw not_found();
            }
            reply = m_router->dispatch(request, *method, *segments);
        } else if (m_site == nullptr) {
            throw not_found();
        } else if (request.method == "GET" || request.method == "HEAD") {
            reply = m_site->get(request.target, accepts_brotli(request)
                                                    ? StaticSite::Encoding::brotli
                                                    : StaticSite::Encoding::identity);
            // The library would compress every text answer again, at its slowest level, on
            // every request (about 200 ms for the main module). The site's files come compressed
            // already and pages are small, so it is told the client takes none. The request
            // object is the library's own, not const, so the cast is well defined.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        } else {
            throw method_not_allowed();
        }
    } catch (const ApiError& error) {
        reply = error_reply(error);
    } catch (const std::exception& error) {
        std::cerr << "varnel-devserver: " << request.method << ' ' << request.path << ": "
                  << error.what() << '\n';
        reply = error_reply(internal_error());
    }
    write(reply, response);
    if (api) {
        m_cors->apply(request, response);
    }
}

void HttpServer::answer_library_error(const httplib::Request& request,
                                      httplib::Response& response) const {
    if (!response.body.empty()) {
        return;  // an answer of ours
    }
    const int status = response.status;
    const ApiError error = status == 413   ? payload_too_large()
                           : status == 404 ? not_found()
                           : status == 405 ? method_not_allowed()
                           : status >= 500 ? internal_error()
                                           : ApiError(status, "bad_request");
    write(error_reply(error), response);
    if (is_api_path(request.target)) {
        m_cors->apply(request, response);
    }
}

}  // namespace http
