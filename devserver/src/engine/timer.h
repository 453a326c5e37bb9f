#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "db/clock.h"

// When an intermediate timer event fires, from its config.
namespace engine {

// Why a timer has no instant: its value does not read, or it needs what the server cannot do
// yet. The text is the failure message people read.
struct TimerProblem {
    std::string message;
};

// `duration` (an ISO 8601 duration such as "P1DT2H" or "P1.5D", added to now's wall clock in the
// timer's zone, years and months on the calendar) and `date` / `datetime`, a wall clock of the
// timer's zone ("timezone", UTC when absent). The legacy keys are read as the editor reads them.
// A date or date and time inside a daylight-saving gap of the zone, an unknown zone and a value
// that does not read are TimerProblems; a duration that reaches a time inside a gap fires past
// it (01:30 + 1 h on the night the clock skips from 02:00 to 03:00 fires at 03:30).
std::variant<db::Clock::time_point, TimerProblem> timer_due(const nlohmann::json& config,
                                                            db::Clock::time_point now);

}  // namespace engine
