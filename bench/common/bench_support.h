#pragma once

// What the native benchmarks share: reading their numeric options and a temporary folder that
// is removed when they end.

#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace bench {

// A whole number written in full and within [low, high]; none otherwise.
inline std::optional<int> parse_int(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A "--name number" option and where its value goes.
struct IntOption {
    std::string_view name;
    int* value;
    int low;
    int high;
};

// Reads "--name value" pairs into the options. A name none of them has goes to `other` (when
// given), which answers whether it took the value. False on an unknown name, a value out of its
// range or a name without a value.
inline bool parse_options(
    int argc, char** argv, std::initializer_list<IntOption> options,
    const std::function<bool(std::string_view name, std::string_view value)>& other = {}) {
    if (argc % 2 == 0) {
        return false;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view text = argv[i + 1];
        bool taken = false;
        for (const IntOption& option : options) {
            if (option.name == name) {
                const std::optional<int> number = parse_int(text, option.low, option.high);
                if (!number) {
                    return false;
                }
                *option.value = *number;
                taken = true;
            }
        }
        if (!taken && !(other && other(name, text))) {
            return false;
        }
    }
    return true;
}

// A new folder under the system's temporary one, named from the prefix; removed with what it
// holds when destroyed.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string{prefix} + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace bench
