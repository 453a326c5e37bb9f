#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

inline constexpr std::string_view k_script_nonce_placeholder = "__VARNEL_SCRIPT_NONCE__";
inline constexpr std::string_view k_style_nonce_placeholder = "__VARNEL_STYLE_NONCE__";

// "'sha256-<base64>'", ready to be a policy source.
std::string sha256_source(std::string_view bytes);

// The exact text of every script element without a src attribute; comments are skipped.
std::vector<std::string_view> inline_scripts(std::string_view html);

std::size_t count_placeholders(std::string_view html, std::string_view placeholder);

}  // namespace assets
