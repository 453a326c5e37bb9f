#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace db {

using Clock = std::chrono::system_clock;

// UTC as "YYYY-MM-DDTHH:MM:SSZ": fixed width, so stored times compare as text.
std::string time_text(Clock::time_point time);
std::string now_text();
// The instant of a time_text; std::nullopt for anything else.
std::optional<Clock::time_point> parse_time_text(std::string_view text);

// Where the server reads the time from; tests give their own to move it without waiting.
using TimeSource = std::function<Clock::time_point()>;
TimeSource system_time();

std::int64_t unix_seconds(Clock::time_point time);

}  // namespace db
