/*
 * Declares the call that registers the calendar endpoints on a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace admin::calendars {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace admin::calendars
