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
// A wall clock inside a daylight-saving gap of the zone, an unknown zone and a value that does not
// read are TimerProblems.
std::variant<db::Clock::time_point, TimerProblem> timer_due(const nlohmann::json& config,
                                                            db::Clock::time_point now);

}  // namespace engine
