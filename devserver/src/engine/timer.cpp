#include "engine/timer.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include "engine/step_config.h"

namespace engine {
namespace {

using nlohmann::json;
using namespace std::chrono;

std::string mode_of(const json& config) {
    for (const char* key : {"mode", "timerMode"}) {
        const std::string mode = trimmed_text(config, key);
        if (mode == "date" || mode == "duration" || mode == "datetime") {
            return mode;
        }
    }
    if (config.contains("date")) {
        return "date";
    }
    return config.contains("datetime") ? "datetime" : "duration";
}

std::string value_of(const json& config, const std::string& mode) {
    for (const std::string& key : {std::string{"value"}, mode,
                                   std::string{mode == "duration" ? "duration" : "targetDate"}}) {
        std::string value = trimmed_text(config, key);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t length) {
    if (at + length > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    const char* begin = text.data() + at;
    const auto [stop, error] = std::from_chars(begin, begin + length, value);
    if (error != std::errc{} || stop != begin + length) {
        return std::nullopt;
    }
    return value;
}

// "YYYY-MM-DD", then for datetime "THH:MM" and optionally ":SS".
std::optional<sys_seconds> read_date(std::string_view text, bool with_time) {
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (!year || !month || !day || text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{static_cast<int>(*year)},
                              std::chrono::month{*month}, std::chrono::day{*day}};
    if (!date.ok()) {
        return std::nullopt;
    }
    sys_seconds instant = sys_days{date};
    if (!with_time) {
        return text.size() == 10 ? std::optional{instant} : std::nullopt;
    }
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    if (text.size() < 16 || text[10] != 'T' || text[13] != ':' || !hour || !minute || *hour > 23 ||
        *minute > 59) {
        return std::nullopt;
    }
    unsigned second = 0;
    if (text.size() != 16) {
        const auto read = digits(text, 17, 2);
        if (text.size() != 19 || text[16] != ':' || !read || *read > 59) {
            return std::nullopt;
        }
        second = *read;
    }
    return instant + hours{*hour} + minutes{*minute} + seconds{second};
}

// P[nY][nM][nW][nD][T[nH][nM][nS]] with whole numbers, at least one part.
std::optional<db::Clock::time_point> add_duration(std::string_view text,
                                                  db::Clock::time_point now) {
    if (text.size() < 2 || text.front() != 'P') {
        return std::nullopt;
    }
    long long years = 0;
    long long months = 0;
    long long total_seconds = 0;
    bool in_time = false;
    bool any = false;
    std::string_view units = "YMWD";
    std::size_t at = 1;
    while (at < text.size()) {
        if (text[at] == 'T') {
            if (in_time || at + 1 == text.size()) {
                return std::nullopt;
            }
            in_time = true;
            units = "HMS";
            ++at;
            continue;
        }
        long long number = 0;
        const auto [stop, error] =
            std::from_chars(text.data() + at, text.data() + text.size(), number);
        if (error != std::errc{} || stop == text.data() + text.size() || number < 0 ||
            number > 1'000'000) {
            return std::nullopt;
        }
        const char unit = *stop;
        const std::size_t position = units.find(unit);
        if (position == std::string_view::npos) {
            return std::nullopt;
        }
        units.remove_prefix(position + 1);  // each unit once, in order
        at = static_cast<std::size_t>(stop - text.data()) + 1;
        any = true;
        if (!in_time) {
            switch (unit) {
                case 'Y':
                    years = number;
                    break;
                case 'M':
                    months = number;
                    break;
                case 'W':
                    total_seconds += number * 7 * 86400;
                    break;
                default:
                    total_seconds += number * 86400;
                    break;
            }
        } else {
            total_seconds += number * (unit == 'H' ? 3600 : unit == 'M' ? 60 : 1);
        }
    }
    if (!any) {
        return std::nullopt;
    }
    // Years and months move the calendar date, keeping the time of day; a day past the end of
    // the month becomes its last day.
    const sys_days today = floor<days>(now);
    const year_month_day date{today};
    year_month target = date.year() / date.month();
    target += std::chrono::years{years};
    target += std::chrono::months{months};
    const year_month_day_last month_end{target.year(), month_day_last{target.month()}};
    const year_month_day moved{target.year(), target.month(),
                               date.day() > month_end.day() ? month_end.day() : date.day()};
    return now + (sys_days{moved} - today) + seconds{total_seconds};
}

bool is_utc(std::string_view zone) {
    return zone.empty() || zone == "UTC" || zone == "Etc/UTC" || zone == "GMT" ||
           zone == "Etc/GMT" || zone == "Z";
}

}  // namespace

std::variant<db::Clock::time_point, TimerProblem> timer_due(const json& config,
                                                            db::Clock::time_point now) {
    const std::string mode = mode_of(config);
    const std::string value = value_of(config, mode);
    const TimerProblem invalid{"O valor do temporizador “" + value + "” não é válido para o modo " +
                               mode + "."};
    if (mode == "duration") {
        if (const auto due = add_duration(value, now)) {
            return *due;
        }
        return invalid;
    }
    const std::string zone = trimmed_text(config, "timezone");
    if (!is_utc(zone)) {
        return TimerProblem{"Temporizadores por data no fuso horário “" + zone +
                            "” ainda não são suportados por este servidor; use UTC ou uma "
                            "duração."};
    }
    if (const auto due = read_date(value, mode == "datetime")) {
        return time_point_cast<db::Clock::duration>(*due);
    }
    return invalid;
}

}  // namespace engine
