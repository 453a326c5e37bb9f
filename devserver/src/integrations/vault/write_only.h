#pragma once

#include <nlohmann/json.hpp>

// Answers about write-only secrets: they say whether one is set and nothing else, neither the
// value nor its seal.
namespace integrations::vault {

// {"hasSecret": <has_secret>}
inline nlohmann::json secret_presence(bool has_secret) {
    return nlohmann::json{{"hasSecret", has_secret}};
}

// Sets "hasSecret" on an answer object and drops any "secret" member it was built with.
inline void set_secret_presence(nlohmann::json& answer, bool has_secret) {
    answer.erase("secret");
    answer["hasSecret"] = has_secret;
}

}  // namespace integrations::vault
