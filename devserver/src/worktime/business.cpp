// Calendar time and business time.
//
// Working time is walked span by span: within a segment of constant offset the wall clock is the
// instant plus that offset, so each period of each local date maps to one span of instants, and
// the spans come out in order. Nothing steps minute by minute.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <span>

#include "worktime/zone_clock.h"

namespace worktime {

using namespace std::chrono;

namespace {

constexpr int k_day_minutes = 1440;
// This serves both as the window, in calendar days, that add_working hands to next(), and as the
// run of dates without working time that add_days accepts. It ends the search when holidays cover
// every working weekday.
constexpr int k_idle_days = 400;  // longest stretch searched without working time

// A span of working instants [begin, end) with the zone's offset during it.
struct Piece {
    sys_seconds begin;
    // The end may be a change of offset rather than the end of a period; the rest of the period
    // then follows as another Piece.
    sys_seconds end;
    // Kept so that clamp_to can turn a wall clock into an instant without another zone lookup.
    seconds offset;
};

// True when the periods are valid, sorted and separated by a gap. Touching periods such as 540–720
// and 720–1080 fail the test, so that normalise() joins them; an empty list passes.
bool normalised(const std::vector<Period>& periods) {
    for (std::size_t index = 0; index < periods.size(); ++index) {
        const Period& period = periods[index];
        if (period.start < 0 || period.end > k_day_minutes || period.start >= period.end) {
            return false;
        }
        if (index > 0 && periods[index - 1].end >= period.start) {
            return false;
        }
    }
    return true;
}

// Clipped to the day, empty ones dropped, sorted, and overlapping or touching ones joined.
std::vector<Period> normalise(const std::vector<Period>& periods) {
    std::vector<Period> kept;
    for (Period period : periods) {
        period.start = std::max(period.start, 0);
        period.end = std::min(period.end, k_day_minutes);
        if (period.start < period.end) {
            kept.push_back(period);
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const Period& a, const Period& b) { return a.start < b.start; });
    std::vector<Period> joined;
    for (const Period& period : kept) {
        if (!joined.empty() && joined.back().end >= period.start) {
            // Sorting by start means only the last joined period can meet the next one. The
            // maximum matters when one lies inside the other: 540–1080 followed by 600–660 must
            // still end at 1080.
            joined.back().end = std::max(joined.back().end, period.end);
        } else {
            joined.push_back(period);
        }
    }
    return joined;
}

std::size_t weekday_index(local_days day) {
    // 1970-01-01 was a Thursday (index 3, Monday being 0).
    const long long count = day.time_since_epoch().count();
    // The % operator keeps the sign of its left side, so the second step lifts dates before 1970
    // into 0–6: day -4 gives -1, then 6, a Sunday.
    return static_cast<std::size_t>(((count + 3) % 7 + 7) % 7);
}

// Assumes the offset without checking that it is in force at the resulting instant, so callers
// clip the result to the segment the offset came from. With an offset of -3 h, 09:00 becomes 12:00
// UTC.
sys_seconds as_instant(local_seconds wall, seconds offset) {
    return sys_seconds{wall.time_since_epoch()} - offset;
}

// The working time of one calendar in its zone, for the length of one call.
class WorkingTime {
  public:
    // Builds a view of periods per weekday. Lists already in order are viewed in place and only
    // the others are copied into m_owned, so the calendar must outlive this object and stay
    // unchanged meanwhile.
    WorkingTime(const Calendar& calendar, const date::time_zone& zone)
        : m_calendar(&calendar), m_clock(zone) {
        for (std::size_t index = 0; index < 7; ++index) {
            const auto& periods = calendar.week[index];
            if (normalised(periods)) {
                m_week[index] = periods;
            } else {
                m_owned[index] = normalise(periods);
                m_week[index] = m_owned[index];
            }
            // Tested after normalising, so a weekday whose periods are all empty once clipped does
            // not count towards the length of a working week.
            if (!m_week[index].empty()) {
                ++m_working_weekdays;
            }
        }
    }

    int working_weekdays() const { return m_working_weekdays; }
    ZoneClock& clock() { return m_clock; }

