/*
 * Declares the function that registers the publishing calls on a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace modelling::publishing {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace modelling::publishing
