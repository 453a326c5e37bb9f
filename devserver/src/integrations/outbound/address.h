#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace integrations::outbound {

// An IPv4 or IPv6 address. IPv4 keeps its four bytes at the front of `bytes`.
struct IpAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    std::array<std::uint8_t, 16> bytes{};

    // Only the two forms a URL may carry once it is strict: a dotted quad of four decimal parts
    // without leading zeros ("10.0.0.1"), or IPv6 text without brackets or zone ("fe80::1").
    // Decimal, octal, hexadecimal and shortened IPv4 forms are not addresses here.
    static std::optional<IpAddress> parse(std::string_view text);
    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

    // The text a socket call takes: "10.0.0.1" or "2001:db8::1".
    std::string text() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Whether an outside call may connect to the address: false for the unspecified, loopback,
// private, shared (CGNAT), link-local, unique-local, multicast, broadcast, reserved,
// benchmarking, documentation and protocol-assignment ranges, and for an IPv6 address that
// carries an IPv4 one (mapped, compatible, NAT64, 6to4) when that IPv4 address is refused.
bool is_public_address(const IpAddress& address);

// Whether the address is a loopback one (127.0.0.0/8 or ::1).
bool is_loopback_address(const IpAddress& address);

}  // namespace integrations::outbound
