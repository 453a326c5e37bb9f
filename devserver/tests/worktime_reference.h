#pragma once

// Business time the slow, obvious way: look at every minute on its own and count the working
// ones. The time library must agree with it; the tests and the due-date benchmark use it.
#include <date/tz.h>

#include <optional>
#include <vector>

#include "worktime/worktime.h"

namespace worktime_reference {

using namespace std::chrono;

class MinuteWalker {
  public:
    explicit MinuteWalker(const worktime::Calendar& calendar)
        : m_calendar(&calendar), m_zone(date::locate_zone(calendar.zone)) {}

    // Whether the minute that starts at the instant is working time: its wall clock falls in a
    // period of its own local date, and that date is no holiday.
    bool working(sys_seconds at) {
        if (!(m_info.begin <= at && at < m_info.end)) {
            m_info = m_zone->get_info(at);
        }
        const local_seconds wall{at.time_since_epoch() + m_info.offset};
        const local_days day = floor<days>(wall);
        const year_month_day date{sys_days{day.time_since_epoch()}};
        for (const auto& holiday : m_calendar->holidays) {
            if (holiday == date) {
                return false;
            }
        }
        for (const auto& holiday : m_calendar->yearly_holidays) {
            if (holiday.month() == date.month() && holiday.day() == date.day()) {
                return false;
            }
        }
        const int weekday = static_cast<int>(weekday_of(day).iso_encoding());
        const long long minute = duration_cast<minutes>(wall - day).count();
        for (const auto& period : m_calendar->periods(weekday)) {
            if (period.start <= minute && minute < period.end) {
                return true;
            }
        }
        return false;
    }

  private:
    static std::chrono::weekday weekday_of(local_days day) {
        return std::chrono::weekday{sys_days{day.time_since_epoch()}};
    }

  public:
    // The wall clock of the zone at the instant.
    local_seconds wall_clock(sys_seconds at) {
        if (!(m_info.begin <= at && at < m_info.end)) {
            m_info = m_zone->get_info(at);
        }
        return local_seconds{at.time_since_epoch() + m_info.offset};
    }

  private:
    const worktime::Calendar* m_calendar;
    const date::time_zone* m_zone;
    date::sys_info m_info{};
};

// The instant at which `count` working minutes have passed since `start` (a whole minute); none
// when 400 days go by without a working minute.
inline std::optional<worktime::Instant> add_working_minutes(const worktime::Calendar& calendar,
                                                            worktime::Instant start,
                                                            long long count) {
    MinuteWalker walker{calendar};
    sys_seconds at = floor<seconds>(start);
    long long idle = 0;
    while (count > 0) {
        if (walker.working(at)) {
            --count;
            idle = 0;
        } else if (++idle > 400LL * 1440) {
            return std::nullopt;
        }
        at += minutes{1};
    }
    return time_point_cast<worktime::Instant::duration>(at);
}

// The working minutes of [from, to), both whole minutes.
inline long long working_minutes_between(const worktime::Calendar& calendar, worktime::Instant from,
                                         worktime::Instant to) {
    MinuteWalker walker{calendar};
    long long count = 0;
    for (sys_seconds at = floor<seconds>(from); at < to; at += minutes{1}) {
        count += walker.working(at) ? 1 : 0;
    }
    return count;
}

// Whole working days from `start` (a whole minute): every minute around each later date is
// looked at to find the working ones of that date; the `count`-th date that has any is the day,
// and on it the first working minute at or after the start's time of day, else the end of its
// last working minute.
inline std::optional<worktime::Instant> add_working_days(const worktime::Calendar& calendar,
                                                         worktime::Instant start, long long count) {
    MinuteWalker walker{calendar};
    const sys_seconds from = floor<seconds>(start);
    const local_seconds start_wall = walker.wall_clock(from);
    const local_days start_date = floor<days>(start_wall);
    const seconds time_of_day = start_wall - start_date;
    std::vector<sys_seconds> working;
    for (local_days day = start_date + days{1}; day < start_date + days{400 + count * 7};
         day += days{1}) {
        working.clear();
        const sys_seconds midnight{day.time_since_epoch()};
        for (sys_seconds at = midnight - hours{26}; at < midnight + hours{50}; at += minutes{1}) {
            if (floor<days>(walker.wall_clock(at)) == day && walker.working(at)) {
                working.push_back(at);
            }
        }
        if (working.empty() || --count > 0) {
            continue;
        }
        for (const sys_seconds at : working) {
            if (walker.wall_clock(at) - day >= time_of_day) {
                return time_point_cast<worktime::Instant::duration>(at);
            }
        }
        return time_point_cast<worktime::Instant::duration>(working.back() + minutes{1});
    }
    return std::nullopt;
}

}  // namespace worktime_reference
