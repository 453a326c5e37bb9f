/*
 * Declares the function that registers the notification routes on a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::notifications {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::notifications
