#pragma once

#include "app/context.h"
#include "http/router.h"

namespace integrations::connectors {

// /api/connectors (list, paginator, options, create, update, deactivate, secrets per
// environment, operations), /api/connector-operations/{id}/test and /api/connector-executions.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace integrations::connectors
