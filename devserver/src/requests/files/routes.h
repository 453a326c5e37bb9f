#pragma once

#include "app/context.h"
#include "http/router.h"

namespace requests::files {

// The attachments: lists, uploads (streamed into the store), downloads and request drafts. The
// store is opened beside the database here, and drafts past their lifetime are purged.
void add_routes(http::Router& router, const app::Context& context);

}  // namespace requests::files
