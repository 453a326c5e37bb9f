#include "http/bounded_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// How soon a worker waiting on a client notices that the server is stopping.
constexpr std::chrono::milliseconds k_stop_check{50};

enum class End { local, peer };

void address_of(socket_t socket, End end, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((end == End::peer ? getpeername(socket, raw, &length)
                          : getsockname(socket, raw, &length)) != 0) {
        return;
    }
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host.data();
    const std::string_view digits = service.data();
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
}

// One connection's bytes, kept across its requests (so that a pipelined request already read is
// not lost), with the deadlines of the request being read.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(socket_t socket, const ConnectionLimits& limits,
                     const std::atomic<socket_t>& listener)
        : m_socket(socket), m_limits(&limits), m_listener(&listener) {}

    // Waits for the next request's first byte; false when the connection is done: closed,
    // idle for too long, the server stopping, or a request that overran its limits.
    bool next_request() {
        if (m_done) {
            return false;
        }
        if (m_begin == m_end && !wait_readable(Clock::now() + m_limits->keep_alive_timeout)) {
            return false;
        }
        m_in_head = true;
        m_head_bytes = 0;
        m_deadline = Clock::now() + m_limits->head_deadline;
        return true;
    }

    // The headers are in; the body has its own time.
    void start_body() {
        m_in_head = false;
        m_deadline = Clock::now() + m_limits->body_deadline;
    }

    // No more of this connection is read: the request is answered from what is in, and the
    // connection closes after it.
    void refuse_body() {
        m_done = true;
        m_refused = true;
    }
    void refuse_body_by_length() {
        refuse_body();
        m_refused_by_length = true;
    }
    bool refused_body() const { return m_refused; }
    bool refused_by_length() const { return m_refused_by_length; }

    // Tells the client that nothing more is coming, then drops what it still sends for a while,
    // so that it finishes writing and reads the answer instead of a reset connection.
    void linger() {
        ::shutdown(m_socket, SHUT_WR);
        const Clock::time_point until = Clock::now() + m_limits->linger;
        std::array<char, 16 * 1024> sink{};
        while (wait_readable(until) && ::recv(m_socket, sink.data(), sink.size(), 0) > 0) {
        }
    }

    bool is_readable() const override {
        return m_begin != m_end || (!m_done && wait_readable(read_until()));
    }

    bool is_writable() const override {
        pollfd ready{m_socket, POLLOUT, 0};
        const auto timeout = static_cast<int>(m_limits->write_timeout.count());
        return ::poll(&ready, 1, timeout) > 0 && (ready.revents & POLLOUT) != 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_in_head) {
            if (m_head_bytes >= m_limits->max_head_bytes) {
                m_done = true;
                m_begin = m_end;
                return -1;
            }
            size = std::min(size, m_limits->max_head_bytes - m_head_bytes);
        }
        const ssize_t got = take(ptr, size);
        if (m_in_head && got > 0) {
            m_head_bytes += static_cast<std::size_t>(got);
        }
        return got;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(m_socket, End::peer, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(m_socket, End::local, ip, port);
    }

    socket_t socket() const override { return m_socket; }

  private:
    // Buffered bytes first; else it waits for more, within the request's time.
    ssize_t take(char* ptr, size_t size) {
        if (m_begin == m_end) {
            if (m_done) {
                return -1;
            }
            if (!wait_readable(read_until())) {
                m_done = true;  // too slow: this request is over, and so is the connection
                return -1;
            }
            if (size >= m_buffer.size()) {
                return received(::recv(m_socket, ptr, size, 0));
            }
            const ssize_t got = received(::recv(m_socket, m_buffer.data(), m_buffer.size(), 0));
            if (got <= 0) {
                return got;
            }
            m_begin = 0;
            m_end = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }

    Clock::time_point read_until() const {
        return std::min(Clock::now() + m_limits->read_timeout, m_deadline);
    }

    // Whether the socket has data (or its end) before `until`; false once the server stops.
    bool wait_readable(Clock::time_point until) const {
        while (m_listener->load() != INVALID_SOCKET) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd ready{m_socket, POLLIN, 0};
            const int polled =
                ::poll(&ready, 1, static_cast<int>(std::min(left, k_stop_check).count()));
            if (polled != 0) {
                return polled > 0;
            }
        }
        return false;
    }

    ssize_t received(ssize_t got) {
        if (got <= 0) {
            m_done = true;  // the client closed its side, or the connection broke
        }
        return got;
    }

    socket_t m_socket;
    const ConnectionLimits* m_limits;
    const std::atomic<socket_t>* m_listener;
    // Large enough that a streamed upload costs one wait and one receive per many of the
    // library's small reads.
    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_in_head = false;
    std::size_t m_head_bytes = 0;
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_done = false;
    bool m_refused = false;
    bool m_refused_by_length = false;
};

// The connection the calling worker serves, while it serves one. Handlers see only the request,
// and this is how one of them reaches its connection.
thread_local ConnectionStream* t_connection = nullptr;

class Serving {
  public:
    explicit Serving(ConnectionStream& stream) { t_connection = &stream; }
    ~Serving() { t_connection = nullptr; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
};

void announce_close(httplib::Request& request) {
    request.headers.erase("Connection");
    request.headers.emplace("Connection", "close");
}

}  // namespace

BoundedServer::BoundedServer(const ConnectionLimits& limits) : m_limits(limits) {
    // The library owns the queue it is handed and deletes it when listening ends.
    new_task_queue = [workers = limits.workers] {
        return std::make_unique<httplib::ThreadPool>(workers).release();
    };
    // The library sets these on each accepted socket and announces the keep-alive pair in its
    // Keep-Alive header; the connection loop below enforces them.
    set_read_timeout(limits.read_timeout);
    set_write_timeout(limits.write_timeout);
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.keep_alive_timeout).count());
    set_keep_alive_max_count(limits.keep_alive_max_count);
}

void BoundedServer::widen_backlog() {
    // Listening again on a listening socket only sets its backlog.
    if (::listen(svr_sock_, SOMAXCONN) != 0) {
        throw std::runtime_error("cannot set the listening backlog");
    }
}

void BoundedServer::close_after_answer(httplib::Request& request) {
    if (t_connection != nullptr) {
        t_connection->refuse_body();
    }
    announce_close(request);
}

bool BoundedServer::refused_body_by_length() {
    return t_connection != nullptr && t_connection->refused_by_length();
}

bool BoundedServer::process_and_close_socket(socket_t socket) {
    bool served = false;
    {
        ConnectionStream stream(socket, m_limits, svr_sock_);
        const Serving serving(stream);
        for (std::size_t count = 0; count < m_limits.keep_alive_max_count && stream.next_request();
             ++count) {
            const bool last = count + 1 == m_limits.keep_alive_max_count;
            bool closed = false;
            served = process_request(stream, last, closed, [&](httplib::Request& request) {
                stream.start_body();
                // The library would read and drop a body over the limit before refusing it,
                // however long the client takes to send it, or not.
                const std::size_t cap = m_body_cap ? m_body_cap(request) : payload_max_length_;
                if (request.get_header_value<std::uint64_t>("Content-Length") > cap) {
                    stream.refuse_body_by_length();
                    announce_close(request);
                    closed = true;
                }
            });
            if (stream.refused_body()) {
                stream.linger();
            }
            if (!served || closed || stream.refused_body()) {
                break;
            }
        }
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

}  // namespace http
