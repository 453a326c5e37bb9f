#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/clock.h"

namespace requests::tasks {

// Whether a task in that status is over: completed, done, finished, cancelled, canceled or
// failed, in any case.
bool is_closed_status(std::string_view status);

enum class DeadlineClock { running, paused };

// "closed" for a closed task; else, by its due date, "overdue" once past it, "near" within 24
// hours of it, "on_time" before that; null for an open task without a (readable) due date. A
// deadline paused for an opinion is "on_time": its clock stands still, so it is neither near
// nor past while it waits.
nlohmann::json deadline_status(const std::optional<std::string>& due_at, std::string_view status,
                               db::Clock::time_point now,
                               DeadlineClock clock = DeadlineClock::running);

}  // namespace requests::tasks
