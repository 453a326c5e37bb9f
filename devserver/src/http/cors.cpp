#include "http/cors.h"

#include <algorithm>

#include "http/json_body.h"

namespace http {

std::vector<std::string> parse_origin_list(std::string_view text) {
    std::vector<std::string> origins;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find(',', pos), text.size());
        const std::string_view item = trim(text.substr(pos, end - pos));
        if (!item.empty()) {
            origins.emplace_back(item);
        }
        pos = end + 1;
    }
    return origins;
}

bool CorsPolicy::allows(std::string_view origin) const {
    return std::ranges::find(m_allowed, origin) != m_allowed.end();
}

bool CorsPolicy::is_preflight(const httplib::Request& request) {
    return request.method == "OPTIONS" && request.has_header("Access-Control-Request-Method");
}

void CorsPolicy::apply(const httplib::Request& request, httplib::Response& response) const {
    // The answer depends on Origin whatever it is, so caches must key on it.
    response.set_header("Vary", "Origin");
    if (!request.has_header("Origin")) {
        return;
    }
    const std::string origin = request.get_header_value("Origin");
    if (!allows(origin)) {
        return;
    }
    response.set_header("Access-Control-Allow-Origin", origin);
    // The page names a download after its Content-Disposition, which a cross-origin script
    // reads only when it is exposed.
    response.set_header("Access-Control-Expose-Headers", "Content-Disposition");
    if (is_preflight(request)) {
        response.set_header("Access-Control-Allow-Methods",
                            "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        response.set_header("Access-Control-Allow-Headers",
                            "Authorization, Content-Type, Idempotency-Key");
        response.set_header("Access-Control-Max-Age", "600");
    }
}

}  // namespace http
