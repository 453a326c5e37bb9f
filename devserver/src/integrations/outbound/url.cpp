/*
 * Splits an absolute http or https address into scheme, host, port and request target, or returns
 * the first problem found as a message in Portuguese. The fragment goes first, then the rest is
 * cut into authority and target, which are checked by separate rules. A host is either an address
 * literal or a name checked label by label. The Url is filled in along the way but returned only
 * once the target, checked last, has passed.
 */
#include "integrations/outbound/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace integrations::outbound {
namespace {

constexpr std::size_t k_max_url_length = 8192;
// The DNS limits for a whole name in text form and for one label.
constexpr std::size_t k_max_host_length = 253;
constexpr std::size_t k_max_label_length = 63;

std::string lower(std::string_view text) {
    std::string out{text};
    // The cast to unsigned char matters: std::tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

UrlError error(std::string_view detail) {
    return UrlError{UrlError::Kind::malformed, "A URL não é válida: " + std::string{detail} + "."};
}

// A label that URL parsers read as a number makes the whole host an IPv4 address to them.
bool numeric_label(std::string_view label) {
    // A bare "0x" counts as a number too, because all_of is true for an empty range.
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        return std::all_of(label.begin() + 2, label.end(), is_hex);
    }
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

std::optional<UrlError> check_name(std::string_view host) {
    if (host.empty()) {
        return error("falta o nome do servidor");
    }
    if (host.size() > k_max_host_length) {
        return error("o nome do servidor é longo demais");
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label =
            host.substr(start, dot == host.npos ? host.npos : dot - start);
        if (label.empty() || label.size() > k_max_label_length) {
            return error("o nome do servidor tem um trecho vazio ou longo demais");
        }
        const bool allowed = std::all_of(label.begin(), label.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        });
        if (!allowed || label.front() == '-' || label.back() == '-') {
            return error("o nome do servidor tem caracteres não aceitos");
        }
        if (dot == host.npos) {
            if (numeric_label(label)) {
                return error("endereços IPv4 são aceitos só na forma a.b.c.d");
            }
            return std::nullopt;
        }
        start = dot + 1;
    }
}

// Printable ASCII without backslash, and every "%" followed by two hexadecimal digits.
bool clean_target(std::string_view target) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        // Bytes from 0x7F up are refused, so non-ASCII text has to arrive percent-encoded.
        if (c <= 0x20 || c >= 0x7F || c == '\\') {
            return false;
        }
        // The length test comes first so that a "%" in the last two places is refused without
        // reading past the end.
        if (c == '%' &&
            (i + 2 >= target.size() || !is_hex(target[i + 1]) || !is_hex(target[i + 2]))) {
            return false;
        }
    }
    return true;
}

std::optional<Url::Scheme> parse_scheme(std::string_view text) {
    const std::string scheme = lower(text);
    if (scheme == "https") {
        return Url::Scheme::https;
    }
    if (scheme == "http") {
        return Url::Scheme::http;
    }
    return std::nullopt;
}

}  // namespace

std::string Url::authority() const {
    // Gives "[::1]:8443" for that IPv6 literal on port 8443, and plain "example.com" for https on
    // 443.
    std::string out = literal && literal->family == IpAddress::Family::v6 ? "[" + host + "]" : host;
    if (!default_port()) {
        out += ":" + std::to_string(port);
    }
    return out;
}

std::variant<Url, UrlError> parse_url(std::string_view text) {
    if (text.size() > k_max_url_length) {
        return error("o endereço é longo demais");
    }
    const std::size_t separator = text.find("://");
    if (separator == text.npos || separator == 0) {
        return error("informe um endereço absoluto começando por https://");
    }
    Url url;
    const std::string_view scheme_text = text.substr(0, separator);
    const bool scheme_chars = std::all_of(scheme_text.begin(), scheme_text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
    if (!scheme_chars) {
        return error("o esquema tem caracteres não aceitos");
    }
    const auto scheme = parse_scheme(scheme_text);
    if (!scheme) {
        return UrlError{UrlError::Kind::unsupported_scheme,
                        "Somente endereços https:// podem ser chamados."};
    }
    url.scheme = *scheme;

    std::string_view rest = text.substr(separator + 3);
    // Cut before the authority is looked for, so that a "/", "?" or "@" inside the fragment has no
    // say in where the host ends.
    if (const std::size_t hash = rest.find('#'); hash != rest.npos) {
        rest = rest.substr(0, hash);
    }
    const std::size_t authority_end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authority_end);
    std::string target{authority_end == rest.npos ? std::string_view{}
                                                  : rest.substr(authority_end)};
    if (authority.find('@') != authority.npos) {
        return error("credenciais no endereço não são aceitas");
    }
    // Some parsers take a backslash for a slash and would end the host there.
    if (authority.find('\\') != authority.npos) {
        return error("o endereço tem barra invertida");
    }

    std::string_view host_text;
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == authority.npos) {
            return error("o endereço IPv6 não foi fechado");
        }
        host_text = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return error("há caracteres após o endereço IPv6");
            }
            port_text = after.substr(1);
            if (port_text.empty()) {
                return error("a porta está vazia");
            }
        }
        // Keeps a zone such as "%eth0" from reaching the address parser.
        const bool v6_chars = !host_text.empty() &&
                              std::all_of(host_text.begin(), host_text.end(),
                                          [](char c) { return is_hex(c) || c == ':' || c == '.'; });
        url.literal = v6_chars ? IpAddress::parse(host_text) : std::nullopt;
        if (!url.literal || url.literal->family != IpAddress::Family::v6) {
            return error("o endereço IPv6 não é válido");
        }
        // Takes the parsed address written out again, not the spelling in the text.
        url.host = url.literal->text();
    } else {
        // Splits at the first colon, so an IPv6 address without brackets is not taken as one:
        // "::1" leaves an empty host.
        const std::size_t colon = authority.find(':');
        host_text = authority.substr(0, colon);
        if (colon != authority.npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) {
                return error("a porta está vazia");
            }
        }
        url.host = lower(host_text);
        // Tried before check_name, which would refuse a dotted quad for its numeric last label.
        url.literal = IpAddress::parse(url.host);
        if (!url.literal) {
            if (const auto problem = check_name(url.host)) {
                return *problem;
            }
        }
    }

    url.port = url.scheme == Url::Scheme::https ? 443 : 80;
    if (!port_text.empty()) {
        unsigned port = 0;
        const auto [end, failure] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        const bool digits = std::all_of(port_text.begin(), port_text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        // Overflow shows up in `failure`, and 0 and 65536 fall to the range test. Leading zeros
        // are accepted: "08443" is 8443.
        if (!digits || failure != std::errc{} || end != port_text.data() + port_text.size() ||
            port == 0 || port > 65535) {
            return error("a porta não é válida");
        }
        url.port = static_cast<std::uint16_t>(port);
    }

    // A request line needs a path, so "/" is supplied when the URL has none or goes straight to
    // its query.
    if (target.empty()) {
        target = "/";
    } else if (target.front() == '?') {
        target.insert(target.begin(), '/');
    }
    if (!clean_target(target)) {
        return error("o caminho tem espaços, caracteres de controle ou escapes inválidos");
    }
    url.target = std::move(target);
    return url;
}

}  // namespace integrations::outbound
