/*
 * Converts between instants and the fixed-width UTC text used for stored times. The text holds
 * whole seconds, so a fraction is lost on the way through it. parse_time_text checks the
 * separators, then the digits, then the ranges, and builds the instant from a calendar date.
 */
#include "db/clock.h"

#include <array>
#include <charconv>
#include <ctime>

namespace db {

std::string time_text(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm parts{};
    // Fills a local struct rather than a shared static one, so several threads may format times at
    // once.
    gmtime_r(&seconds, &parts);
    std::array<char, 32> buffer{};
    const std::size_t size =
        std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer.data(), size);
}

std::string now_text() {
    return time_text(Clock::now());
}

std::optional<Clock::time_point> parse_time_text(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    // Unsigned, so that no sign is taken for a digit.
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<unsigned> {
        unsigned value = 0;
        const char* end = text.data() + at + length;
        const auto [stop, error] = std::from_chars(text.data() + at, end, value);
        // from_chars stops at the first character that is no digit, so "1x" would pass as 1
        // without the check on stop.
        if (error != std::errc{} || stop != end) {
            return std::nullopt;
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    // A leap second, written as 60, is refused here too.
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                           std::chrono::month{*month}, std::chrono::day{*day}};
    // Catches days the month does not have: 2023-02-29 would otherwise turn into the first of
    // March.
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
           std::chrono::seconds{*second};
}

TimeSource system_time() {
    return [] { return Clock::now(); };
}

// The cast cuts towards zero, so 1.9 seconds after the epoch gives 1.
std::int64_t unix_seconds(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace db
