/*
 * Resolves a host name with the blocking system lookup without letting it hold the caller past its
 * deadline. A detached thread runs the lookup and leaves the answer in a reference-counted block;
 * the caller sleeps on that block's condition variable until the flag is set or time runs out.
 */
#include "integrations/outbound/resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace integrations::outbound {
namespace {

// What the lookup thread and the waiting call share; whichever ends last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    Resolution result;
};

Resolution lookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or getaddrinfo lists an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A temporary lookup failure is reported as not_found too, the default status.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    Resolution result{Resolution::Status::resolved, {}};
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in v4{};
            std::memcpy(&v4, entry->ai_addr, sizeof v4);
            std::memcpy(address.bytes.data(), &v4.sin_addr, 4);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 v6{};
            std::memcpy(&v6, entry->ai_addr, sizeof v6);
            address.family = IpAddress::Family::v6;
            std::memcpy(address.bytes.data(), &v6.sin6_addr, 16);
        } else {
            continue;
        }
        // Drops repeats but keeps the order getaddrinfo chose.
        if (std::find(result.addresses.begin(), result.addresses.end(), address) ==
            result.addresses.end()) {
            result.addresses.push_back(address);
        }
    }
    // Entries of other families alone count as no answer.
    if (result.addresses.empty()) {
        return {};
    }
    return result;
}

}  // namespace

Resolution SystemResolver::resolve(std::string_view host,
                                   std::chrono::steady_clock::time_point deadline) const {
    auto shared = std::make_shared<Lookup>();
    // The thread owns a copy of the name, since the caller's view may be gone once a timed-out
    // call has returned.
    std::thread([shared, name = std::string{host}] {
        Resolution result = lookup(name);
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->done = true;
        shared->done_signal.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The flag covers spurious wakeups and an answer stored before the wait began.
    if (!shared->done_signal.wait_until(lock, deadline, [&] { return shared->done; })) {
        return Resolution{Resolution::Status::timed_out, {}};
    }
    return std::move(shared->result);
}

}  // namespace integrations::outbound
