#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "engine/timer.h"

// When an intermediate timer fires, read from its config as the editor writes it (and as older
// editors did), from a clock at 2025-01-31T10:00:00Z.
namespace engine {
namespace {

struct TimerCase {
    const char* config;
    const char* due;  // the instant, or "invalid" / "unsupported"
};

std::string due_of(const TimerCase& row, const char* now = "2025-01-31T10:00:00Z") {
    const auto due = timer_due(nlohmann::json::parse(row.config), *db::parse_time_text(now));
    if (const auto* problem = std::get_if<TimerProblem>(&due)) {
        if (problem->message.find("não existe no fuso") != std::string::npos) {
            return "missing";
        }
        return problem->message.find("não é um fuso") != std::string::npos ? "zone" : "invalid";
    }
    return db::time_text(std::get<db::Clock::time_point>(due));
}

TEST(EngineTimers, DueInstants) {
    const TimerCase cases[] = {
        {R"({"mode": "duration", "value": "PT2H"})", "2025-01-31T12:00:00Z"},
        {R"({"value": "P1D"})", "2025-02-01T10:00:00Z"},
        {R"({"value": "P2W"})", "2025-02-14T10:00:00Z"},
        // Months move the calendar; a day past the month's end is its last day.
        {R"({"value": "P1M"})", "2025-02-28T10:00:00Z"},
        {R"({"value": "P1Y2M3DT4H5M6S"})", "2026-04-03T14:05:06Z"},
        {R"({"timerMode": "duration", "duration": "PT30M"})", "2025-01-31T10:30:00Z"},
        {R"({"date": "2025-02-01"})", "2025-02-01T00:00:00Z"},
        {R"({"mode": "datetime", "value": "2025-02-01T08:30"})", "2025-02-01T08:30:00Z"},
        {R"({"mode": "datetime", "targetDate": "2025-02-01T08:30:15", "timezone": "UTC"})",
         "2025-02-01T08:30:15Z"},
        {R"({"value": "P"})", "invalid"},
        {R"({"value": "PT"})", "invalid"},
        {R"({"value": "1D"})", "invalid"},
        {R"({"value": "P1H"})", "invalid"},
        {R"({"value": "PT1D"})", "invalid"},
        {R"({"value": "P1DT"})", "invalid"},
        {R"({"value": "P-1D"})", "invalid"},
        {R"({"value": "P1D1M"})", "invalid"},
        {R"({"mode": "date", "value": "2025-02-30"})", "invalid"},
        {R"({"mode": "datetime", "value": "2025-02-01T24:00"})", "invalid"},
        // Decimal parts: half a month is 15.2184375 days after the whole months.
        {R"({"value": "P1.5D"})", "2025-02-01T22:00:00Z"},
        {R"({"value": "PT0,5H"})", "2025-01-31T10:30:00Z"},
        {R"({"value": "P1.5M"})", "2025-03-15T15:14:33Z"},
        {R"({"value": "P1.D"})", "invalid"},
        {R"({"value": "P.5D"})", "invalid"},
        {R"({"value": "P1000000Y"})", "invalid"},
        {R"({"mode": "date", "value": "2300-01-01"})", "invalid"},
        {R"({"mode": "date", "value": "2025-02-01T00:00"})", "invalid"},
        // Dates are the wall clock of the timer's zone.
        {R"({"mode": "date", "value": "2025-02-01", "timezone": "America/Sao_Paulo"})",
         "2025-02-01T03:00:00Z"},
        {R"({"mode": "datetime", "value": "2025-07-01T09:00", "timezone": " Europe/London "})",
         "2025-07-01T08:00:00Z"},
        {R"({"mode": "datetime", "value": "2026-03-08T02:30", "timezone": "America/New_York"})",
         "missing"},
        {R"({"mode": "date", "value": "2018-11-04", "timezone": "America/Sao_Paulo"})", "missing"},
        {R"({"mode": "datetime", "value": "2025-02-01T08:30", "timezone": "Z"})",
         "2025-02-01T08:30:00Z"},
        {R"({"mode": "date", "value": "2025-02-01", "timezone": "Mars/Olympus"})", "zone"},
        {R"({"value": "PT1H", "timezone": "../../etc/passwd"})", "zone"},
    };
    for (const TimerCase& row : cases) {
        EXPECT_EQ(due_of(row), row.due) << row.config;
    }
}

// Durations move the wall clock of the zone, times of day included: a day (or 24 hours) is the
// same clock time the next day, however long that day is.
TEST(EngineTimers, DurationsOnTheZonesWallClock) {
    const struct {
        TimerCase row;
        const char* now;
    } cases[] = {
        {{R"({"value": "P1D", "timezone": "America/New_York"})", "2026-03-08T14:00:00Z"},
         "2026-03-07T15:00:00Z"},
        {{R"({"value": "PT24H", "timezone": "America/New_York"})", "2026-03-08T14:00:00Z"},
         "2026-03-07T15:00:00Z"},
        // 01:30 + 1 h is 02:30, skipped that night: the timer fires past the gap, at 03:30 EDT.
        {{R"({"value": "PT1H", "timezone": "America/New_York"})", "2026-03-08T07:30:00Z"},
         "2026-03-08T06:30:00Z"},
        {{R"({"value": "PT2H", "timezone": "America/New_York"})", "2026-03-08T07:30:00Z"},
         "2026-03-08T06:30:00Z"},  // 03:30 EDT
        {{R"({"value": "P1D", "timezone": "UTC"})", "2026-03-08T15:00:00Z"},
         "2026-03-07T15:00:00Z"},
        // A day after 02:30 is 02:30 of the day the clock skips 02:00-03:00: 03:30 EDT. A typed
        // 02:30 of that day has no instant (see above); a reached one is not refused.
        {{R"({"value": "P1D", "timezone": "America/New_York"})", "2026-03-08T07:30:00Z"},
         "2026-03-07T07:30:00Z"},
        // Months on the zone's calendar: at 01:00Z on 1 March it is still 28 February in São
        // Paulo, so a month later is 28 March there.
        {{R"({"value": "P1M", "timezone": "America/Sao_Paulo"})", "2025-03-29T01:00:00Z"},
         "2025-03-01T01:00:00Z"},
        {{R"({"value": "P1M"})", "2025-04-01T01:00:00Z"}, "2025-03-01T01:00:00Z"},
    };
    for (const auto& [row, now] : cases) {
        EXPECT_EQ(due_of(row, now), row.due) << row.config << " at " << now;
    }
}

}  // namespace
}  // namespace engine
