/*
 * Merges the password rules of several organisations, tests a password against the result and
 * describes the rules as JSON. The test gathers all broken rules before it builds its sentence, so
 * the user sees them together.
 */
#include "auth/password_policy.h"

#include <algorithm>
#include <vector>

#include "http/json_body.h"

namespace auth {

PasswordPolicy strictest(std::span<const PasswordPolicy> policies) {
    if (policies.empty()) {
        return PasswordPolicy{};
    }
    // Starts from the first policy, not from the defaults, which would tighten the result: a lone
    // policy with a minimum length of 6 stays at 6 instead of rising to 8.
    PasswordPolicy result = policies.front();
    for (const PasswordPolicy& p : policies.subspan(1)) {
        result.min_length = std::max(result.min_length, p.min_length);
        result.require_upper = result.require_upper || p.require_upper;
        result.require_lower = result.require_lower || p.require_lower;
        result.require_digit = result.require_digit || p.require_digit;
        result.require_symbol = result.require_symbol || p.require_symbol;
        // Fewer attempts are stricter, so this field takes the minimum where the other numbers
        // take the maximum: 5 attempts with 15 minutes and 3 with 10 give 3 attempts and 15
        // minutes.
        result.max_attempts = std::min(result.max_attempts, p.max_attempts);
        result.lock_minutes = std::max(result.lock_minutes, p.lock_minutes);
    }
    return result;
}

std::optional<std::string> password_problem(const PasswordPolicy& policy,
                                            std::string_view password) {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool symbol = false;
    for (const char c : password) {
        if (c >= 'A' && c <= 'Z') {
            upper = true;
        } else if (c >= 'a' && c <= 'z') {
            lower = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            symbol = true;  // counted once per character, not per UTF-8 byte
        }
    }
    std::vector<std::string> missing;
    // The cast needs a min_length that is not negative, since a negative one would become a huge
    // length that no password reaches.
    if (http::character_count(password) < static_cast<std::size_t>(policy.min_length)) {
        missing.push_back("pelo menos " + std::to_string(policy.min_length) + " caracteres");
    }
    if (policy.require_upper && !upper) {
        missing.emplace_back("uma letra maiúscula");
    }
    if (policy.require_lower && !lower) {
        missing.emplace_back("uma letra minúscula");
    }
    if (policy.require_digit && !digit) {
        missing.emplace_back("um número");
    }
    if (policy.require_symbol && !symbol) {
        missing.emplace_back("um símbolo");
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    std::string sentence = "A senha precisa ter ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            // The last item is joined with " e ", the earlier ones with commas: "A senha precisa
            // ter pelo menos 8 caracteres, um número e um símbolo."
            sentence += i + 1 == missing.size() ? " e " : ", ";
        }
        sentence += missing[i];
    }
    sentence += '.';
    return sentence;
}

nlohmann::json policy_json(const PasswordPolicy& policy) {
    // The attempt limit and the lock time are left out, so the page does not learn them from here.
    return nlohmann::json{{"minLength", policy.min_length},
                          {"requireUpper", policy.require_upper},
                          {"requireLower", policy.require_lower},
                          {"requireDigit", policy.require_digit},
                          {"requireSymbol", policy.require_symbol}};
}

}  // namespace auth
