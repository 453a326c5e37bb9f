/*
 * Reads, builds and writes content security policies as ordered lists of directives, and draws the
 * nonces that go into them. compose_policy copies the configured policy, lets extend add the
 * sources for scripts and styles, and writes the result with policy_text. The two presets start
 * from fixed sources and add the origins they are given, skipping empty ones.
 */
#include "assets/policy.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace assets {
namespace {

constexpr std::string_view k_whitespace = " \t\r\n\f";

// The words are views into text, so text must outlive them. Runs of whitespace yield no empty
// words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(k_whitespace, pos)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find_first_of(k_whitespace, pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

void add_source(Directive& directive, std::string_view source) {
    if (std::ranges::find(directive.sources, source) == directive.sources.end()) {
        directive.sources.emplace_back(source);
    }
}

void extend(Policy& policy, std::string_view name, std::span<const std::string> nonces,
            std::span<const std::string_view> hashes) {
    // Returning early keeps 'unsafe-inline' in the presets' style-src effective on pages without
    // style nonces: browsers ignore it once the list holds a nonce or a hash.
    if (nonces.empty() && hashes.empty()) {
        return;
    }
    auto it = std::ranges::find_if(
        policy, [name](const Directive& d) { return equals_ignoring_case(d.name, name); });
    if (it == policy.end()) {
        policy.push_back(Directive{std::string{name}, {}});
        // push_back may have moved the elements, so the iterator is taken afresh.
        it = std::prev(policy.end());
    }
    // Once script-src exists, browsers no longer consult default-src for scripts, so the page's
    // own origin has to be named here.
    add_source(*it, "'self'");
    for (const std::string& nonce : nonces) {
        add_source(*it, "'nonce-" + nonce + "'");
    }
    for (const std::string_view hash : hashes) {
        add_source(*it, hash);
    }
}

void add_origin(Directive& directive, std::string_view origin) {
    if (!origin.empty()) {
        directive.sources.emplace_back(origin);
    }
}

std::string websocket_origin(std::string_view http_origin) {
    if (http_origin.starts_with("http://")) {
        return "ws://" + std::string{http_origin.substr(7)};
    }
    if (http_origin.starts_with("https://")) {
        return "wss://" + std::string{http_origin.substr(8)};
    }
    return {};
}

}  // namespace

// Empty pieces, as in "a;;b", yield no directive. Repeated names are all kept, and extend later
// changes only the first match.
Policy parse_policy(std::string_view text) {
    Policy policy;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find(';', pos), text.size());
        const std::vector<std::string_view> words = split_words(text.substr(pos, end - pos));
        if (!words.empty()) {
            Directive directive{std::string{words.front()}, {}};
            for (std::size_t i = 1; i < words.size(); ++i) {
                directive.sources.emplace_back(words[i]);
            }
            policy.push_back(std::move(directive));
        }
        // Steps over the ";". For "a b; c" the pieces end at 3 and 6, and pos then becomes 7, past
        // the size of 6, which ends the loop.
        pos = end + 1;
    }
    return policy;
}

std::string policy_text(const Policy& policy) {
    std::string text;
    for (const Directive& directive : policy) {
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        for (const std::string& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

std::string compose_policy(const Policy& configured,
                           std::span<const std::string_view> script_hashes,
                           std::span<const std::string> script_nonces,
                           std::span<const std::string_view> style_hashes,
                           std::span<const std::string> style_nonces) {
    Policy policy = configured;
    extend(policy, "script-src", script_nonces, script_hashes);
    extend(policy, "style-src", style_nonces, style_hashes);
    return policy_text(policy);
}

// Holds no script-src, so scripts fall under default-src until compose_policy adds one.
Policy production_policy(std::string_view server_origin, std::string_view ipc_origin) {
    Directive connect{"connect-src", {"'self'", "ipc:"}};
    add_origin(connect, ipc_origin);
    add_origin(connect, server_origin);
    return {
        {"default-src", {"'self'"}},
        std::move(connect),
        {"img-src", {"'self'", "data:", "blob:", "https:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
        {"form-action", {"'self'"}},
    };
}

Policy development_policy(std::string_view dev_server_origin, std::string_view dev_api_origin,
                          std::string_view ipc_origin) {
    Directive defaults{"default-src", {"'self'"}};
    add_origin(defaults, dev_server_origin);
    Directive connect{"connect-src", {"'self'", "ipc:"}};
    add_origin(connect, ipc_origin);
    add_origin(connect, dev_api_origin);
    // The dev server's WebSocket has a scheme of its own, ws or wss, and so needs its own source.
    add_origin(connect, websocket_origin(dev_server_origin));
    return {
        std::move(defaults),
        std::move(connect),
        {"img-src", {"'self'", "data:", "blob:", "https:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
        {"frame-ancestors", {"'none'"}},
        {"form-action", {"'self'"}},
    };
}

std::optional<std::string> generate_nonce() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::nullopt;
    }
    // Base64 turns each group of up to 3 bytes into 4 characters: 16 bytes give 4 * 6 = 24, plus
    // one for the terminating NUL that EVP_EncodeBlock writes but leaves out of its returned
    // length.
    std::array<unsigned char, 4 * ((bytes.size() + 2) / 3) + 1> encoded{};
    const int length =
        EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(encoded.data()),
                       static_cast<std::size_t>(length));
}

}  // namespace assets
