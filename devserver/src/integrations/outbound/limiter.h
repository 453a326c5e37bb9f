#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace integrations::outbound {

// Counts the calls in flight per organisation and refuses one past the limit at once: a call
// that waited would hold a worker while the organisation's earlier calls are slow.
class CallLimiter {
  public:
    explicit CallLimiter(std::size_t per_organization) : m_limit(per_organization) {}
    CallLimiter(const CallLimiter&) = delete;
    CallLimiter& operator=(const CallLimiter&) = delete;

    // Held while a call runs; gives its place back when destroyed.
    class Permit {
      public:
        Permit(Permit&& other) noexcept;
        Permit& operator=(Permit&&) = delete;
        Permit(const Permit&) = delete;
        ~Permit();

      private:
        friend class CallLimiter;
        Permit(CallLimiter& limiter, std::string key)
            : m_limiter(&limiter), m_key(std::move(key)) {}
        CallLimiter* m_limiter;
        std::string m_key;
    };

    // A permit, or none when the organisation already has `per_organization` calls in flight.
    std::optional<Permit> try_acquire(std::string_view organization_id);
    std::size_t in_flight(std::string_view organization_id) const;

  private:
    void release(const std::string& key);

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::map<std::string, std::size_t, std::less<>> m_counts;
};

}  // namespace integrations::outbound
