#pragma once

#include "app/context.h"
#include "http/router.h"
#include "integrations/sandbox/sandbox.h"

namespace integrations::sandbox {

// GET /api/dev/sandbox/calls: the calls the sandbox recorded, oldest first, under the same
// access as the other development aids. Answers 404 while the sandbox is off (sandbox null).
void add_dev_routes(http::Router& router, const app::Context& context, const Sandbox* sandbox);

}  // namespace integrations::sandbox
