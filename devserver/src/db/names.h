#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// Enumerations stored as text: one table of (value, stored name) pairs read both ways.
namespace db {

template <typename Value, std::size_t size>
using NameTable = std::array<std::pair<Value, std::string_view>, size>;

// The stored name of a value; empty for a value the table lacks.
template <typename Value, std::size_t size>
std::string_view name_in(const NameTable<Value, size>& names, Value value) {
    for (const auto& [known, name] : names) {
        if (known == value) {
            return name;
        }
    }
    return {};
}

// The value of a stored name; none for a name the table lacks.
template <typename Value, std::size_t size>
std::optional<Value> value_in(const NameTable<Value, size>& names, std::string_view name) {
    for (const auto& [value, known] : names) {
        if (known == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace db
