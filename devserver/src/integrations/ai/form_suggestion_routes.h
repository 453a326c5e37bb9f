#pragma once

#include "app/context.h"
#include "http/router.h"
#include "integrations/ai/service.h"

namespace integrations::ai {

// POST /api/ai/forms/suggest and POST /api/ai/forms/suggestions/:id/apply.
void add_form_suggestion_routes(http::Router& router, const app::Context& context,
                                const Services& services);

}  // namespace integrations::ai
