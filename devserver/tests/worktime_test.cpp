/*
 * Exercises time arithmetic at three levels: rows read from JSON tables, hand-worked edge cases,
 * and seeded random calendars compared with a slow reference count. Test times are written as UTC
 * text, parsed by at(), and most results go back through text_of() so that a missing answer
 * compares as "none". Cases carrying milliseconds compare the instants themselves. The random
 * tests draw calendars and starts from one generator, so the order of the draws decides which
 * cases are tested.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conformance_tables.h"
#include "db/clock.h"
#include "worktime/worktime.h"
#include "worktime_reference.h"

// The time library: wall clocks of zones, calendar time and business time, against the tables
// the page shares and against a minute-by-minute count.
namespace worktime {
namespace {

using nlohmann::json;

// Text that doesn't parse is recorded as a non-fatal failure and replaced by a default Instant.
// The test then runs on, so a wrong result further down may only be the consequence of a bad
// literal here.
Instant at(std::string_view text) {
    const auto instant = db::parse_time_text(text);
    EXPECT_TRUE(instant.has_value()) << text;
    return instant.value_or(Instant{});
}

// The word "none" is also what the table tests substitute for a JSON null, so a missing result and
// an expected absence compare equal as plain strings.
std::string text_of(const std::optional<Instant>& instant) {
    return instant ? db::time_text(*instant) : "none";
}

// Monday to Friday, nine hours a day, 45 a week. In São Paulo at UTC-3, as in the 2027 cases
// below, the office opens at 12:00Z and closes at 21:00Z.
Calendar office(std::string zone = "America/Sao_Paulo") {
    Calendar calendar;
    calendar.zone = std::move(zone);
    for (int weekday = 1; weekday <= 5; ++weekday) {
        add_period(calendar, weekday, "09:00", "18:00");
    }
    return calendar;
}

TEST(WorktimeConformance, WallClockTable) {
    const json table = conformance::read_json(conformance::k_dir / "time" / "wall_clock.json");
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(table.at("rows").empty());
    for (const json& row : table.at("rows")) {
        const auto instant = instant_of_wall_clock(row.at("zone").get<std::string>(),
                                                   row.at("local").get<std::string>());
        const std::string expected =
            row.at("instant").is_null() ? "none" : row.at("instant").get<std::string>();
        EXPECT_EQ(text_of(instant), expected) << row.at("note").get<std::string>();
    }
}

TEST(WorktimeConformance, BusinessTimeTable) {
    const json table = conformance::read_json(conformance::k_dir / "time" / "business_time.json");
    ASSERT_FALSE(table.at("rows").empty());
    for (const json& row : table.at("rows")) {
        const std::string note = row.at("note").get<std::string>();
        Calendar calendar;
        calendar.zone = row.at("zone").get<std::string>();
        for (const json& workday : row.at("workdays")) {
            for (const json& period : workday.at("periods")) {
                // A rejected period ends the whole test: the rows' expected times mean nothing
                // with a calendar that is only partly filled.
                ASSERT_TRUE(add_period(calendar, workday.at("weekday").get<int>(),
                                       period.at("start").get<std::string>(),
                                       period.at("end").get<std::string>()))
                    << note;
            }
        }
        for (const json& holiday : row.at("holidays")) {
            ASSERT_TRUE(add_holiday(calendar, holiday.at("date").get<std::string>(),
                                    holiday.at("recurring").get<bool>()))
                << note;
        }
        const auto unit = unit_of(row.at("unit").get<std::string>());
        // Has to be fatal, because the unit is dereferenced below.
        ASSERT_TRUE(unit.has_value()) << note;
        const Instant start = at(row.at("start").get<std::string>());
        const double value = row.at("value").get<double>();
        // Calendar time takes only the zone, so a row's workdays and holidays have no influence
        // when businessTime is false.
        const auto due = row.at("businessTime").get<bool>()
                             ? add_business_time(calendar, start, value, *unit)
                             : add_calendar_time(calendar.zone, start, value, *unit);
        const std::string expected =
            row.at("expected").is_null() ? "none" : row.at("expected").get<std::string>();
        EXPECT_EQ(text_of(due), expected) << note;
    }
}

TEST(Worktime, ZoneNames) {
    // Names are case-sensitive and must be zones, not merely paths that exist: zone.tab,
    // tzdata.zi, localtime and posixrules are commonly found in a zoneinfo directory, so looking
    // for a file of that name would not be enough. The last entry repeats a valid name four times,
    // 68 characters in all.
    const std::pair<const char*, bool> cases[] = {
        {"America/Sao_Paulo", true},
        {"UTC", true},
        {"Etc/GMT+3", true},
        {"US/Eastern", true},  // a link to America/New_York
        {"America/Argentina/Buenos_Aires", true},
        {"", false},
        {"Mars/Olympus", false},
        {"america/sao_paulo", false},
        {"America/Sao Paulo", false},
        {"../../etc/passwd", false},
        {"/usr/share/zoneinfo/UTC", false},
        {"America/../UTC", false},
        {"America//Sao_Paulo", false},
        {"America/Sao_Paulo/", false},
        {"zone.tab", false},
        {"tzdata.zi", false},
        {"localtime", false},
        {"posixrules", false},
        {"posix/America/Sao_Paulo", false},
        {"A/B/C/D", false},
        {"UTC\n", false},
        {"America/Sao_PauloAmerica/Sao_PauloAmerica/Sao_PauloAmerica/Sao_Paulo", false},
    };
    for (const auto& [name, known] : cases) {
        EXPECT_EQ(is_zone(name), known) << name;
    }
}

TEST(Worktime, WallClockOfInstants) {
    // New York leaves daylight saving at 06:00Z on 1 November 2026. 05:30Z is read at UTC-4 and
    // 06:30Z at UTC-5, so both show 01:30. An unknown zone gives an empty text.
    const struct {
        const char* zone;
        const char* instant;
        const char* wall;
    } cases[] = {
        {"America/Sao_Paulo", "2027-01-04T13:00:00Z", "2027-01-04T10:00:00"},
        {"America/Sao_Paulo", "2027-01-01T02:59:59Z", "2026-12-31T23:59:59"},
        {"Asia/Kolkata", "2026-06-01T03:30:00Z", "2026-06-01T09:00:00"},
        {"America/New_York", "2026-11-01T05:30:00Z", "2026-11-01T01:30:00"},
        {"America/New_York", "2026-11-01T06:30:00Z", "2026-11-01T01:30:00"},
        {"Mars/Olympus", "2026-11-01T06:30:00Z", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(wall_clock_text(row.zone, at(row.instant)), row.wall) << row.zone << row.instant;
    }
    // Three hours behind UTC, this instant is still 23:59:59 on 31 December, so the local date
    // differs from the UTC one in day, month and year.
    const auto date = local_date("America/Sao_Paulo", at("2027-01-01T02:59:59Z"));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, std::chrono::year{2026} / 12 / 31);
    EXPECT_FALSE(local_date("Nowhere", at("2027-01-01T02:59:59Z")).has_value());
    // Both occurrences of a repeated time read back as the same wall clock, and converting it
    // gives one of them.
    const auto back = instant_of_wall_clock("America/New_York", "2026-11-01T01:30:00");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(wall_clock_text("America/New_York", *back), "2026-11-01T01:30:00");
}

TEST(Worktime, ReadingTexts) {
    // Case and surrounding spaces are ignored, but a space inside the text is not. Months and
    // seconds are no units here.
    const std::pair<const char*, std::optional<Unit>> units[] = {
        {"minute", Unit::minute}, {"MIN", Unit::minute},  {"m", Unit::minute},
        {"Hours", Unit::hour},    {"hr", Unit::hour},     {" h ", Unit::hour},
        {"days", Unit::day},      {"D", Unit::day},       {"weeks", Unit::week},
        {"w", Unit::week},        {"", std::nullopt},     {"month", std::nullopt},
        {"s", std::nullopt},      {"horas", std::nullopt}, {"h h", std::nullopt},
    };
    for (const auto& [text, unit] : units) {
        EXPECT_EQ(unit_of(text), unit) << text;
    }
    // Both fields need two digits. 24:00 is accepted as 1440, the exclusive end of a day, while
    // 24:01 is already out of range; 09:30 is 9 * 60 + 30 = 570.
    const std::pair<const char*, std::optional<int>> minutes[] = {
        {"00:00", 0},          {"09:30", 570},        {"23:59", 1439},       {"24:00", 1440},
        {"24:01", std::nullopt}, {"9:30", std::nullopt}, {"09:60", std::nullopt}, {"-1:00", std::nullopt},
        {"09h30", std::nullopt}, {"", std::nullopt},    {"09:30:00", std::nullopt},
    };
    for (const auto& [text, minute] : minutes) {
        EXPECT_EQ(minute_of_day(text), minute) << text;
    }
    Calendar calendar;
    // Weekdays run from 1 to 7, and a period must end after it starts. One that crosses midnight
    // is therefore refused as a single period.
    EXPECT_FALSE(add_period(calendar, 0, "09:00", "10:00"));
    EXPECT_FALSE(add_period(calendar, 8, "09:00", "10:00"));
    EXPECT_FALSE(add_period(calendar, 1, "10:00", "10:00"));
    EXPECT_FALSE(add_period(calendar, 1, "11:00", "10:00"));
    // 2027 is no leap year, so the date doesn't exist. The next two fail on their form: a
    // one-digit month and a trailing time.
    EXPECT_FALSE(add_holiday(calendar, "2027-02-29", false));
    EXPECT_FALSE(add_holiday(calendar, "2027-1-05", true));
    EXPECT_FALSE(add_holiday(calendar, "2027-01-05T00:00", false));
    // The refused calls above must have left the calendar untouched, not half changed.
    EXPECT_FALSE(has_working_time(calendar));
    EXPECT_TRUE(calendar.holidays.empty() && calendar.yearly_holidays.empty());
    EXPECT_TRUE(add_period(calendar, 7, "10:00", "11:00"));
    EXPECT_TRUE(has_working_time(calendar));
    // A recurring holiday keeps only month and day. The full date still has to exist, which 29
    // February does in 2028.
    EXPECT_TRUE(add_holiday(calendar, "2028-02-29", true));
    EXPECT_EQ(calendar.yearly_holidays.at(0), std::chrono::February / 29);
}

TEST(Worktime, CalendarTime) {
    const Instant start = at("2027-01-31T10:00:00Z") + std::chrono::milliseconds{250};
    // Fractions of a day are wall-clock hours; the part of a second is kept.
    EXPECT_EQ(add_calendar_time("America/Sao_Paulo", start, 1.5, Unit::day),
              at("2027-02-01T22:00:00Z") + std::chrono::milliseconds{250});
    EXPECT_EQ(add_calendar_time("UTC", start, 0.5, Unit::minute),
              at("2027-01-31T10:00:30Z") + std::chrono::milliseconds{250});
    // 100 years is the most any amount may reach.
    EXPECT_TRUE(add_calendar_time("UTC", start, 36525, Unit::day).has_value());
    // The limit is 100 * 365.25 = 36525 days, and one day more is refused.
    EXPECT_FALSE(add_calendar_time("UTC", start, 36526, Unit::day).has_value());
    EXPECT_FALSE(add_calendar_time("UTC", start, std::nan(""), Unit::hour).has_value());
    EXPECT_FALSE(add_calendar_time("UTC", start, INFINITY, Unit::hour).has_value());
    // The amount is small, but the result would fall on 2 January 2200: the date reached is
    // limited as well as the amount.
    EXPECT_FALSE(add_calendar_time("UTC", at("2199-12-31T00:00:00Z"), 2, Unit::day).has_value());
}

TEST(Worktime, BusinessTimeEdges) {
    const Calendar calendar = office();
    const Instant monday = at("2027-01-11T12:00:00Z");  // 09:00
    // NaN and infinity must end in no result instead of reaching integer arithmetic.
    EXPECT_EQ(text_of(add_business_time(calendar, monday, std::nan(""), Unit::hour)), "none");
    EXPECT_EQ(text_of(add_business_time(calendar, monday, INFINITY, Unit::day)), "none");
    // Seconds count: half a minute, and a start in the middle of a second.
    EXPECT_EQ(add_business_time(calendar, monday + std::chrono::milliseconds{400}, 0.5, Unit::minute),
              at("2027-01-11T12:00:30Z") + std::chrono::milliseconds{400});
    // A start exactly at closing time counts from the next opening.
    EXPECT_EQ(text_of(add_business_time(calendar, at("2027-01-11T21:00:00Z"), 1, Unit::minute)),
              "2027-01-12T12:01:00Z");
    // Weeks follow the working weekdays: 2 weeks of a Monday-Saturday calendar are 12 days.
    Calendar six = calendar;
    add_period(six, 6, "08:00", "12:00");
    // Counting from Monday the 11th, Saturday the 16th is day 5, Monday the 18th day 6 and Monday
    // the 25th day 12, at the same 09:00.
    EXPECT_EQ(text_of(add_business_time(six, monday, 2, Unit::week)), "2027-01-25T12:00:00Z");
    // Half a week of Monday-Friday is 2.5 days: Wednesday 09:00, then 4 h 30.
    EXPECT_EQ(text_of(add_business_time(calendar, monday, 0.5, Unit::week)), "2027-01-13T16:30:00Z");
    // A fraction of a day is a fraction of the landing day: Friday 10:00 + 1.75 days is Saturday
    // 10:00 (08:00-12:00), then 3 of its 4 hours: 2 on Saturday, 1 on Monday.
    EXPECT_EQ(text_of(add_business_time(six, at("2027-01-15T13:00:00Z"), 1.75, Unit::day)),
              "2027-01-18T13:00:00Z");
    // A year of holidays every day: nothing is ever found.
    Calendar closed = office();
    // Going to 31 in every month also adds pairs such as 31 February. They match no real date, and
    // the simple loop is sure to cover 29 February.
    for (unsigned month = 1; month <= 12; ++month) {
        for (unsigned day = 1; day <= 31; ++day) {
            closed.yearly_holidays.push_back(std::chrono::month{month} / std::chrono::day{day});
        }
    }
    // Hours and days are both tried, since each search has to give up by itself when the weekly
    // periods exist but no date is open.
    EXPECT_EQ(text_of(add_business_time(closed, monday, 1, Unit::hour)), "none");
    EXPECT_EQ(text_of(add_business_time(closed, monday, 1, Unit::day)), "none");
    Calendar unknown = office("Nowhere/City");
    EXPECT_EQ(text_of(add_business_time(unknown, monday, 1, Unit::hour)), "none");
    // Counting has no "none": an unknown zone yields 0, the same as a span without working time.
    EXPECT_EQ(working_seconds_between(unknown, monday, monday + std::chrono::hours{10}), 0);
}

TEST(Worktime, PeriodsInAnyOrderAreJoined) {
    Calendar tidy;
    tidy.zone = "Europe/London";
    Calendar messy = tidy;
    for (int weekday = 1; weekday <= 5; ++weekday) {
        add_period(tidy, weekday, "08:00", "12:00");
        add_period(tidy, weekday, "13:00", "18:00");
        // The afternoon periods overlap from 15:00 to 16:00, and that hour must count once: 5
        // hours, not 6. The morning ones only touch at 10:00 and must leave no gap.
        add_period(messy, weekday, "15:00", "18:00");
        add_period(messy, weekday, "13:00", "16:00");
        add_period(messy, weekday, "08:00", "10:00");
        add_period(messy, weekday, "10:00", "12:00");
    }
    // A Friday, two days before London's clocks go forward. The short amounts end the same day,
    // while 9 hours and more run past the change.
    const Instant start = at("2026-03-27T10:17:00Z");
    for (const double hours : {0.25, 3.0, 9.0, 30.0, 100.0}) {
        EXPECT_EQ(text_of(add_business_time(messy, start, hours, Unit::hour)),
                  text_of(add_business_time(tidy, start, hours, Unit::hour)))
            << hours;
    }
    EXPECT_EQ(add_business_time(messy, start, 3, Unit::day), add_business_time(tidy, start, 3, Unit::day));
}

TEST(Worktime, WorkingSecondsBetween) {
    const Calendar calendar = office();
    // Seconds are counted exactly, not rounded to minutes, and a reversed span gives 0 instead of
    // a negative number.
    const struct {
        const char* from;
        const char* to;
        std::int64_t seconds;
    } cases[] = {
        {"2027-01-08T20:00:00Z", "2027-01-11T13:00:00Z", 2 * 3600},   // Friday 17:00 to Monday 10:00
        {"2027-01-11T12:00:00Z", "2027-01-18T12:00:00Z", 45 * 3600},  // a whole week
        {"2027-01-09T12:00:00Z", "2027-01-10T12:00:00Z", 0},          // the weekend
        {"2027-01-11T13:00:00Z", "2027-01-11T12:00:00Z", 0},          // backwards
        {"2027-01-11T12:00:00Z", "2027-01-11T12:00:00Z", 0},
        {"2027-01-11T12:00:10Z", "2027-01-11T12:00:15Z", 5},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(working_seconds_between(calendar, at(row.from), at(row.to)), row.seconds)
            << row.from << " " << row.to;
    }
}

// Random calendars in zones with and without daylight saving, holidays included, against the
// minute-by-minute count.
struct RandomCalendars {
    // The fixed seed makes a failure repeatable with the same standard library. Adding, removing
    // or reordering draws changes every case that follows.
    std::mt19937 random{20270103};

    // Both bounds are included.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>{low, high}(random); }

    Calendar calendar() {
        static const char* const zones[] = {
            "America/Sao_Paulo", "America/New_York", "Europe/London",      "Asia/Kolkata",
            "Australia/Lord_Howe", "UTC",            "America/Manaus",     "Pacific/Chatham",
        };
        Calendar made;
        // The upper bound is the last index of the list above and has to change with it. Lord Howe
        // moves its clocks by half an hour and Chatham's offset includes 45 minutes, which
        // whole-hour assumptions would get wrong.
        made.zone = zones[uniform(0, 7)];
        const bool night_shift = uniform(0, 4) == 0;
        for (int weekday = 1; weekday <= 7; ++weekday) {
            // A weekday is off in one case out of ten, a Saturday or Sunday in six out of ten.
            if (uniform(0, 9) < (weekday <= 5 ? 1 : 6)) {
                continue;  // a day off
            }
            int minute = night_shift ? 0 : uniform(0, 10) * 60;
            const int count = uniform(1, 3);
            // Stopping at 1440 keeps each start inside the day, so a period is never empty even
            // after its end is cut to midnight.
            for (int index = 0; index < count && minute < 1440; ++index) {
                // Multiples of 17 give ends off the half hour, for example 7 * 17 = 119 minutes.
                const int length = uniform(1, night_shift ? 20 : 10) * (uniform(0, 1) ? 30 : 17);
                const int end = std::min(1440, minute + length);
                made.periods(weekday).push_back(Period{minute, end});
                // The gap may be 0, which makes two periods touch.
                minute = end + uniform(0, 4) * 30;
            }
        }
        for (int index = uniform(0, 6); index > 0; --index) {
            // Days stop at 28 so that each one exists in whichever month and year is drawn.
            const auto day = std::chrono::day{static_cast<unsigned>(uniform(1, 28))};
            const auto month = std::chrono::month{static_cast<unsigned>(uniform(1, 12))};
            if (uniform(0, 1)) {
                made.yearly_holidays.push_back(month / day);
            } else {
                made.holidays.push_back(std::chrono::year{uniform(2018, 2027)} / month / day);
            }
        }
        return made;
    }

    Instant start() {
        // Whole minutes between 2018 and 2027, the years of the São Paulo changes included.
        const auto first = at("2018-01-01T00:00:00Z");
        // The reference steps minute by minute from the start, so the start must be a whole
        // minute. The largest offset, 5,256,000 minutes, fits an int.
        return first + std::chrono::minutes{uniform(0, 10 * 365 * 1440)};
    }
};

TEST(Worktime, AgreesWithMinuteByMinuteCount) {
    RandomCalendars make;
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const Calendar calendar = make.calendar();
        const Instant start = make.start();
        const bool in_hours = make.uniform(0, 2) == 0;
        // Either way the amount is at most 2400 working minutes, which bounds the reference's slow
        // walk.
        const int amount = in_hours ? make.uniform(1, 40) : make.uniform(1, 2400);
        const long long minutes = in_hours ? amount * 60LL : amount;
        const auto expected = worktime_reference::add_working_minutes(calendar, start, minutes);
        const auto due = add_business_time(calendar, start, amount, in_hours ? Unit::hour : Unit::minute);
        ASSERT_EQ(text_of(due), text_of(expected))
            << calendar.zone << " from " << db::time_text(start) << " + " << amount
            << (in_hours ? " h" : " min");
        // Only every tenth round counts a span, up to 20000 minutes or nearly 14 days, as the
        // reference looks at each minute of it.
        if (round % 10 == 0) {
            const Instant to = start + std::chrono::minutes{make.uniform(0, 20000)};
            // Multiplying minutes by 60 is exact only because both ends are whole minutes.
            ASSERT_EQ(working_seconds_between(calendar, start, to),
                      60 * worktime_reference::working_minutes_between(calendar, start, to))
                << calendar.zone << " from " << db::time_text(start) << " to " << db::time_text(to);
        }
        // Two "none" answers agree too, but only rounds with an actual due date are counted.
        compared += due.has_value() ? 1 : 0;
    }
    // Nearly every random calendar has working time; the comparison must not be vacuous.
    EXPECT_GT(compared, 2500);
}

TEST(Worktime, SameAnswersFromManyThreads) {
    RandomCalendars make;
    std::vector<Calendar> calendars;
    std::vector<Instant> starts;
    for (int index = 0; index < 200; ++index) {
        calendars.push_back(make.calendar());
        starts.push_back(make.start());
    }
    // The single-threaded answers are the yardstick: an hour result and a day result joined per
    // calendar.
    std::vector<std::string> alone;
    for (std::size_t index = 0; index < calendars.size(); ++index) {
        alone.push_back(text_of(add_business_time(calendars[index], starts[index], 7.5, Unit::hour)) +
                        text_of(add_business_time(calendars[index], starts[index], 2, Unit::day)));
    }
    // Sized before the threads start, so the vectors they refer to never move. Each thread writes
    // only its own one, and the calendars and starts are only read.
    std::vector<std::vector<std::string>> together(4);
    std::vector<std::thread> threads;
    for (auto& answers : together) {
        threads.emplace_back([&] {
            for (std::size_t index = 0; index < calendars.size(); ++index) {
                answers.push_back(
                    text_of(add_business_time(calendars[index], starts[index], 7.5, Unit::hour)) +
                    text_of(add_business_time(calendars[index], starts[index], 2, Unit::day)));
            }
        });
    }
    // Joining comes before the comparison, so no answer is read while it is still being written.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answers : together) {
        EXPECT_EQ(answers, alone);
    }
}

}  // namespace
}  // namespace worktime
