#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "engine/ports.h"
#include "worktime/worktime.h"

// When a task is due, from its step's deadline config (config.deadline of a human task).
//
// Calendar time counts minutes and hours as elapsed time and days and weeks on the wall clock of
// the organisation's zone. Business time (duration.businessTime) counts the working time of the
// step's calendar, or of the organisation's default one when the step names none, at its current
// revision; when that calendar is unknown, inactive or has no working time, or the organisation
// has no calendar, it counts 24×7 in the organisation's zone and the task records the fallback
// with a non-blocking issue.
namespace engine {

inline constexpr std::string_view k_fallback_issue = "deadline_calendar_fallback";
inline constexpr std::string_view k_missing_value_issue = "deadline_value_missing";

// What a task's deadline comes to and how it was counted. record.origin is empty when the
// config is no deadline at all.
struct DeadlineResult {
    std::optional<db::Clock::time_point> due;
    TaskDeadline record;
};

// Where a deadline is counted for: the task's request and step, from when.
struct DeadlineSubject {
    std::string organization_id;
    std::string request_id;
    std::string element_id;
    std::string element_label;           // for the texts of issues
    db::Clock::time_point start;         // the task's creation
    db::Clock::time_point computed_at;   // now
};

// The due date of a task created at subject.start. A dynamic value that gives no instant
// follows onMissing: no_deadline leaves none; fail_task leaves none with a blocking issue;
// use_previous (and anything else) takes the latest due date of a task of the same step in the
// request, else none. A fixed date in the past is kept: the task starts overdue.
DeadlineResult compute_deadline(Store& store, const nlohmann::json& deadline,
                                const nlohmann::json& data, const DeadlineSubject& subject);

// The working time a task's record counts with: the calendar at the revision it names, else
// (calendar time, the fallback, a revision gone) 24×7 in the record's zone.
worktime::Calendar counted_calendar(Store& store, const std::string& organization_id,
                                    const TaskDeadline& record);

// The due date moved on by `seconds` of the time the record counts: working time in business
// time, elapsed time otherwise. The due date itself when seconds is not positive.
db::Clock::time_point moved_due(Store& store, const std::string& organization_id,
                                const TaskDeadline& record, db::Clock::time_point due,
                                std::int64_t seconds);

// The working calendar of a snapshot.
worktime::Calendar calendar_of(const CalendarSnapshot& snapshot);

// Stops the clock of an open task whose step pauses its deadline during opinions
// (pauseDuringOpinion) and that has a due date running: records since when and appends
// deadline.paused. False when nothing changed.
bool pause_deadline(Store& store, const std::string& task_id, db::Clock::time_point now,
                    const std::optional<std::string>& actor_id, const IdSource& ids);
// Starts the clock of a paused task again: the due date moves on by the time the pause lasted
// (working time in business time) and deadline.resumed is appended. False when it was not paused.
bool resume_deadline(Store& store, const std::string& task_id, db::Clock::time_point now,
                     const std::optional<std::string>& actor_id, const IdSource& ids);

// An ISO 8601 instant: "YYYY-MM-DDTHH:MM", optional ":SS" and fraction, then "Z", "±HH:MM" or
// nothing (UTC). None for anything else or a date that does not exist.
std::optional<db::Clock::time_point> parse_instant(std::string_view text);

}  // namespace engine
