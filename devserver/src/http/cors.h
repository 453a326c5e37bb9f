#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

namespace http {

// "a,b , c" → {"a", "b", "c"}; empty items are dropped.
std::vector<std::string> parse_origin_list(std::string_view text);

class CorsPolicy {
  public:
    explicit CorsPolicy(std::vector<std::string> allowed_origins)
        : m_allowed(std::move(allowed_origins)) {}

    bool allows(std::string_view origin) const;
    static bool is_preflight(const httplib::Request& request);

    // Adds the CORS headers when the request's Origin is allowed; other origins get none.
    void apply(const httplib::Request& request, httplib::Response& response) const;

  private:
    std::vector<std::string> m_allowed;
};

}  // namespace http
