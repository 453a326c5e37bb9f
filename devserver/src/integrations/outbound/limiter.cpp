/*
 * Counts the calls in flight for each organization and refuses those past the limit. try_acquire
 * raises the count and returns a Permit whose destructor lowers it again, all under one mutex. The
 * limiter must outlive its permits, which point back to it.
 */
#include "integrations/outbound/limiter.h"

namespace integrations::outbound {

CallLimiter::Permit::Permit(Permit&& other) noexcept
    : m_limiter(other.m_limiter), m_key(std::move(other.m_key)) {
    // Without this the moved-from permit would also release, lowering the count twice for one
    // call.
    other.m_limiter = nullptr;
}

CallLimiter::Permit::~Permit() {
    if (m_limiter != nullptr) {
        m_limiter->release(m_key);
    }
}

std::optional<CallLimiter::Permit> CallLimiter::try_acquire(std::string_view organization_id) {
    const std::lock_guard lock(m_mutex);
    auto entry = m_counts.find(organization_id);
    // No entry means a count of zero, which is refused only when the limit itself is 0. With a
    // limit of 8, a count of 7 admits one more and a count of 8 refuses.
    if (entry != m_counts.end() ? entry->second >= m_limit : m_limit == 0) {
        return std::nullopt;
    }
    if (entry == m_counts.end()) {
        entry = m_counts.emplace(std::string{organization_id}, 0).first;
    }
    ++entry->second;
    return Permit{*this, entry->first};
}

std::size_t CallLimiter::in_flight(std::string_view organization_id) const {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_counts.find(organization_id);
    return entry == m_counts.end() ? 0 : entry->second;
}

void CallLimiter::release(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_counts.find(key);
    // Dropping the entry at zero keeps the map from growing with idle organizations.
    if (entry != m_counts.end() && --entry->second == 0) {
        m_counts.erase(entry);
    }
}

}  // namespace integrations::outbound
