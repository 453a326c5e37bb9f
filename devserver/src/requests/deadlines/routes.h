#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::deadlines {

// PUT /api/tasks/:id/deadline, POST /api/tasks/:id/deadline/recalculate and
// GET /api/deadline-issues.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::deadlines
