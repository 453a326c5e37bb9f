/*
 * Declares the function that adds routes to a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::assignment {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::assignment
