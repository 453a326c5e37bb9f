#include "http/server.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <regex>
#include <stdexcept>

#include "assets/policy.h"
#include "http/body_caps.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace http {
namespace {

constexpr std::size_t k_file_chunk = 64 * 1024;

void write(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (reply.status == 204 || reply.status == 304) {
        return;
    }
    if (!reply.file || reply.file->size == 0) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // With a length, the library sends these bytes as they are: no compression, ranges kept.
    response.set_content_provider(
        reply.file->size, reply.content_type,
        [bytes = reply.file->bytes](std::size_t offset, std::size_t length,
                                    httplib::DataSink& sink) {
            std::string chunk(std::min(length, k_file_chunk), '\0');
            bytes->clear();
            bytes->seekg(static_cast<std::streamoff>(offset));
            bytes->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::streamsize got = bytes->gcount();
            if (got <= 0) {
                return false;  // the file is shorter than it was: the connection is dropped
            }
            sink.write(chunk.data(), static_cast<std::size_t>(got));
            return true;
        });
}

// A streamed route's body, read through the library as it arrives. Exceptions of the callbacks
// stop the library's reading, which cannot carry them, and are raised again once it returned.
void read_streamed(const httplib::Request& request, const httplib::ContentReader& reader,
                   const BodyLimit& limit, const PartStart& start, const PartData& data) {
    // A length bounds the whole body, its part headers included, before any of it is read.
    if (!request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
        throw length_required();
    }
    if (request.get_header_value<std::uint64_t>("Content-Length") > limit.max_bytes) {
        throw limit.too_large();
    }
    if (!request.is_multipart_form_data()) {
        throw invalid_body();
    }
    std::exception_ptr stopped;
    const auto step = [&stopped](const auto& callback) {
        try {
            callback();
            return true;
        } catch (...) {
            stopped = std::current_exception();
            return false;
        }
    };
    const bool read = reader(
        [&](const httplib::MultipartFormData& part) {
            return step([&] { start(FormPart{part.name, part.filename, part.content_type}); });
        },
        [&](const char* bytes, std::size_t size) {
            return step([&] { data(std::string_view(bytes, size)); });
        });
    if (stopped) {
        std::rethrow_exception(stopped);
    }
    if (!read) {
        throw invalid_body();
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
        handle(request, response, nullptr);
    };
    // One catch-all per method: routing, errors and CORS are decided in handle().
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Patch(".*", handler);
    m_server.Delete(".*", handler);
    m_server.Options(".*", handler);
    // Streamed routes get the library's reader instead of a body; it tries these first.
    const auto streamed = [this](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& body) {
        handle(request, response, &body);
    };
    for (const auto& [method, path] : router.streamed_paths()) {
        switch (method) {
            case Method::post:
                m_server.Post(path, streamed);
                break;
            case Method::put:
                m_server.Put(path, streamed);
                break;
            case Method::patch:
                m_server.Patch(path, streamed);
                break;
            case Method::del:
                m_server.Delete(path, streamed);
                break;
            case Method::get:
                throw std::logic_error("a GET request has no body to stream");
        }
    }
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
    // Only a streamed route's body may pass k_max_body, up to the route's own limit.
    std::vector<std::pair<Method, std::regex>> streamed_bodies;
    for (const auto& [method, path] : router.streamed_paths()) {
        streamed_bodies.emplace_back(method, std::regex(path));
    }
    m_server.set_body_cap([streamed_bodies](const httplib::Request& request) {
        const bool is_streamed = std::ranges::any_of(streamed_bodies, [&](const auto& route) {
            return parse_method(request.method) == route.first &&
                   std::regex_match(request.path, route.second);
        });
        return is_streamed ? k_max_streamed_body : k_max_body;
    });
    m_server.set_payload_max_length(k_max_streamed_body);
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

void HttpServer::handle(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader* body) const {
    const bool api = is_api_path(request.target);
    bool started = false;
    bool finished = body == nullptr;  // the body was read to its end
    const BodySource source = [&](const BodyLimit& limit, const PartStart& start,
                                  const PartData& data) {
        if (started) {
            throw std::logic_error("a streamed body is read once");
        }
        started = true;
        read_streamed(request, *body, limit, start, data);
        finished = true;
    };
    Reply reply;
    try {
        if (body == nullptr && request.body.size() > k_max_body) {
            throw payload_too_large();  // sent in chunks, so not refused by its length
        }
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
            reply = m_router->dispatch(request, *method, *segments, body ? &source : nullptr);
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
    if (!finished) {
        // The rest of the body is still on the connection. (The library's own request object,
        // not const, as for the static site above.)
        BoundedServer::close_after_answer(const_cast<httplib::Request&>(request));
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
    const int status = BoundedServer::refused_body_by_length() ? 413 : response.status;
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
