#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/clock.h"

// Time in time zones and in working time: wall clocks of the tz database, calendar time and
// business time (working periods and holidays of a calendar).
//
// Every function is safe to call from any thread. An unknown zone never throws: the answer is
// none (or empty text, or zero), as for any other value that gives no instant. Offsets come from
// the compiled zone files of the system, whose explicit changes end in 2037: later instants keep
// the offset in force after the last change.
namespace worktime {

using Instant = db::Clock::time_point;

// A wall-clock date and time of some zone, not an instant.
using WallClock = std::chrono::local_seconds;

// Whether the name is a zone of the tz database ("America/Sao_Paulo", "UTC"). The name is
// checked against a pattern first and looked up among the database's names; it is never used to
// build a path.
bool is_zone(std::string_view name);

// The wall clock of the zone at the instant (whole seconds, rounded down); none for an unknown
// zone.
std::optional<WallClock> wall_clock_of(std::string_view zone, Instant instant);

// The wall clock of the zone at the instant as "YYYY-MM-DDTHH:MM:SS"; empty for an unknown zone.
std::string wall_clock_text(std::string_view zone, Instant instant);

// The date of the instant in the zone; none for an unknown zone.
std::optional<std::chrono::year_month_day> local_date(std::string_view zone, Instant instant);

// The instant at which the zone's wall clock shows the given time. Start from the instant with
// the same fields in UTC; up to four times, shift it by the difference between the wanted wall
// clock and the candidate's wall clock in the zone, stopping when there is none; keep the result
// only when its wall clock is exactly the wanted one. A time inside a daylight-saving gap has no
// instant; a repeated time gives whichever occurrence the steps reach.
std::optional<Instant> instant_of_wall_clock(std::string_view zone, WallClock wall_clock);

// The instant for a wall clock that time arithmetic reached rather than a person typed: a
// repeated time takes its earlier occurrence, a time inside a gap moves forward by the gap's
// length. None for an unknown zone or a result past the limits.
std::optional<Instant> moved_instant_of_wall_clock(std::string_view zone, WallClock wall_clock);

// The same for the text "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a real date, hour ≤ 23,
// minute and second ≤ 59); none for any other text.
std::optional<Instant> instant_of_wall_clock(std::string_view zone, std::string_view text);

// "YYYY-MM-DDTHH:MM[:SS]" read as a wall clock, without a zone; none for any other text.
std::optional<WallClock> read_wall_clock(std::string_view text);

// A working period of a day: minutes since the local midnight, start < end ≤ 1440.
struct Period {
    int start = 0;
    int end = 0;
    bool operator==(const Period&) const = default;
};

// Working time: per weekday the periods of the zone's wall clock, and the holidays, which have
// no working time. Periods may be given in any order and may touch or overlap (they are joined).
//
// A working instant is one whose wall clock in the zone falls inside a period of its own local
// date (start included, end excluded), that date being no holiday. So on a day with a
// daylight-saving change a period keeps its wall-clock bounds: it is an hour shorter when the
// clock skips an hour inside it and an hour longer when the clock repeats one inside it.
struct Calendar {
    std::string zone;
    // week[0] is Monday … week[6] Sunday.
    std::array<std::vector<Period>, 7> week;
    // Dates without working time, by the local date in the zone.
    std::vector<std::chrono::year_month_day> holidays;
    // Holidays of every year, on the same month and day (29 February only in leap years).
    std::vector<std::chrono::month_day> yearly_holidays;

