#pragma once

#include <string_view>

namespace shell {

// Start-up events on standard error, with a CLOCK_MONOTONIC time stamp in milliseconds, when
// VARNEL_SHELL_TRACE is set. Functional tests and the start-up benchmark read them.
bool tracing();
void trace(std::string_view event);

}  // namespace shell
