#pragma once

#include <span>
#include <string_view>

#include "app/context.h"
#include "http/router.h"

namespace app {

// One part of the server that brings its own routes.
struct Area {
    std::string_view name;
    void (*add_routes)(http::Router& router, const Context& context);
};

// Every area, in the order their routes are registered.
std::span<const Area> areas();

}  // namespace app
