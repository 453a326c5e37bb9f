/*
 * Declares the function that adds routes to an HTTP router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace modelling::forms {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace modelling::forms
