#pragma once

#include <string_view>

#include <httplib.h>

#include "app/context.h"
#include "http/errors.h"

namespace app {

inline bool is_loopback(std::string_view address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

// Whether a Host header names this machine at `port`: "localhost", an address of 127/8 or
// "[::1]", then ":" and the port (none means 80). A page of another site whose name was made to
// resolve to 127.0.0.1 (DNS rebinding) still sends that name.
bool is_loopback_host(std::string_view host, int port);

// Development aids exist only for callers on this machine that asked for this server by a
// loopback name, and not at all with --no-dev-routes; anyone else sees no such route.
inline void require_dev_access(const Context& context, const httplib::Request& request) {
    if (context.dev_routes != devserver::DevRoutes::enabled || !is_loopback(request.remote_addr) ||
        !is_loopback_host(request.get_header_value("Host"), request.local_port)) {
        throw http::not_found();
    }
}

}  // namespace app
