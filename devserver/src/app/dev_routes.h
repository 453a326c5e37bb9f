#pragma once

#include "app/context.h"
#include "http/router.h"

namespace app {

// The development aids: the mailbox, the demo accounts and invitations on demand.
void add_dev_routes(http::Router& router, const Context& context);

}  // namespace app
