/*
 * Declares the function that adds the category endpoints to a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace modelling::categories {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace modelling::categories
