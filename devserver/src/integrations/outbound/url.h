#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "integrations/outbound/address.h"

namespace integrations::outbound {

// An absolute http(s) URL taken apart for an outside call. Parsing is strict on purpose: what
// one parser reads one way and another parser another way is refused instead.
struct Url {
    enum class Scheme { http, https };
    Scheme scheme = Scheme::https;
    // Lower case; a name, or the address text when `literal` is set (IPv6 without brackets).
    std::string host;
    std::optional<IpAddress> literal;
    std::uint16_t port = 443;
    // Path and query as sent on the request line; "/" when the URL has no path.
    std::string target;

    // The Host header: the host, bracketed for IPv6, with the port when it is not the default.
    std::string authority() const;
    bool default_port() const { return port == (scheme == Scheme::https ? 443 : 80); }
};

// Why a text is not a URL this client calls, in Portuguese.
struct UrlError {
    enum class Kind { malformed, unsupported_scheme };
    Kind kind = Kind::malformed;
    std::string message;
};

// Accepts "http" and "https" (any case) followed by "://", a host, an optional port, and an
// optional path and query of printable ASCII with well-formed percent escapes; a fragment is
// dropped. Another scheme is an `unsupported_scheme` error. Refuses user information, empty or
// oversized labels, percent escapes or other characters in the host, IPv4 in any form but a plain
// dotted quad, zones in IPv6 literals, backslashes, spaces and control characters. Which of http
// and https may be called is the caller's policy.
std::variant<Url, UrlError> parse_url(std::string_view text);

}  // namespace integrations::outbound