    // The periods of weekday 1 (Monday) … 7 (Sunday).
    std::vector<Period>& periods(int weekday) {
        return week.at(static_cast<std::size_t>(weekday - 1));
    }
    const std::vector<Period>& periods(int weekday) const {
        return week.at(static_cast<std::size_t>(weekday - 1));
    }
};

// Every day, all day, no holidays: the working time when no calendar applies.
Calendar around_the_clock(std::string zone);

// "HH:mm" (hour ≤ 23, minute ≤ 59) as minutes since midnight; "24:00" is 1440 (an end of day).
std::optional<int> minute_of_day(std::string_view text);

// Adds a period "HH:mm"–"HH:mm" to weekday 1–7; false (and nothing added) for a weekday out of
// range, an unreadable time or an end not after the start.
bool add_period(Calendar& calendar, int weekday, std::string_view start, std::string_view end);

// Adds the holiday "YYYY-MM-DD" (a real date), yearly on its month and day when recurring; false
// (and nothing added) for an unreadable date.
bool add_holiday(Calendar& calendar, std::string_view date, bool recurring);

// Whether the calendar has any working time in a week (holidays aside).
bool has_working_time(const Calendar& calendar);

enum class Unit { minute, hour, day, week };

// minute/minutes/min/m, hour/hours/hr/h, day/days/d, week/weeks/w; trimmed and compared
// lower-cased. None for anything else.
std::optional<Unit> unit_of(std::string_view text);

// Calendar time from the start, rounded to whole seconds. Minutes and hours are elapsed time. Days
// and weeks (7 days) move the zone's wall clock: the same clock time value × 24 hours later on the
// wall clock (a fraction of a day is that part of 24 wall-clock hours). A wall-clock result that
// repeats takes its earlier occurrence; one inside a daylight-saving gap is moved forward by the
// length of the gap (02:30 on a day whose clock jumps from 02:00 to 03:00 becomes 03:30).
//
// None for a value that is not finite or not positive, for an unknown zone, or for a result past
// the limits below.
std::optional<Instant> add_calendar_time(std::string_view zone, Instant start, double value,
                                         Unit unit);

// Business time from the start, in the calendar's working time.
//
// Minutes and hours count working time, to the second (1.5 hours is 90 working minutes): the
// result is the instant at which that much working time has passed since the start. A start
// outside working time counts from the next working instant; the result is never moved out of
// the working time (09:00 + 9 hours in 09:00–18:00 ends at 18:00 that day). With 09:00–18:00 on
// weekdays, Friday 17:00 + 2 hours is Monday 10:00.
//
// Days: a working day is a date with working time. The whole part N of the value lands on the
// N-th working day after the start's local date (that date itself never counts, working or not)
// at the start's wall-clock time of day, clamped to that day's working time: the first working
// instant whose wall clock is at or after that time (so a time before or between periods moves to
// the start of the next period that day, and a time in a skipped hour to the end of the skip);
// when the time is at or after the end of the day's last period, the end of that period. A
// fraction f of a day then adds f × the working time of the landing date, counted as hours are
// (so half a day in 09:00–18:00 is 4 h 30 working). A value below one day starts that count from
// the start (moved to the next working instant).
//
// Weeks: one week is as many working days as the calendar has weekdays with periods (5 for
// Monday–Friday), so N weeks are N × that many days by the rule for days, fractions included.
//
// Amounts are rounded to whole seconds, and days keep the start's time of day to the second. None
// for a value that is not finite or not positive, for an unknown zone, for a calendar without
// working time, when no working time is found within 400 days of where the search is, and for a
// result past the limits below.
std::optional<Instant> add_business_time(const Calendar& calendar, Instant start, double value,
                                         Unit unit);

// The working seconds of [from, to); 0 when to is not after from or the zone is unknown.
std::int64_t working_seconds_between(const Calendar& calendar, Instant from, Instant to);

// What a "reasonable date" is: amounts of more than 100 years' worth of the unit (36,525 days,
// 5,217.86 weeks, 876,600 hours) and results from k_latest on give none.
inline constexpr double k_max_days = 36525.0;
inline constexpr std::chrono::sys_seconds k_latest{
    std::chrono::sys_days{std::chrono::year{2200} / 1 / 1}.time_since_epoch()};

}  // namespace worktime
