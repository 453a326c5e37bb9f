#pragma once

#include <chrono>
#include <cstddef>

#include "db/clock.h"
#include "db/database.h"

namespace requests::notifications {

// How long before its due date a task counts as near.
inline constexpr std::chrono::hours k_near_window{24};

// Appends `deadline.approaching` to the request's timeline of each pending task due within the
// near window, and `deadline.overdue` once past its due date: once per task, kind and due date
// (a changed due date signals again). A task first seen past its due date only gets the overdue
// one. Writes in transactions of at most `chunk` tasks; returns how many events it appended.
std::size_t signal_deadlines(db::Database& database, db::Clock::time_point now,
                             std::size_t chunk = 1000);

}  // namespace requests::notifications
