#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::signatures {

// POST /api/tasks/{id}/signature-challenges and POST /api/signature-challenges/{id}/confirm.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::signatures
