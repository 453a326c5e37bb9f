#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace devserver::testing {

// A bare connection to the test server, for clients that misbehave as httplib::Client never does
// (a body sent in part, a head that never ends).
class RawConnection {
  public:
    explicit RawConnection(int port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~RawConnection() { close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send_text(std::string_view text) const {
        while (!text.empty()) {
            const ssize_t sent = send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Whether the server answered or closed the connection within `wait`.
    bool server_spoke(std::chrono::milliseconds wait) const {
        pollfd ready{m_fd, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(wait.count())) > 0;
    }

    // What the server sends until it closes the connection, or until `wait` has passed.
    std::string read_until_closed(std::chrono::milliseconds wait) const {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::string text;
        std::array<char, 4096> buffer{};
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            const ssize_t got = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int m_fd;
};

}  // namespace devserver::testing