    bool holiday(local_days day) const {
        if (m_calendar->holidays.empty() && m_calendar->yearly_holidays.empty()) {
            return false;
        }
        const year_month_day date{sys_days{day.time_since_epoch()}};
        for (const auto& one : m_calendar->holidays) {
            if (one == date) {
                return true;
            }
        }
        for (const auto& yearly : m_calendar->yearly_holidays) {
            if (yearly.month() == date.month() && yearly.day() == date.day()) {
                return true;
            }
        }
        return false;
    }

    // An empty span means no working time, whether because of the weekday or a holiday. The
    // weekday is tested first, which spares the holiday lists on days that are free anyway.
    std::span<const Period> periods_of(local_days day) const {
        if (m_week[weekday_index(day)].empty() || holiday(day)) {
            return {};
        }
        return m_week[weekday_index(day)];
    }

    // The first working span that ends after `from`, starting no earlier than `from`; only spans
    // that start before `limit` are looked for. A period crossing a change of offset comes as two
    // spans.
    std::optional<Piece> next(sys_seconds from, sys_seconds limit) {
        sys_seconds at = from;
        while (at < limit) {
            const date::sys_info& segment = m_clock.segment_at(at);
            // The reference points at the clock's remembered segment, which a later lookup can
            // overwrite, so its values are copied out.
            const sys_seconds segment_end = segment.end;
            const seconds offset = segment.offset;
            const sys_seconds stop = std::min(segment_end, limit);
            // Starts from the local date of `at` under this segment's offset. After a change of
            // offset the same date is often visited again, and clipping to `at` below leaves only
            // the part not yet covered.
            for (local_days day = floor<days>(local_seconds{at.time_since_epoch() + offset});
                 as_instant(local_seconds{day}, offset) < stop; day += days{1}) {
                for (const Period& period : periods_of(day)) {
                    const sys_seconds begin = std::max(
                        as_instant(local_seconds{day} + minutes{period.start}, offset), at);
                    // Clipped to the segment but not to `limit`, so a returned span can run past
                    // the limit; a caller that needs a hard end must clip it.
                    const sys_seconds end = std::min(
                        as_instant(local_seconds{day} + minutes{period.end}, offset), segment_end);
                    if (begin < end) {
                        // Spans are met in order of time, so once one starts at or after the
                        // limit, no later one can qualify.
                        if (begin >= limit) {
                            return std::nullopt;
                        }
                        return Piece{begin, end, offset};
                    }
                }
            }
            at = segment_end;
        }
        return std::nullopt;
    }

    // The working spans of one local date, in order.
    const std::vector<Piece>& pieces_of(local_days day) {
        // One buffer serves every call: the returned reference shows this date's spans only until
        // the next call.
        m_pieces.clear();
        const auto periods = periods_of(day);
        if (periods.empty()) {
            return m_pieces;
        }
        // No zone is more than a day off UTC, so the date's instants lie within this window.
        sys_seconds at = sys_seconds{local_seconds{day}.time_since_epoch()} - hours{26};
        // The date lasts 24 hours on its own clock, and the same 26-hour margin is added after it:
        // 24 + 26 = 50.
        const sys_seconds stop = sys_seconds{local_seconds{day}.time_since_epoch()} + hours{50};
        while (at < stop) {
            const date::sys_info& segment = m_clock.segment_at(at);
            const sys_seconds segment_begin = segment.begin;
            const sys_seconds segment_end = segment.end;
            const seconds offset = segment.offset;
            for (const Period& period : periods) {
                // Each period is mapped with the offset of each segment and kept only where it
                // overlaps that segment. If the offset drops from +2 h to +1 h at 01:00 UTC,
                // 02:00–04:00 gives 00:00–01:00 and 01:00–03:00 UTC, three hours in all.
                const sys_seconds begin = std::max(
                    as_instant(local_seconds{day} + minutes{period.start}, offset), segment_begin);
                const sys_seconds end = std::min(
                    as_instant(local_seconds{day} + minutes{period.end}, offset), segment_end);
                // A period lying wholly inside a skipped hour is empty under both offsets, so a
                // date with no other period yields no spans.
                if (begin < end) {
                    m_pieces.push_back(Piece{begin, end, offset});
                }
            }
            at = segment_end;
        }
        return m_pieces;
    }

