#pragma once

#include <cstddef>
#include <functional>

#include <httplib.h>

#include "http/connection_limits.h"

namespace http {

// httplib's server with its connections served under ConnectionLimits. The library bounds each
// read by a timeout but not a whole request, so a client sending a byte now and then would keep
// its worker for ever; here every request has a deadline for its headers and one for its body.
class BoundedServer : public httplib::Server {
  public:
    explicit BoundedServer(const ConnectionLimits& limits);

    // Once bound: the library listens with a backlog of 5, so a burst of new connections (a
    // browser opens six at once) overflows it and the kernel has the rest retry a second or more
    // later. Throws std::runtime_error when the backlog cannot be changed.
    void widen_backlog();

    // For a handler that stops reading its request's body before the end (a streamed upload
    // it refuses): the answer announces the close, and the connection, whose next bytes are the
    // rest of that body, closes after it once the client has had time to finish sending. Only
    // on the worker thread serving the request.
    static void close_after_answer(httplib::Request& request);
    // Whether the body of the request this worker thread is serving was refused by its length
    // (then the library's own answer is a failed read, which stands for a body too large).
    static bool refused_body_by_length();

    // The largest body a request may announce, from its method and path; without one the
    // library's payload_max_length. A longer one is refused before any of it is read.
    void set_body_cap(std::function<std::size_t(const httplib::Request&)> cap) {
        m_body_cap = std::move(cap);
    }

  private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits m_limits;
    std::function<std::size_t(const httplib::Request&)> m_body_cap;
};

}  // namespace http
