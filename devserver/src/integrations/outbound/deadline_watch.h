#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace integrations::outbound {

// Cuts the sockets of calls whose deadline has passed. Timeouts on each read do not bound a
// whole call (a server can send one byte just before each expires, also in the status line and
// headers), so one thread shuts the socket down at the deadline, wherever the call is.
//
// The watch keeps its own duplicate of each socket, so the number it shuts down cannot belong
// to another connection even after the HTTP client has closed its own.
class DeadlineWatch {
  public:
    DeadlineWatch();
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    class Entry;

    // Watches one call until the guard is destroyed.
    class Guard {
      public:
        explicit Guard(DeadlineWatch& watch, std::chrono::steady_clock::time_point deadline);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        // The socket the call now uses (a later one replaces it).
        void attach(int socket);
        // Whether the deadline passed and the socket was cut.
        bool fired() const;

      private:
        DeadlineWatch& m_watch;
        std::shared_ptr<Entry> m_entry;
        std::pair<std::chrono::steady_clock::time_point, std::uint64_t> m_key;
    };

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    // When the thread wakes next; a call due earlier wakes it.
    std::chrono::steady_clock::time_point m_wake_at{};
    std::uint64_t m_next_id = 0;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>,
             std::shared_ptr<Entry>>
        m_entries;
    std::thread m_thread;
};

}  // namespace integrations::outbound
