#pragma once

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

  private:
    bool process_and_close_socket(socket_t socket) override;

    ConnectionLimits m_limits;
};

}  // namespace http
