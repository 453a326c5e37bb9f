#pragma once

#include <cstddef>

#include "http/router.h"

namespace http {

// The cap on the body of a streamed route (an upload read as it arrives), which sets its own
// limit up to this; every other body stays under k_max_body.
inline constexpr std::size_t k_max_streamed_body = 34 * 1024 * 1024;
static_assert(k_max_streamed_body >= k_max_body);

}  // namespace http
