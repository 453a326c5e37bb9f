#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::records {

// The start form and the opening of requests; registers the file access of `request` owners.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::records
