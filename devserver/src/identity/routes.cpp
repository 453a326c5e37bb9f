/*
 * Passes one router and context to five registration functions in turn, and builds a Client from a
 * call's User-Agent header and remote address.
 */
#include "identity/routes.h"

namespace identity {

void add_routes(http::Router& router, const app::Context& context) {
    add_sign_in_routes(router, context);
    add_two_factor_routes(router, context);
    add_link_routes(router, context);
    add_sso_routes(router, context);
    add_session_routes(router, context);
}

Client client_of(const http::Call& call) {
    return Client{call.header("User-Agent"), call.request.remote_addr};
}

}  // namespace identity
