// Zones and wall clocks on the OS tz database.
#include <charconv>
#include <cstdio>

#include "worktime/zone_clock.h"

namespace worktime {

using namespace std::chrono;

namespace {

constexpr std::size_t k_max_zone_name = 64;

bool zone_letter(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    return !first && ((c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-');
}

// Letters, digits, "_", "+" and "-" in at most three parts split by "/"; the first part starts
// with a letter, the others with a letter or digit. No ".", no leading or doubled "/".
bool zone_name_shape(std::string_view name) {
    if (name.empty() || name.size() > k_max_zone_name) {
        return false;
    }
    int parts = 1;
    bool part_start = true;
    for (const char c : name) {
        if (c == '/') {
            if (part_start || ++parts > 3) {
                return false;
            }
            part_start = true;
            continue;
        }
        const bool letter_or_digit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (part_start && !(parts == 1 ? zone_letter(c, true) : letter_or_digit)) {
            return false;
        }
        if (!zone_letter(c, false)) {
            return false;
        }
        part_start = false;
    }
    return !part_start;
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

}  // namespace

const date::time_zone* find_zone(std::string_view name) noexcept {
    // Calls come in runs on one calendar's zone: each thread remembers the last zone it found.
    thread_local std::string last_name;
    thread_local const date::time_zone* last_zone = nullptr;
    if (last_zone != nullptr && name == last_name) {
        return last_zone;
    }
    // "localtime" is the system's own setting, not a name of the database.
    if (!zone_name_shape(name) || name == "localtime" || name == "posixrules") {
        return nullptr;
    }
    try {
        // The names come from the database's own list; the lookup never opens a file by name.
        const date::time_zone* zone = date::locate_zone(name);
        // The zone's file is read on first use; reading it here keeps a failure inside.
        static_cast<void>(zone->get_info(date::sys_seconds{}));
        last_name = name;
        last_zone = zone;
        return zone;
    } catch (...) {
        return nullptr;
    }
}

namespace {

// The last offset segment a thread looked up, for the next clock of the same zone.
struct LastSegment {
    const date::time_zone* zone = nullptr;
    date::sys_info info{};
};

LastSegment& last_segment() {
    thread_local LastSegment last;
    return last;
}

}  // namespace

ZoneClock::ZoneClock(const date::time_zone& zone) : m_zone(&zone) {
    const LastSegment& last = last_segment();
    if (last.zone == m_zone) {
        m_info = last.info;
    }
}

ZoneClock::~ZoneClock() {
    LastSegment& last = last_segment();
    last.zone = m_zone;
    last.info = m_info;
}

seconds ZoneClock::offset_at(sys_seconds instant) {
    if (!(m_info.begin <= instant && instant < m_info.end)) {
        m_info = m_zone->get_info(date::sys_seconds{instant.time_since_epoch()});
    }
    return m_info.offset;
}

const date::sys_info& ZoneClock::segment_at(sys_seconds instant) {
    offset_at(instant);
    return m_info;
}

std::optional<sys_seconds> ZoneClock::iterative_instant(WallClock wanted) {
    sys_seconds candidate{wanted.time_since_epoch()};
    for (int step = 0; step < 4; ++step) {
        const seconds difference = wanted - wall_clock(candidate);
        if (difference == seconds{0}) {
            break;
        }
        candidate += difference;
    }
    if (wall_clock(candidate) != wanted) {
        return std::nullopt;
    }
    return candidate;
}

sys_seconds ZoneClock::compatible_instant(WallClock wall) {
    // The segment in force just before the wall time: for a repeated time the earlier one, for
    // a skipped time the one before the gap, so the result lands as far past the gap.
    const auto info = m_zone->get_info(date::local_seconds{wall.time_since_epoch()});
    return sys_seconds{wall.time_since_epoch()} - info.first.offset;
}

bool representable(sys_seconds instant) {
    return instant < k_latest && instant > sys_seconds{sys_days{year{1800} / 1 / 1}};
}

bool is_zone(std::string_view name) {
    return find_zone(name) != nullptr;
}

std::optional<WallClock> wall_clock_of(std::string_view zone, Instant instant) {
    const auto* found = find_zone(zone);
    if (found == nullptr) {
        return std::nullopt;
    }
    ZoneClock clock{*found};
    return clock.wall_clock(floor<seconds>(instant));
}

std::string wall_clock_text(std::string_view zone, Instant instant) {
    const auto wall = wall_clock_of(zone, instant);
    if (!wall) {
        return {};
    }
    const auto day = floor<days>(*wall);
    const year_month_day date{sys_days{day.time_since_epoch()}};
    const hh_mm_ss<seconds> time{*wall - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<year_month_day> local_date(std::string_view zone, Instant instant) {
    const auto wall = wall_clock_of(zone, instant);
    if (!wall) {
        return std::nullopt;
    }
    return year_month_day{sys_days{floor<days>(*wall).time_since_epoch()}};
}

std::optional<WallClock> read_wall_clock(std::string_view text) {
    const auto year_number = digits(text, 0, 4);
    const auto month_number = digits(text, 5, 2);
    const auto day_number = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || !year_number || !month_number || !day_number || !hour || !minute ||
        *hour > 23 || *minute > 59) {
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
    const year_month_day date{year{static_cast<int>(*year_number)}, month{*month_number},
                              day{*day_number}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return WallClock{sys_days{date}.time_since_epoch()} + hours{*hour} + minutes{*minute} +
           seconds{second};
}

std::optional<Instant> instant_of_wall_clock(std::string_view zone, WallClock wall_clock) {
    const auto* found = find_zone(zone);
    if (found == nullptr) {
        return std::nullopt;
    }
    ZoneClock clock{*found};
    const auto instant = clock.iterative_instant(wall_clock);
    if (!instant || !representable(*instant)) {
        return std::nullopt;
    }
    return time_point_cast<Instant::duration>(*instant);
}

std::optional<Instant> moved_instant_of_wall_clock(std::string_view zone, WallClock wall_clock) {
    const auto* found = find_zone(zone);
    if (found == nullptr) {
        return std::nullopt;
    }
    ZoneClock clock{*found};
    const auto instant = clock.compatible_instant(wall_clock);
    if (!representable(instant)) {
        return std::nullopt;
    }
    return time_point_cast<Instant::duration>(instant);
}

std::optional<Instant> instant_of_wall_clock(std::string_view zone, std::string_view text) {
    const auto wall = read_wall_clock(text);
    if (!wall) {
        return std::nullopt;
    }
    return instant_of_wall_clock(zone, *wall);
}

}  // namespace worktime
