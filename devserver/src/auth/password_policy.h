#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace auth {

// An organisation's password rules and sign-in lockout.
struct PasswordPolicy {
    int min_length = 8;
    bool require_upper = false;
    bool require_lower = false;
    bool require_digit = false;
    bool require_symbol = false;
    int max_attempts = 5;
    int lock_minutes = 15;

    friend bool operator==(const PasswordPolicy&, const PasswordPolicy&) = default;
};

// The rules of several organisations at once: every requirement of any of them, the fewest
// attempts and the longest lock. No policy at all gives the defaults.
PasswordPolicy strictest(std::span<const PasswordPolicy> policies);

// The rules a password breaks, as one Portuguese sentence; std::nullopt when it passes.
// Letters are ASCII; any other character that is not a letter or digit counts as a symbol.
std::optional<std::string> password_problem(const PasswordPolicy& policy,
                                            std::string_view password);

// { minLength, requireUpper, requireLower, requireDigit, requireSymbol }: what the page lists.
nlohmann::json policy_json(const PasswordPolicy& policy);

}  // namespace auth
