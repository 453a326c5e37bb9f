#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "http/bounded_server.h"
#include "http/cors.h"
#include "http/router.h"
#include "http/static_site.h"

namespace http {

// Everything under "/api" goes to the router and always answers JSON; other paths get the page
// folder when there is one.
class HttpServer {
  public:
    HttpServer(const Router& router, const CorsPolicy& cors, const StaticSite* site,
               const ConnectionLimits& limits);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Returns the bound port (the chosen one for port 0); throws std::runtime_error on failure.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when it could not start.
    bool listen();
    void stop();
    bool is_running() const;

  private:
    // body: the library's reader on a streamed route, whose body is not read yet; else null.
    void handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* body) const;
    void answer_library_error(const httplib::Request& request, httplib::Response& response) const;

    const Router* m_router;
    const CorsPolicy* m_cors;
    const StaticSite* m_site;
    BoundedServer m_server;
};

bool is_api_path(std::string_view target);

}  // namespace http
