#pragma once

#include <string_view>

#include <httplib.h>

#include "api/api.h"
#include "http/errors.h"

namespace api {

inline bool is_loopback(std::string_view address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

// Development aids exist only for callers on this machine, and not at all with --no-dev-routes;
// anyone else sees no such route.
inline void require_dev_access(const Environment& environment, const httplib::Request& request) {
    if (environment.dev_routes != devserver::DevRoutes::enabled ||
        !is_loopback(request.remote_addr)) {
        throw http::not_found();
    }
}

}  // namespace api
