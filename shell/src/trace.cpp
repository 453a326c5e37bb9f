/*
 * Writes flushed, time-stamped event lines to standard error when an environment variable enables
 * it.
 */
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace shell {

bool tracing() {
    // Read once, at the first call. Unset, empty or starting with '0' means off, so "1" enables it
    // and "01" does not.
    static const bool enabled = [] {
        const char* value = std::getenv("VARNEL_SHELL_TRACE");
        return value != nullptr && *value != '\0' && *value != '0';
    }();
    return enabled;
}

void trace(std::string_view event) {
    if (!tracing()) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    // The precision bounds the text, as a string_view need not end in a null.
    std::fprintf(stderr, "varnel-shell: trace %.3f %.*s\n", ms, static_cast<int>(event.size()),
                 event.data());
    std::fflush(stderr);
}

}  // namespace shell
