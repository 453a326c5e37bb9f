#pragma once

#include "app/context.h"
#include "http/router.h"
#include "identity/sign_in.h"

namespace identity {

// Every route of the area, family by family.
void add_routes(http::Router& router, const app::Context& context);

void add_sign_in_routes(http::Router& router, const app::Context& context);
void add_two_factor_routes(http::Router& router, const app::Context& context);
void add_link_routes(http::Router& router, const app::Context& context);
void add_sso_routes(http::Router& router, const app::Context& context);
void add_session_routes(http::Router& router, const app::Context& context);

// The browser and address a call comes from, for the session it may open.
Client client_of(const http::Call& call);

}  // namespace identity
