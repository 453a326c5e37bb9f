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

std::string due_of(const TimerCase& row) {
    const auto due =
        timer_due(nlohmann::json::parse(row.config), *db::parse_time_text("2025-01-31T10:00:00Z"));
    if (const auto* problem = std::get_if<TimerProblem>(&due)) {
        return problem->message.find("não são suportados") != std::string::npos ? "unsupported"
                                                                                : "invalid";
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
        {R"({"mode": "date", "value": "2025-02-01", "timezone": "America/Sao_Paulo"})",
         "unsupported"},
    };
    for (const TimerCase& row : cases) {
        EXPECT_EQ(due_of(row), row.due) << row.config;
    }
}

}  // namespace
}  // namespace engine
