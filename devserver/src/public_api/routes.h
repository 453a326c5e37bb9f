#pragma once

#include "app/context.h"
#include "http/router.h"

// The public API under /api/v1: called by outside systems with API credentials only, never with
// a session.
namespace public_api {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace public_api
