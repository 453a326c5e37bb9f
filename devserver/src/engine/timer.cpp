/*
 * Works out the instant at which a timer fires, or the message that explains why it has none.
 * timer_due picks the mode, the value text and the zone from the config, then follows one of two
 * paths. A duration is split into parts by read_duration and added to the zone's wall clock by
 * wall_clock_after; a date or datetime is read directly as a wall clock. Both paths end in
 * instant_of, which turns the wall clock into an instant and chooses how a daylight-saving gap is
 * treated.
 */
#include "engine/timer.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/step_config.h"
#include "worktime/worktime.h"

namespace engine {
namespace {

using nlohmann::json;
using namespace std::chrono;

// An unknown text under `mode` does not end the search: `timerMode` is tried next, then the
// presence of a `date` or `datetime` member decides, `date` first. So {"mode": "x", "date":
// "2030-01-01"} reads as date, and an empty config as duration.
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

// Tries `value`, then a member named like the mode, then `targetDate` for the two calendar modes;
// blank text counts as absent and moves on to the next. Gives "" when none has text, which
// read_duration refuses.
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

// P[nY][nM][nW][nD][T[nH][nM][nS]], each part once and in order, at least one; the numbers whole
// or decimal ("P1.5D", "PT0,5H").
struct Duration {
    double years = 0;
    double months = 0;
    double weeks = 0;
    double days = 0;
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
};

// Leaves `at` on the first character that is not part of the number, where the unit is expected. A
// comma is stored as a point because from_chars reads only that; "1.", ".5" and values above
// 1,000,000 are refused.
std::optional<double> read_number(std::string_view text, std::size_t& at) {
    std::string number;
    bool point = false;
    while (at < text.size()) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            number += c;
        } else if ((c == '.' || c == ',') && !point && !number.empty()) {
            number += '.';
            point = true;
        } else {
            break;
        }
        ++at;
    }
    if (number.empty() || number.back() == '.') {
        return std::nullopt;
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || stop != number.data() + number.size() || value > 1'000'000) {
        return std::nullopt;
    }
    return value;
}

std::optional<Duration> read_duration(std::string_view text) {
    if (text.size() < 2 || text.front() != 'P') {
        return std::nullopt;
    }
    Duration duration;
    bool in_time = false;
    bool any = false;
    std::string_view units = "YMWD";
    std::size_t at = 1;
    while (at < text.size()) {
        if (text[at] == 'T') {
            // A T needs something after it, so "P1DT" and "PT" are refused, and so is a second T.
            if (in_time || at + 1 == text.size()) {
                return std::nullopt;
            }
            in_time = true;
            units = "HMS";
            ++at;
            continue;
        }
        const auto number = read_number(text, at);
        if (!number || at == text.size()) {
            return std::nullopt;
        }
        const char unit = text[at++];
        // `units` holds what may still come: after the M in "P1M1Y" only "WD" is left, so Y is not
        // found and the text is refused.
        const std::size_t position = units.find(unit);
        if (position == std::string_view::npos) {
            return std::nullopt;
        }
        units.remove_prefix(position + 1);  // each unit once, in order
        any = true;
        double& part = !in_time ? (unit == 'Y'   ? duration.years
                                   : unit == 'M' ? duration.months
                                   : unit == 'W' ? duration.weeks
                                                 : duration.days)
                                : (unit == 'H'   ? duration.hours
                                   : unit == 'M' ? duration.minutes
                                                 : duration.seconds);
        part = *number;
    }
    if (!any) {
        return std::nullopt;
    }
    return duration;
}

// Farther than this is no timer anyone waits for (and past what an instant holds).
constexpr double k_max_years = 100;

bool reasonable(worktime::WallClock wall) {
    return wall < worktime::WallClock{worktime::k_latest.time_since_epoch()};
}

using WallTime = local_time<db::Clock::duration>;

