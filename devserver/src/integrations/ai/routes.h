#pragma once

#include "app/context.h"
#include "http/router.h"

namespace integrations::ai {

// /api/ai/providers, /api/agents, /api/agent-executions and /api/ai/usage.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace integrations::ai
