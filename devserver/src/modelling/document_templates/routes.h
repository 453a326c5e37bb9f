/*
 * Entry point that adds the document template routes to a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace modelling::document_templates {

void add_routes(http::Router& router, const app::Context& context);

}  // namespace modelling::document_templates
