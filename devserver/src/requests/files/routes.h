#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::files {

// The attachments: lists, uploads (streamed into the server's file store), downloads and request
// drafts.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::files