  private:
    const Calendar* m_calendar;
    ZoneClock m_clock;
    std::array<std::span<const Period>, 7> m_week{};
    // The spans in m_week may point into these vectors. ZoneClock cannot be copied, so neither can
    // this class, and the views cannot end up referring to another object's storage.
    std::array<std::vector<Period>, 7> m_owned{};
    std::vector<Piece> m_pieces;
    int m_working_weekdays = 0;
};

std::optional<Instant> answer(Instant instant) {
    if (!representable(floor<seconds>(instant))) {
        return std::nullopt;
    }
    return instant;
}

Instant as_time_point(sys_seconds instant) {
    return time_point_cast<Instant::duration>(instant);
}

// The instant at which `amount` of working time has passed since `start`; for 0 the first
// working instant at or after it.
std::optional<Instant> add_working(WorkingTime& work, Instant start, Instant::duration amount) {
    Instant cursor = start;
    while (true) {
        // Spans are searched in whole seconds. Taking the later of span start and cursor below
        // brings back the fraction dropped here, so time before the start is not counted.
        const sys_seconds from = floor<seconds>(cursor);
        if (!representable(from)) {
            return std::nullopt;
        }
        // The window restarts at each cursor, so the idle limit applies to a single gap and not to
        // the whole amount.
        const auto piece = work.next(from, from + days{k_idle_days});
        if (!piece) {
            return std::nullopt;
        }
        const Instant begin = std::max(as_time_point(piece->begin), cursor);
        const Instant::duration available = as_time_point(piece->end) - begin;
        // With <=, an amount that exactly uses up a span ends at that span's end instead of the
        // start of the next one. For 09:00–18:00, 16:30 plus 3 hours uses 1 h 30 here, then ends
        // at 10:30 on the next working day.
        if (amount <= available) {
            return answer(begin + amount);
        }
        amount -= available;
        cursor = as_time_point(piece->end);
    }
}

// The earliest working instant of the pieces whose wall clock is at or after `wall`; the end of
// the last piece when there is none.
sys_seconds clamp_to(const std::vector<Piece>& pieces, local_seconds wall) {
    // With spans 09:00–12:00 and 13:00–18:00, 12:30 is past the first and is raised to 13:00 by
    // the second, 07:00 becomes 09:00, and 19:00 falls through to 18:00.
    for (const Piece& piece : pieces) {
        const sys_seconds at = as_instant(wall, piece.offset);
        if (at < piece.end) {
            return std::max(at, piece.begin);
        }
    }
    // Requires at least one span; add_days calls this only for a date it has just counted as
    // working.
    return pieces.back().end;
}

std::optional<Instant> add_days(WorkingTime& work, Instant start, double value) {
    // A count of days that is a whole number up to rounding noise (0.6 week × 5) is that number.
    if (std::abs(value - std::round(value)) < 1e-9) {
        // Otherwise 2.9999999999 would be split into two days and a fraction, and the fraction
        // added as working hours.
        value = std::round(value);
    }
    const double whole = std::floor(value);
    const double fraction = value - whole;
    Instant landing;
    local_days landing_date;
    if (whole >= 1) {
        const sys_seconds from = floor<seconds>(start);
        const local_seconds wall = work.clock().wall_clock(from);
        const local_days start_date = floor<days>(wall);
        const seconds time_of_day = wall - start_date;
        local_days day = start_date;
        long long counted = 0;
        int idle = 0;
        while (counted < static_cast<long long>(whole)) {
            day += days{1};
            if (!representable(sys_seconds{local_seconds{day}.time_since_epoch()})) {
                return std::nullopt;
            }
            // Asks for actual spans rather than periods, so a date whose working time is entirely
            // skipped by a clock change is not counted.
            if (work.pieces_of(day).empty()) {
                // Counts consecutive dates only, as each working date resets it; the 401st in a
                // row gives up.
                if (++idle > k_idle_days) {
                    return std::nullopt;
                }
                continue;
            }
            idle = 0;
            ++counted;
        }
        const auto& pieces = work.pieces_of(day);
        landing = as_time_point(clamp_to(pieces, local_seconds{day} + time_of_day));
        landing_date = day;
    } else {
        const auto first = add_working(work, start, Instant::duration{0});
        if (!first) {
            return std::nullopt;
        }
        landing = *first;
        // Taken after the move to working time, since that may change the date. Half a day from a
        // Saturday, with 09:00–18:00 on weekdays, lands on Monday 09:00 and ends at 13:30.
        landing_date = floor<days>(work.clock().wall_clock(floor<seconds>(landing)));
    }
    if (fraction > 0) {
        seconds day_length{0};
        for (const Piece& piece : work.pieces_of(landing_date)) {
            // Summing real spans makes the fraction follow the day's true length when the clock
            // changes during working time.
            day_length += piece.end - piece.begin;
        }
        const auto extra =
            seconds{std::llround(fraction * static_cast<double>(day_length.count()))};
        // A zero amount must not reach add_working: a landing at the end of the last period would
        // then jump to the start of the next working span.
        if (extra > seconds{0}) {
            return add_working(work, landing, extra);
        }
    }
    return answer(landing);
}

std::string lower_trimmed(std::string_view text) {
    // The cast is needed because std::isspace and std::tolower are undefined for negative char
    // values other than EOF.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool usable(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

Calendar around_the_clock(std::string zone) {
    Calendar calendar;
    calendar.zone = std::move(zone);
    for (auto& periods : calendar.week) {
        // The end is exclusive, so one day's span ends at the instant the next day's begins.
        periods.push_back(Period{0, k_day_minutes});
    }
    return calendar;
}

std::optional<int> minute_of_day(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    const auto read_hour = std::from_chars(text.data(), text.data() + 2, hour);
    const auto read_minute = std::from_chars(text.data() + 3, text.data() + 5, minute);
    // from_chars can succeed after one digit, so the end pointers must show that both characters
    // were read. It also accepts a minus sign, hence the separate sign tests.
    if (read_hour.ec != std::errc{} || read_hour.ptr != text.data() + 2 ||
        read_minute.ec != std::errc{} || read_minute.ptr != text.data() + 5 || text[0] == '-' ||
        text[3] == '-' || text[0] == '+' || text[3] == '+') {
        return std::nullopt;
    }
    if (hour == 24 && minute == 0) {
        return k_day_minutes;
    }
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return hour * 60 + minute;
}

bool add_period(Calendar& calendar, int weekday, std::string_view start, std::string_view end) {
    const auto from = minute_of_day(start);
    const auto to = minute_of_day(end);
    // The weekday is checked before periods() is called, whose at() would throw. A period over
    // midnight is refused; 22:00–06:00 has to be given as 22:00–24:00 and 00:00–06:00 on the next
    // weekday. Overlaps are accepted, as WorkingTime joins them.
    if (weekday < 1 || weekday > 7 || !from || !to || *from >= *to) {
        return false;
    }
    calendar.periods(weekday).push_back(Period{*from, *to});
    return true;
}

bool add_holiday(Calendar& calendar, std::string_view date, bool recurring) {
    // Adding a midnight time lets read_wall_clock do the date checks, so 2023-02-29 is refused
    // even for a recurring holiday.
    const auto wall = read_wall_clock(std::string(date) + "T00:00");
    if (date.size() != 10 || !wall) {
        return false;
    }
    const year_month_day day{sys_days{floor<days>(*wall).time_since_epoch()}};
    if (recurring) {
        calendar.yearly_holidays.push_back(day.month() / day.day());
    } else {
        calendar.holidays.push_back(day);
    }
    return true;
}

bool has_working_time(const Calendar& calendar) {
    return std::any_of(calendar.week.begin(), calendar.week.end(), [](const auto& periods) {
        return std::any_of(periods.begin(), periods.end(), [](const Period& period) {
            // The same clipping as in normalise(), so the answer agrees with whether WorkingTime
            // counts any working weekday.
            return std::max(period.start, 0) < std::min(period.end, k_day_minutes);
        });
    });
}

std::optional<Unit> unit_of(std::string_view text) {
    const std::string unit = lower_trimmed(text);
    if (unit == "minute" || unit == "minutes" || unit == "min" || unit == "m") {
        return Unit::minute;
    }
    if (unit == "hour" || unit == "hours" || unit == "hr" || unit == "h") {
        return Unit::hour;
    }
    if (unit == "day" || unit == "days" || unit == "d") {
        return Unit::day;
    }
    if (unit == "week" || unit == "weeks" || unit == "w") {
        return Unit::week;
    }
    return std::nullopt;
}

std::optional<Instant> add_calendar_time(std::string_view zone, Instant start, double value,
                                         Unit unit) {
    const auto* found = find_zone(zone);
    if (!usable(value) || found == nullptr) {
        return std::nullopt;
    }
    const double unit_seconds = unit == Unit::minute ? 60.0
                                : unit == Unit::hour ? 3600.0
                                : unit == Unit::day  ? 86400.0
                                                     : 7 * 86400.0;
    const double amount = value * unit_seconds;
    // The amount is bounded before it is rounded to an integer, so std::llround cannot overflow,
    // and a product that became infinite is refused too.
    if (amount > k_max_days * 86400.0 || !representable(floor<seconds>(start))) {
        return std::nullopt;
    }
    const seconds elapsed{std::llround(amount)};
    if (unit == Unit::minute || unit == Unit::hour) {
        return answer(start + elapsed);
    }
    ZoneClock clock{*found};
    const sys_seconds whole = floor<seconds>(start);
    // Days and weeks are added on the wall clock and then mapped back. Noon plus one day stays
    // noon across a one-hour forward change, although only 23 hours elapse.
    const sys_seconds moved = clock.compatible_instant(clock.wall_clock(whole) + elapsed);
    // The wall-clock step works in whole seconds, so the start's fraction of a second is added
    // back.
    return answer(as_time_point(moved) + (start - whole));
}

std::optional<Instant> add_business_time(const Calendar& calendar, Instant start, double value,
                                         Unit unit) {
    const auto* found = find_zone(calendar.zone);
    if (!usable(value) || found == nullptr || !representable(floor<seconds>(start))) {
        return std::nullopt;
    }
    WorkingTime work{calendar, *found};
    if (work.working_weekdays() == 0) {
        return std::nullopt;
    }
    switch (unit) {
        case Unit::minute:
        case Unit::hour: {
            const double amount = value * (unit == Unit::minute ? 60.0 : 3600.0);
            if (amount > k_max_days * 86400.0) {
                return std::nullopt;
            }
            return add_working(work, start, seconds{std::llround(amount)});
        }
        case Unit::day:
            if (value > k_max_days) {
                return std::nullopt;
            }
            return add_days(work, start, value);
        case Unit::week:
            if (value > k_max_days / 7) {
                return std::nullopt;
            }
            // Weeks become working days here: with five working weekdays, half a week is 2.5 days,
            // that is two counted dates and half of the landing date's working time.
            return add_days(work, start, value * work.working_weekdays());
    }
    return std::nullopt;
}

std::int64_t working_seconds_between(const Calendar& calendar, Instant from, Instant to) {
    const auto* found = find_zone(calendar.zone);
    if (found == nullptr || to <= from) {
        return 0;
    }
    WorkingTime work{calendar, *found};
    if (work.working_weekdays() == 0) {
        return 0;
    }
    Instant::duration total{0};
    Instant cursor = from;
    // Rounded up so that a span starting within the last partial second is still found; the exact
    // end is applied by the clipping below.
    const sys_seconds limit = ceil<seconds>(to);
    while (cursor < to) {
        // The limit is the end of the range rather than k_idle_days, so long stretches without
        // working time are crossed.
        const auto piece = work.next(floor<seconds>(cursor), limit);
        if (!piece) {
            break;
        }
        const Instant begin = std::max(as_time_point(piece->begin), cursor);
        const Instant end = std::min(as_time_point(piece->end), to);
        if (begin < end) {
            total += end - begin;
        }
        // Moves to the unclipped end of the span, which ends the loop once it reaches `to`.
        cursor = as_time_point(piece->end);
    }
    // Fractions of a second are summed first and dropped once at the end, so they do not get lost
    // span by span.
    return duration_cast<seconds>(total).count();
}

}  // namespace worktime
