#pragma once

#include "app/context.h"
#include "http/router.h"
#include "requests/tasks/signature_check.h"

namespace requests::tasks {

// The task list, the task, its checklist and its actions. Actions that require a signature
// redeem it through `signatures`; without one they are refused.
void add_routes(http::Router& router, const app::Context& context,
                const SignatureCheck* signatures);

}  // namespace requests::tasks
