#pragma once

#include <chrono>
#include <cstddef>

namespace http {

// What one connection may take from the server. A worker serves one connection at a time, from
// its first byte to its close, so these bound how long any client can keep a worker.
struct ConnectionLimits {
    // Connections served at once; the ones beyond wait for a free worker. Well above what a few
    // browsers and tools hold open (a browser keeps about six per server).
    std::size_t workers = 64;
    // One wait for the client to send or take data.
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds write_timeout{5000};
    // From a request's first byte to the end of its headers, however slowly they come.
    std::chrono::milliseconds head_deadline{10000};
    // From the end of the headers to the end of the body.
    std::chrono::milliseconds body_deadline{60000};
    // The request line and headers together.
    std::size_t max_head_bytes = 64 * 1024;
    // Between requests on a kept-alive connection, and how many requests it may carry.
    std::chrono::milliseconds keep_alive_timeout{5000};
    std::size_t keep_alive_max_count = 100;
    // After refusing a body that was announced too large, how long its bytes are still read and
    // dropped, so that the client can finish sending and read the refusal.
    std::chrono::milliseconds linger{2000};
};

}  // namespace http
