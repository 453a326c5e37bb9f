#pragma once

#include "app/context.h"
#include "http/router.h"

namespace integrations::api_credentials {

// The administrators' routes under /api/api-credentials.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace integrations::api_credentials
