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

// `duration` (an ISO 8601 duration such as "P1DT2H", counted from now, years and months on the
// calendar) and `date` / `datetime` in UTC. The legacy keys are read as the editor reads them.
// Dates in other time zones are a TimerProblem until the server has a time zone database.
std::variant<db::Clock::time_point, TimerProblem> timer_due(const nlohmann::json& config,
                                                            db::Clock::time_point now);

}  // namespace engine
