#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

struct Directive {
    std::string name;
    std::vector<std::string> sources;

    friend bool operator==(const Directive&, const Directive&) = default;
};
using Policy = std::vector<Directive>;

Policy parse_policy(std::string_view text);
std::string policy_text(const Policy& policy);

// Adds 'self', the nonces and then the hashes to script-src (created at the end when absent)
// when any script hash or nonce is given; the same for style-src. Sources already present are
// not repeated. Every other directive stays as configured, in order.
std::string compose_policy(const Policy& configured,
                           std::span<const std::string_view> script_hashes,
                           std::span<const std::string> script_nonces,
                           std::span<const std::string_view> style_hashes,
                           std::span<const std::string> style_nonces);

// Both end with frame-ancestors 'none' (no other page may frame this one, so none can lay it
// under a decoy to steal clicks) and form-action 'self' (a form injected into it cannot post
// what the person types to another site).
Policy production_policy(std::string_view server_origin, std::string_view ipc_origin);
Policy development_policy(std::string_view dev_server_origin, std::string_view dev_api_origin,
                          std::string_view ipc_origin);

// Goes with every answer, pages or not: the browser keeps to the content type given instead of
// guessing one from the bytes (and running a text file as a script, say).
inline constexpr std::string_view k_content_type_options_header = "X-Content-Type-Options";
inline constexpr std::string_view k_content_type_options = "nosniff";

// 16 random bytes, base64; std::nullopt when the system has no randomness to give.
std::optional<std::string> generate_nonce();

}  // namespace assets
