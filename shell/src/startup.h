#pragma once

#include <atomic>

namespace startup {

// The shell's one piece of managed state. `revealed` turns true at the first reveal of the main
// window and never back; the exchange on it is what makes the reveal happen exactly once.
struct Startup {
    std::atomic<bool> revealed{false};
};

}  // namespace startup
