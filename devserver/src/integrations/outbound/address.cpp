#include "integrations/outbound/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace integrations::outbound {
namespace {

struct Range {
    std::array<std::uint8_t, 16> prefix;
    int bits;
};

bool in_range(const std::uint8_t* bytes, const Range& range) {
    int left = range.bits;
    for (std::size_t i = 0; left > 0; ++i, left -= 8) {
        const int take = std::min(left, 8);
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - take));
        if ((bytes[i] & mask) != (range.prefix[i] & mask)) {
            return false;
        }
    }
    return true;
}

// IPv4 ranges that are not reachable on the public internet, or must not be reached from here.
constexpr Range k_refused_v4[] = {
    {{0}, 8},              // "this network", including 0.0.0.0
    {{10}, 8},             // private
    {{100, 64}, 10},       // shared address space (carrier-grade NAT)
    {{127}, 8},            // loopback
    {{169, 254}, 16},      // link-local, cloud metadata services
    {{172, 16}, 12},       // private
    {{192, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2}, 24},     // documentation
    {{192, 88, 99}, 24},   // deprecated 6to4 relay anycast
    {{192, 168}, 16},      // private
    {{198, 18}, 15},       // benchmarking
    {{198, 51, 100}, 24},  // documentation
    {{203, 0, 113}, 24},   // documentation
    {{224}, 4},            // multicast
    {{240}, 4},            // reserved, including the broadcast address
};

// IPv6 ranges refused outright. The ones that embed an IPv4 address are handled apart.
constexpr Range k_refused_v6[] = {
    {{0x01, 0x00}, 64},                          // discard-only
    {{0x20, 0x01, 0x00, 0x00}, 32},              // Teredo tunnels
    {{0x20, 0x01, 0x00, 0x02}, 48},              // benchmarking
    {{0x20, 0x01, 0x0d, 0xb8}, 32},              // documentation
    {{0x20, 0x01, 0x00, 0x10}, 28},              // ORCHID
    {{0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},  // local-use NAT64
    {{0xfc}, 7},                                 // unique-local
    {{0xfe, 0x80}, 10},                          // link-local
    {{0xfe, 0xc0}, 10},                          // site-local (deprecated)
    {{0xff}, 8},                                 // multicast
};

constexpr Range k_mapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96};
constexpr Range k_compatible{{0}, 96};
constexpr Range k_nat64{{0x00, 0x64, 0xff, 0x9b}, 96};
constexpr Range k_6to4{{0x20, 0x02}, 16};

bool public_v4(const std::uint8_t* bytes) {
    return std::none_of(std::begin(k_refused_v4), std::end(k_refused_v4),
                        [&](const Range& range) { return in_range(bytes, range); });
}

std::optional<std::uint8_t> parse_octet(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size() || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.find(':') != std::string_view::npos) {
        // inet_pton takes no zone ("%eth0") and no brackets, which is what is wanted here.
        const std::string copy{text};
        IpAddress address;
        address.family = Family::v6;
        if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) {
            return std::nullopt;
        }
        return address;
    }
    IpAddress address;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.', start);
        const bool last = i == 3;
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto octet = parse_octet(text.substr(start, last ? text.npos : dot - start));
        if (!octet) {
            return std::nullopt;
        }
        address.bytes[static_cast<std::size_t>(i)] = *octet;
        start = dot + 1;
    }
    return address;
}

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool is_public_address(const IpAddress& address) {
    const std::uint8_t* bytes = address.bytes.data();
    if (address.family == IpAddress::Family::v4) {
        return public_v4(bytes);
    }
    // IPv6 forms that carry an IPv4 address are judged by it.
    if (in_range(bytes, k_mapped) || in_range(bytes, k_nat64)) {
        return public_v4(bytes + 12);
    }
    if (in_range(bytes, k_compatible)) {
        // Also :: and ::1, whose last four bytes fall in 0.0.0.0/8.
        return public_v4(bytes + 12);
    }
    if (in_range(bytes, k_6to4)) {
        return public_v4(bytes + 2);
    }
    return std::none_of(std::begin(k_refused_v6), std::end(k_refused_v6),
                        [&](const Range& range) { return in_range(bytes, range); });
}

bool is_loopback_address(const IpAddress& address) {
    if (address.family == IpAddress::Family::v4) {
        return address.bytes[0] == 127;
    }
    static constexpr std::array<std::uint8_t, 16> k_one{0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
    return address.bytes == k_one;
}

}  // namespace integrations::outbound
