/*
 * Uses one thread to shut down the sockets of calls that outlast their deadline. A Guard registers
 * an Entry in a map ordered by deadline, passes it the call's sockets, and removes it when
 * destroyed; the thread takes due entries from the front and fires them. The map and wake time
 * share the watch's mutex, while an Entry has its own. The watch must outlive its guards, which
 * hold a reference to it.
 */
#include "integrations/outbound/deadline_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace integrations::outbound {

class DeadlineWatch::Entry {
  public:
    void attach(int socket) {
        const int copy = ::dup(socket);
        const std::lock_guard lock(m_mutex);
        close_locked();
        m_socket = copy;
        // The deadline may pass before a socket exists or between two attempts, so one attached
        // afterwards is cut at once. If dup failed there is nothing to cut.
        if (m_fired && m_socket >= 0) {
            ::shutdown(m_socket, SHUT_RDWR);
        }
    }
    void fire() {
        const std::lock_guard lock(m_mutex);
        m_fired = true;
        if (m_socket >= 0) {
            ::shutdown(m_socket, SHUT_RDWR);
        }
    }
    bool fired() const {
        const std::lock_guard lock(m_mutex);
        return m_fired;
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        close_locked();
    }

  private:
    void close_locked() {
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    mutable std::mutex m_mutex;
    int m_socket = -1;
    bool m_fired = false;
};

// The thread is the last member declared, so everything run() uses is already built when it
// starts.
DeadlineWatch::DeadlineWatch() : m_thread([this] { run(); }) {}

DeadlineWatch::~DeadlineWatch() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void DeadlineWatch::run() {
    // Idle, the thread still wakes now and then, so that a call due later than its next wake
    // needs no signal: the common case of calls that end well before their deadline.
    constexpr auto k_idle_wake = std::chrono::seconds(1);
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<Entry>> due;
        while (!m_entries.empty() && m_entries.begin()->first.first <= now) {
            // Taking over the shared pointer keeps the Entry alive if its guard is destroyed while
            // the lock is released.
            due.push_back(std::move(m_entries.begin()->second));
            m_entries.erase(m_entries.begin());
        }
        if (!due.empty()) {
            lock.unlock();
            for (const auto& entry : due) {
                entry->fire();
            }
            lock.lock();
            // Time has passed and m_stopping may have changed while unlocked, so both are looked
            // at again before sleeping.
            continue;
        }
        m_wake_at = now + k_idle_wake;
        if (!m_entries.empty() && m_entries.begin()->first.first < m_wake_at) {
            m_wake_at = m_entries.begin()->first.first;
        }
        m_changed.wait_until(lock, m_wake_at);
    }
}

DeadlineWatch::Guard::Guard(DeadlineWatch& watch, std::chrono::steady_clock::time_point deadline)
    : m_watch(watch), m_entry(std::make_shared<Entry>()) {
    bool sooner = false;
    {
        const std::lock_guard lock(watch.m_mutex);
        // The id keeps keys distinct when two calls have the same deadline.
        m_key = {deadline, watch.m_next_id++};
        watch.m_entries.emplace(m_key, m_entry);
        // If the thread sleeps for another second, a deadline 300 ms away must wake it; one 10 s
        // away is picked up at a later wake.
        sooner = deadline < watch.m_wake_at;
    }
    if (sooner) {
        watch.m_changed.notify_all();
    }
}

DeadlineWatch::Guard::~Guard() {
    {
        const std::lock_guard lock(m_watch.m_mutex);
        m_watch.m_entries.erase(m_key);
    }
    // If the thread has already taken this entry, a later fire() finds no socket and cuts nothing.
    m_entry->release();
}

void DeadlineWatch::Guard::attach(int socket) {
    m_entry->attach(socket);
}

bool DeadlineWatch::Guard::fired() const {
    return m_entry->fired();
}

}  // namespace integrations::outbound
