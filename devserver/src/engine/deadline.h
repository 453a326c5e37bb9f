#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/clock.h"

// When a task created now is due, from its step's deadline config (config.deadline of a human
// task), counted in calendar time: minutes and hours as elapsed time, days and weeks on the UTC
// wall clock. Working-time calendars are not applied yet: a duration in business time is counted
// in calendar time too.
namespace engine {

// None when the step has no deadline, or its config or the value it reads gives no instant.
std::optional<db::Clock::time_point> task_due_at(const nlohmann::json& deadline,
                                                 const nlohmann::json& data,
                                                 db::Clock::time_point now);

// Whether the deadline is dynamic and asks, when its value gives no instant, for the task to be
// marked for a monitor (onMissing fail_task) rather than left without a due date.
bool marks_task_without_due_date(const nlohmann::json& deadline);

// An ISO 8601 instant: "YYYY-MM-DDTHH:MM", optional ":SS" and fraction, then "Z", "±HH:MM" or
// nothing (UTC). None for anything else or a date that does not exist.
std::optional<db::Clock::time_point> parse_instant(std::string_view text);

}  // namespace engine
