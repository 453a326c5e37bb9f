/*
 * Declares the function that registers the data-source HTTP routes.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace integrations::data_sources {

// The router's handlers keep pointers into context, which must outlive them.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace integrations::data_sources
