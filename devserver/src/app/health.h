#pragma once

#include "app/context.h"
#include "http/router.h"

namespace app {

// GET /api/health: the server's version and whether its database answers.
void add_health_routes(http::Router& router, const Context& context);

}  // namespace app