// The duration added to now's wall clock in the zone: whole months move the calendar (a day past
// the end of the target month becomes its last day), the rest of a month counts 30.436875 days,
// and days and times move the clock. None past what a timer may reach.
std::optional<WallTime> wall_clock_after(const Duration& duration, std::string_view zone,
                                         db::Clock::time_point now) {
    const auto wall = worktime::wall_clock_of(zone, now);
    if (!wall) {
        return std::nullopt;
    }
    const double total_months = 12 * duration.years + duration.months;
    // Years become months first: 1.5 years are 18 whole months with no rest, while half a month is
    // 0 whole months and 15.2184375 days.
    const double whole_months = std::floor(total_months);
    const double days_added =
        7 * duration.weeks + duration.days + (total_months - whole_months) * 30.436875;
    const double seconds_added =
        days_added * 86400 + duration.hours * 3600 + duration.minutes * 60 + duration.seconds;
    // Checked before the conversions to integers and the calendar steps below, so that they work
    // on bounded numbers. The limits are 1200 months for the calendar part and 36600 days for the
    // clock part.
    if (total_months > k_max_years * 12 || seconds_added > k_max_years * 366 * 86400.0) {
        return std::nullopt;
    }
    const local_days today = floor<days>(*wall);
    const year_month_day date{sys_days{today.time_since_epoch()}};
    year_month target = date.year() / date.month();
    target += months{static_cast<long long>(whole_months)};
    const year_month_day_last month_end{target.year(), month_day_last{target.month()}};
    // Months move before days and times: from 31 January in a common year, P1M1D goes to 28
    // February and then to 1 March.
    const year_month_day moved{target.year(), target.month(),
                               date.day() > month_end.day() ? month_end.day() : date.day()};
    const auto within_second = now - floor<seconds>(now);
    // Days are added as 86400 seconds of wall clock, so P1D from 09:00 reaches 09:00 the next day
    // even when the clocks change in between.
    const WallTime reached = local_days{sys_days{moved}.time_since_epoch()} + (*wall - today) +
                             within_second + milliseconds{std::llround(seconds_added * 1000)};
    if (!reasonable(floor<seconds>(reached))) {
        return std::nullopt;
    }
    return reached;
}

// How a wall clock came about: typed by the modeller (a time inside a gap is refused) or reached
// by adding a duration (a time inside a gap moves on by the gap's length, as a clock would).
enum class WallSource { typed, reached };

std::optional<db::Clock::time_point> instant_of(std::string_view zone, WallTime wall,
                                                WallSource source) {
    // The zone lookup is given whole seconds, so the fraction is set aside and put back on the
    // instant.
    const auto whole = floor<seconds>(wall);
    const auto instant = source == WallSource::typed
                             ? worktime::instant_of_wall_clock(zone, whole)
                             : worktime::moved_instant_of_wall_clock(zone, whole);
    if (!instant) {
        return std::nullopt;
    }
    return *instant + (wall - whole);
}

// "Z" and no zone at all mean UTC.
std::string zone_of(const json& config) {
    const std::string zone = trimmed_text(config, "timezone");
    return zone.empty() || zone == "Z" ? std::string{"UTC"} : zone;
}

}  // namespace

std::variant<db::Clock::time_point, TimerProblem> timer_due(const json& config,
                                                            db::Clock::time_point now) {
    const std::string mode = mode_of(config);
    const std::string value = value_of(config, mode);
    const std::string zone = zone_of(config);
    // The zone is tested first, since both paths need it; a config with a bad zone and a bad value
    // reports the zone.
    if (!worktime::is_zone(zone)) {
        return TimerProblem{"O fuso horário “" + zone +
                            "” do temporizador não é um fuso IANA válido."};
    }
    const TimerProblem invalid{"O valor do temporizador “" + value + "” não é válido para o modo " +
                               mode + "."};
    const TimerProblem missing{"O horário do temporizador “" + value +
                               "” não existe no fuso horário “" + zone + "” (mudança de horário)."};
    if (mode == "duration") {
        const auto duration = read_duration(value);
        if (!duration) {
            return invalid;
        }
        const auto reached = wall_clock_after(*duration, zone, now);
        if (!reached) {
            return invalid;
        }
        if (const auto due = instant_of(zone, *reached, WallSource::reached)) {
            return *due;
        }
        return missing;
    }
    // A date is its midnight; a date and time "YYYY-MM-DDTHH:MM" with optional ":SS".
    const auto wall =
        mode == "date"
            ? (value.size() == 10 ? worktime::read_wall_clock(value + "T00:00") : std::nullopt)
            : worktime::read_wall_clock(value);
    if (!wall || !reasonable(*wall)) {
        return invalid;
    }
    // `now` plays no part on this path: a date already past gives an instant before it, returned
    // like any other.
    if (const auto due = instant_of(zone, *wall, WallSource::typed)) {
        return *due;
    }
    return missing;
}

}  // namespace engine
