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

// "closed" for a closed task; else, by its due date, "overdue" once past it, "near" within 24
// hours of it, "on_time" before that; null for an open task without a (readable) due date.
nlohmann::json deadline_status(const std::optional<std::string>& due_at, std::string_view status,
                               db::Clock::time_point now);

}  // namespace requests::tasks
