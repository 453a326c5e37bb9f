#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "integrations/outbound/address.h"

namespace integrations::outbound {

struct Resolution {
    enum class Status { resolved, not_found, timed_out };
    Status status = Status::not_found;
    // Every address the name has, in the order to try them; empty unless resolved.
    std::vector<IpAddress> addresses;
};

// Turns a host name into its addresses. Tests give the client one that answers from a table.
class AddressResolver {
  public:
    virtual ~AddressResolver() = default;
    // Answers by the deadline: `timed_out` when the lookup has not finished by then.
    virtual Resolution resolve(std::string_view host,
                               std::chrono::steady_clock::time_point deadline) const = 0;
};

// The system's resolver (getaddrinfo). The lookup runs on a thread of its own so that the call
// can give up at its deadline; a lookup given up on finishes and is discarded.
class SystemResolver final : public AddressResolver {
  public:
    Resolution resolve(std::string_view host,
                       std::chrono::steady_clock::time_point deadline) const override;
};

}  // namespace integrations::outbound
