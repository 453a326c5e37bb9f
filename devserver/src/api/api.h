#pragma once

#include "app/context.h"
#include "http/router.h"

namespace api {

void add_auth_routes(http::Router& router, const app::Context& context);
void add_two_factor_routes(http::Router& router, const app::Context& context);
void add_link_routes(http::Router& router, const app::Context& context);
void add_sso_routes(http::Router& router, const app::Context& context);
void add_session_routes(http::Router& router, const app::Context& context);
void add_dev_routes(http::Router& router, const app::Context& context);

}  // namespace api
