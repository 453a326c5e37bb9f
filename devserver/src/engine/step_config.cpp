/*
 * Turns loosely typed element config into values the engine can use, giving a default where a
 * member is absent or of the wrong type. Text settings go through trimmed_text, so the type check
 * and the trimming are in one place. For mappings, mapping_pairs lists the keys with their
 * sources, and source_value resolves a source against the data, passing what a rule yields through
 * storable. The functions keep no state between calls.
 */
#include "engine/step_config.h"

#include <cmath>

#include "logic/rules.h"
#include "logic/text.h"

namespace engine {

std::string trimmed_text(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return std::string{logic::text::trim_blanks(found->get_ref<const std::string&>())};
}

std::string correlation_text(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null() || value.is_discarded()) {
        return {};
    }
    if (value.is_number() || value.is_boolean()) {
        return logic::to_text(value);
    }
    // The kind of value is lost here: the list [1,2] and the text "[1,2]" give the same
    // correlation.
    return value.dump();
}

OnError on_error(const json& config) {
    const std::string value = trimmed_text(config, "onError");
    if (value == "retry") {
        return OnError::retry;
    }
    if (value == "error_path") {
        return OnError::error_path;
    }
    return OnError::fail;
}

int max_attempts(const json& config) {
    constexpr int k_default = 3;
    constexpr int k_most = 20;
    const auto found = config.is_object() ? config.find("maxAttempts") : config.end();
    if (!config.is_object() || found == config.end() || !found->is_number()) {
        return k_default;
    }
    const double value = std::trunc(found->get<double>());
    // Truncated first, so 2.9 is 2, while 0.9 becomes 0 and falls back to 3; the negated test also
    // catches NaN.
    if (!(value >= 1)) {
        return k_default;
    }
    // Capped while still a double, because converting something like 1e30 to int is undefined.
    return value > k_most ? k_most : static_cast<int>(value);
}

std::string error_connection_id(const json& config) {
    std::string id = trimmed_text(config, "errorConnectionId");
    return id.empty() ? trimmed_text(config, "errorPath") : id;
}

bool fails_request(const json& config) {
    if (!config.is_object()) {
        return true;
    }
    const auto found = config.find("failRequest");
    return found == config.end() || !found->is_boolean() || found->get<bool>();
}

std::vector<std::pair<std::string, json>> mapping_pairs(const json& mapping) {
    std::vector<std::pair<std::string, json>> pairs;
    const auto add = [&](std::string key, const json& source) {
        if (!logic::text::trim_blanks(key).empty()) {
            pairs.emplace_back(std::move(key), source);
        }
    };
    if (mapping.is_object()) {
        for (const auto& [key, source] : mapping.items()) {
            add(key, source);
        }
    } else if (mapping.is_array()) {
        for (const json& row : mapping) {
            if (row.is_object() && row.contains("to") && row["to"].is_string()) {
                add(row["to"].get<std::string>(), row.value("from", json()));
            }
        }
    }
    return pairs;
}

json source_value(const json& source, const json& data) {
    if (source.is_string()) {
        const std::string& text = source.get_ref<const std::string&>();
        // Looked up before any trimming or parsing, so a data key such as "[a]" is read as a key
        // and not as a rule.
        if (data.is_object() && data.contains(text)) {
            return data[text];
        }
        const std::string_view trimmed = logic::text::trim_blanks(text);
        if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[')) {
            // Parsed without exceptions: "[draft" comes back discarded and falls through to be
            // returned as plain text.
            json rule = json::parse(trimmed, nullptr, false);
            if (!rule.is_discarded()) {
                return storable(logic::evaluate_or_throw(rule, data));
            }
        }
        return source;
    }
    if (source.is_object() || source.is_array()) {
        return storable(logic::evaluate_or_throw(source, data));
    }
    return source;
}

json storable(json value) {
    if (value.is_discarded()) {
        return nullptr;
    }
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return nullptr;
    }
    if (value.is_array() || value.is_object()) {
        // Iterating an object visits its values, so one loop serves lists and objects; each item
        // is replaced in place, with keys and order kept.
        for (json& item : value) {
            item = storable(std::move(item));
        }
    }
    return value;
}

}  // namespace engine
