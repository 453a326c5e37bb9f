/*
 * Works out when a task is due from its step's deadline settings, and moves that time when the
 * task is paused and resumed. compute_deadline picks one of three ways (a value in the request's
 * data, a fixed date, or a duration) and returns the due time with a record of how it was counted.
 * The record keeps the zone, the calendar and its revision, so that resume_deadline can later
 * count by the same hours. Input that cannot be read gives no due time instead of an exception,
 * and each kind of deadline decides what follows.
 */
#include "engine/deadline.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "engine/flow.h"
#include "engine/step_config.h"
#include "logic/text.h"

namespace engine {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Changes ASCII letters alone, whatever the locale, so the bytes of accented UTF-8 letters pass
// through untouched.
std::string lower(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Reads exactly length characters as a number. The bounds are checked before any pointer is
// formed, and from_chars must stop at the very end, so "1a" read as two digits fails. It accepts a
// minus sign, hence the test for values below zero.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t length) {
    if (at + length > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    const char* begin = text.data() + at;
    const auto [stop, error] = std::from_chars(begin, begin + length, value);
    if (error != std::errc{} || stop != begin + length || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Reads YYYY-MM-DD from the first ten characters and ignores what follows, so callers that want a
// date alone check the length themselves. The size test stands before the text[4] and text[7]
// tests, which rely on it.
std::optional<sys_days> read_day(std::string_view text) {
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (!year || !month || !day || text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{*year},
                              std::chrono::month{static_cast<unsigned>(*month)},
                              std::chrono::day{static_cast<unsigned>(*day)}};
    // Refuses days the calendar lacks, such as 2025-02-30.
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date};
}

// "HH:MM" and optional ":SS" at the start of the text; the length read goes to `used`.
std::optional<seconds> read_clock(std::string_view text, std::size_t& used) {
    const auto hour = digits(text, 0, 2);
    const auto minute = digits(text, 3, 2);
    if (!hour || !minute || text.size() < 5 || text[2] != ':' || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    // Without readable room for seconds the count stays at 5, and the caller decides about the
    // rest: "09:30:15" gives 34215 seconds with 8 used, while "09:30:5" gives 34200 with 5 used,
    // leaving ":5" over.
    used = 5;
    int second = 0;
    if (text.size() >= 8 && text[5] == ':') {
        const auto read = digits(text, 6, 2);
        if (!read || *read > 59) {
            return std::nullopt;
        }
        second = *read;
        used = 8;
    }
    return hours{*hour} + minutes{*minute} + seconds{second};
}

// A number, or a text holding one (a decimal comma read as a point).
std::optional<double> number_of(const json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string text = value.get<std::string>();
    while (!text.empty() && text.front() == ' ') {
        text.erase(text.begin());
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    // Replaces the first comma only, so "2,5" reads as 2.5, while "1.234,5" becomes "1.234.5", is
    // not consumed to its end and gives none.
    if (const auto comma = text.find(','); comma != std::string::npos) {
        text[comma] = '.';
    }
    double number = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || stop != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}


// Returns a shared null for a missing key or a value that is not an object, so lookups can be
// nested without checks; a missing key and an explicit null look the same to callers. A found
// member is a reference into the object and lasts no longer than it does.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

std::string in_quotes(const std::string& text) {
    return "“" + text + "”";
}

// Which way the amount is counted, and in which working time.
struct Count {
    // Its zone matters even when business is false: calendar time is added in it, and dates from
    // the data are read in it.
    worktime::Calendar calendar;
    bool business = false;
};

// An empty unit counts as days, so "1,5" with no unit is one and a half days. An unknown unit, or
// an amount that is not a number above zero, gives none; isfinite is needed because from_chars
// also accepts texts such as "inf".
std::optional<db::Clock::time_point> after(const Count& count, db::Clock::time_point start,
                                           const json& amount, const std::string& unit) {
    const std::optional<double> value = number_of(amount);
    const std::optional<worktime::Unit> read = worktime::unit_of(unit.empty() ? "day" : unit);
    if (!value || !read || !std::isfinite(*value) || *value <= 0) {
        return std::nullopt;
    }
    return count.business ? worktime::add_business_time(count.calendar, start, *value, *read)
                          : worktime::add_calendar_time(count.calendar.zone, start, *value, *read);
}

// The count of a fixed duration in business time: the step's calendar or the default one, else
// 24×7 in the organisation's zone with the fallback noted on the record.
Count business_count(Store& store, const json& deadline, const DeadlineSubject& subject,
                     TaskDeadline& record) {
    const std::string calendar_id = trimmed_text(deadline, "calendarId");
    const std::optional<CalendarSnapshot> snapshot =
        store.current_calendar(subject.organization_id, calendar_id);
    record.business_time = true;
    // The calendar must be active, have some working time left after calendar_of has dropped bad
    // periods, and name a known zone. Its id and revision go on the record so that
    // counted_calendar can load the same revision later, even if the calendar has been edited
    // since.
    if (snapshot && snapshot->active) {
        worktime::Calendar calendar = calendar_of(*snapshot);
        if (worktime::has_working_time(calendar) && worktime::is_zone(calendar.zone)) {
            record.calendar_id = snapshot->id;
            record.calendar_revision = snapshot->revision;
            record.timezone = calendar.zone;
            return Count{std::move(calendar), true};
        }
    }
    const std::string zone = store.organization_timezone(subject.organization_id);
    // calendar_id stays unset on this path; counted_calendar sees the flag and rebuilds the
    // round-the-clock calendar from the recorded zone.
    record.fallback = true;
    record.timezone = zone;
    std::string why;
    if (!snapshot && calendar_id.empty()) {
        why = "A organização não tem agenda de trabalho padrão";
    } else if (!snapshot) {
        why = "A agenda de trabalho " + in_quotes(calendar_id) + " não existe";
    } else if (!snapshot->active) {
        why = "A agenda de trabalho " + in_quotes(snapshot->id) + " está inativa";
    } else {
        why = "A agenda de trabalho " + in_quotes(snapshot->id) + " não tem horário de trabalho";
    }
    record.issue = DeadlineIssue{std::string{k_fallback_issue},
                                 why + "; o prazo de " + in_quotes(subject.element_label) +
                                     " foi contado em horas corridas (24×7) no fuso " + zone + ".",
                                 false};
    // Still marked as business time, so the amount goes through add_business_time, on a calendar
    // in which each hour counts.
    return Count{worktime::around_the_clock(zone), true};
}

// A wall clock in the zone, or an instant with its offset.
std::optional<db::Clock::time_point> instant_in(const std::string& zone, const std::string& text) {
    // Tried first because parse_instant would take a text without an offset as UTC instead of a
    // time in the zone.
    if (worktime::read_wall_clock(text)) {
        return worktime::instant_of_wall_clock(zone, text);
    }
    return parse_instant(text);
}

// Reads the due time from the field of the request's data that the settings name. None means that
// the value is missing or unusable, and compute_deadline then applies the onMissing rule.
std::optional<db::Clock::time_point> dynamic_due(const json& dynamic, const json& data,
                                                 const Count& count,
                                                 db::Clock::time_point start) {
    const std::string source = lower(trimmed_text(dynamic, "source"));
    if (source == "rule" || source == "rule_result" || source == "ruleresult") {
        return std::nullopt;  // a rule step's result: not read yet
    }
    const std::string& zone = count.calendar.zone;
    const std::string field = trimmed_text(dynamic, "fieldId");
    const json& value = member(data, field.c_str());
    if (field.empty() || value.is_null()) {
        return std::nullopt;
    }
    std::string format = lower(trimmed_text(dynamic, "format"));
    const std::string time_field = trimmed_text(dynamic, "timeFieldId");
    if (format.empty()) {
        // Without a stated format the value decides: 10 or "10" is a duration, while "2025-03-10"
        // is not a number and so is a date, or a datetime when a time field is named.
        format = number_of(value) ? "duration" : time_field.empty() ? "date" : "datetime";
    }
    if (format == "duration") {
        const std::string unit = trimmed_text(dynamic, "unit");
        // A duration from the data must name its unit; the check comes before after(), which would
        // take an empty one as days.
        return unit.empty() ? std::nullopt : after(count, start, value, unit);
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text{logic::text::trim_blanks(value.get_ref<const std::string&>())};
    if (format == "datetime" && !time_field.empty()) {
        const json& time = member(data, time_field.c_str());
        // The date must be a bare one of ten characters and the clock must be read to its end,
        // since the two are joined: "2025-03-10" and "09:30" give "2025-03-10T09:30", a wall clock
        // in the zone.
        if (!time.is_string() || text.size() != 10 || !read_day(text)) {
            return std::nullopt;
        }
        std::size_t used = 0;
        const std::string clock{logic::text::trim_blanks(time.get_ref<const std::string&>())};
        if (!read_clock(clock, used) || used != clock.size()) {
            return std::nullopt;
        }
        return worktime::instant_of_wall_clock(zone, text + "T" + clock);
    }
    // From here the length of the text decides, not the format: ten characters are a day, anything
    // else must carry its own time.
    if (text.size() == 10) {
        // A date alone is due at the end of that day in the zone.
        return read_day(text) ? worktime::instant_of_wall_clock(zone, text + "T23:59:59")
                              : std::nullopt;
    }
    return instant_in(zone, text);
}

// An absent or unrecognized setting means use_previous.
std::string on_missing(const json& dynamic) {
    const std::string text = lower(trimmed_text(dynamic, "onMissing"));
    return text == "no_deadline" || text == "fail_task" ? text : "use_previous";
}

// Finds the task's step in the flow version its request runs on; null when the request or its flow
// cannot be loaded. The caller owns both optionals and must keep them while it uses the returned
// pointer, which comes from the flow stored there.
const FlowElement* step_of(Store& store, const Task& task, std::optional<json>& flow_document,
                           std::optional<Flow>& flow) {
    const std::optional<Request> request = store.load_request(task.request_id);
    flow_document = request ? store.load_flow(request->version_id) : std::nullopt;
    if (!flow_document) {
        return nullptr;
    }
    flow.emplace(*flow_document);
    return flow->element(task.element_id);
}

TimelineEvent deadline_event(const Task& task, const std::string& type,
                             const std::optional<std::string>& actor_id, json payload,
                             const std::string& at, const IdSource& ids) {
    return TimelineEvent{ids("evt"), task.request_id, 0,        type, task.element_id,
                         task.id,    actor_id,        std::move(payload), at};
}

}  // namespace

worktime::Calendar calendar_of(const CalendarSnapshot& snapshot) {
    worktime::Calendar calendar;
    calendar.zone = snapshot.timezone;
    for (const CalendarWorkday& day : snapshot.workdays) {
        // Weekdays run from 1 to 7; entries outside that range are dropped.
        if (day.weekday < 1 || day.weekday > 7) {
            continue;
        }
        for (const CalendarPeriod& period : day.periods) {
            // Minutes count from midnight and the end may be 1440, the end of the day. A period of
            // 540 to 1080 (09:00 to 18:00) is kept; one of 1320 to 360 is dropped, so work across
            // midnight has to be given as two periods.
            if (period.start_minute >= 0 && period.end_minute > period.start_minute &&
                period.end_minute <= 24 * 60) {
                calendar.periods(day.weekday)
                    .push_back(worktime::Period{period.start_minute, period.end_minute});
            }
        }
    }
    for (const CalendarHoliday& holiday : snapshot.holidays) {
        worktime::add_holiday(calendar, holiday.date, holiday.recurring);
    }
    return calendar;
}

// Reads a date, a separator, a clock, an optional fraction and an optional offset, in that order,
// and refuses anything left over. The shortest text has 16 characters, as in "2025-03-10T14:00".
std::optional<db::Clock::time_point> parse_instant(std::string_view text) {
    const std::optional<sys_days> day = read_day(text);
    if (!day || text.size() < 16 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
        return std::nullopt;
    }
    std::size_t used = 0;
    const std::optional<seconds> clock = read_clock(text.substr(11), used);
    if (!clock) {
        return std::nullopt;
    }
    std::size_t at = 11 + used;
    // The fraction must have at least one digit and is then skipped, so the result is in whole
    // seconds.
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
    }
    seconds offset{0};
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        // UTC
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto hour = digits(zone, 1, 2);
        const auto minute = digits(zone, 4, 2);
        if (!hour || !minute || *hour > 23 || *minute > 59) {
            return std::nullopt;
        }
        offset = hours{*hour} + minutes{*minute};
        offset = zone[0] == '+' ? offset : -offset;
    } else if (!zone.empty()) {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 14:00 at -03:00 becomes 17:00. Without an offset the
    // clock is taken as UTC already.
    return db::Clock::time_point{*day} + *clock - offset;
}

// Settings that are not an object give an empty result, a task without a deadline. Otherwise the
// way of counting is chosen first, because it fills the record's zone, and then the type decides
// how the due time is found.
DeadlineResult compute_deadline(Store& store, const json& deadline, const json& data,
                                const DeadlineSubject& subject) {
    DeadlineResult result;
    if (!deadline.is_object()) {
        return result;
    }
    TaskDeadline& record = result.record;
    record.computed_at = db::time_text(subject.computed_at);
    const std::string type = lower(trimmed_text(deadline, "type"));
    const json& duration = member(deadline, "duration");
    // Business time applies to durations alone, and needs a JSON true; the text "true" does not
    // count.
    const bool business = type != "dynamic" && type != "fixed_date" && type != "date" &&
                          type != "datetime" && member(duration, "businessTime") == json(true);
    Count count;
    if (business) {
        count = business_count(store, deadline, subject, record);
    } else {
        record.timezone = store.organization_timezone(subject.organization_id);
        count.calendar = worktime::around_the_clock(record.timezone);
    }

    if (type == "dynamic") {
        record.origin = "dynamic";
        const json& dynamic = member(deadline, "dynamic");
        // A zone in the dynamic settings replaces the organization's, both on the record and in
        // the count. If it is not a known zone, nothing is read and the onMissing rule below takes
        // over.
        std::string zone = trimmed_text(dynamic, "timezone");
        if (!zone.empty()) {
            record.timezone = zone;
            count.calendar.zone = std::move(zone);
        }
        if (worktime::is_zone(count.calendar.zone)) {
            result.due = dynamic_due(dynamic, data, count, subject.start);
        }
        if (!result.due) {
            const std::string missing = on_missing(dynamic);
            // use_previous takes the last due time of the same step in the same request, and ends
            // with none when there is none or it cannot be read. fail_task leaves the task without
            // a due time and records an issue; no_deadline leaves it without either.
            if (missing == "use_previous") {
                const std::optional<std::string> previous =
                    store.last_due_at(subject.request_id, subject.element_id);
                result.due = previous ? db::parse_time_text(*previous) : std::nullopt;
            } else if (missing == "fail_task") {
                record.issue = DeadlineIssue{
                    std::string{k_missing_value_issue},
                    "O prazo de " + in_quotes(subject.element_label) +
                        " não pôde ser lido dos dados da solicitação; a tarefa ficou sem "
                        "vencimento.",
                    true};
            }
        }
        return result;
    }
    if (type == "fixed_date" || type == "date" || type == "datetime") {
        record.origin = "fixed_date";
        result.due = parse_instant(trimmed_text(deadline, "dueAt"));
        return result;
    }
    // Any type not handled above, an empty one included, is treated as a duration.
    record.origin = "fixed_duration";
    if (duration.is_object()) {
        result.due = after(count, subject.start, member(duration, "value"),
                           trimmed_text(duration, "unit"));
    }
    return result;
}

// Rebuilds the calendar a deadline was counted with, from the revision on its record and not the
// current one. Calendar time, a fallback, or a revision that cannot be loaded gives
// round-the-clock time in the recorded zone, or UTC when none was recorded.
worktime::Calendar counted_calendar(Store& store, const std::string& organization_id,
                                    const TaskDeadline& record) {
    if (record.business_time && !record.fallback && !record.calendar_id.empty()) {
        if (const std::optional<CalendarSnapshot> snapshot =
                store.calendar_at(organization_id, record.calendar_id, record.calendar_revision)) {
            return calendar_of(*snapshot);
        }
    }
    return worktime::around_the_clock(record.timezone.empty() ? "UTC" : record.timezone);
}

db::Clock::time_point moved_due(Store& store, const std::string& organization_id,
                                const TaskDeadline& record, db::Clock::time_point due,
                                std::int64_t seconds) {
    // Zero or less leaves the due time alone, so this function does not bring a deadline forward.
    if (seconds <= 0) {
        return due;
    }
    if (record.business_time) {
        const worktime::Calendar calendar = counted_calendar(store, organization_id, record);
        // Dividing by 60.0 keeps part minutes: 90 seconds are 1.5 minutes. If the calendar cannot
        // take the amount, it is added below as plain elapsed time.
        if (const auto moved = worktime::add_business_time(
                calendar, due, static_cast<double>(seconds) / 60.0, worktime::Unit::minute)) {
            return *moved;
        }
    }
    return due + std::chrono::seconds{seconds};
}

bool pause_deadline(Store& store, const std::string& task_id, db::Clock::time_point now,
                    const std::optional<std::string>& actor_id, const IdSource& ids) {
    std::optional<Task> task = store.load_task(task_id);
    // Only a pending task with a due time can be paused, and not twice: a second pause would
    // overwrite the start of the first and lose the time already waited.
    if (!task || task->status != TaskStatus::pending || !task->due_at ||
        task->deadline.paused_at) {
        return false;
    }
    std::optional<json> document;
    std::optional<Flow> flow;
    const FlowElement* element = step_of(store, *task, document, flow);
    if (element == nullptr ||
        member(member(element->config, "deadline"), "pauseDuringOpinion") != json(true)) {
        return false;
    }
    const std::string now_text = db::time_text(now);
    // The due time stays as it is during the pause; resume_deadline moves it once the length is
    // known.
    task->deadline.paused_at = now_text;
    task->updated_at = now_text;
    store.update_task_deadline(*task);
    store.append_event(deadline_event(*task, "deadline.paused", actor_id,
                                      json{{"taskId", task->id}, {"dueAt", *task->due_at}},
                                      now_text, ids));
    return true;
}

// Ends a pause and pushes the due time back by its length. The step's settings and the task's
// status are not consulted again, so a pause once begun can be ended whatever has become of them.
bool resume_deadline(Store& store, const std::string& task_id, db::Clock::time_point now,
                     const std::optional<std::string>& actor_id, const IdSource& ids) {
    std::optional<Task> task = store.load_task(task_id);
    if (!task || !task->deadline.paused_at) {
        return false;
    }
    const std::optional<db::Clock::time_point> since = db::parse_time_text(*task->deadline.paused_at);
    const std::optional<db::Clock::time_point> due =
        task->due_at ? db::parse_time_text(*task->due_at) : std::nullopt;
    const std::string now_text = db::time_text(now);
    // The old due time goes into the payload before it is moved; the new one is added after.
    json payload{{"taskId", task->id}, {"previousDueAt", task->due_at ? json(*task->due_at) : json()}};
    std::int64_t paused = 0;
    // If either time is missing or unreadable, or now is not after the start, nothing is added,
    // but the pause still ends below.
    if (since && due && now > *since) {
        // The pause is measured in the same time the deadline is counted in. With working hours of
        // 09:00 to 18:00, a pause from 17:00 to 09:00 the next working day is 3600 working
        // seconds, so a task due at 17:30 becomes due at 09:30 and keeps its half hour; in
        // calendar time the same pause is 57600 seconds.
        paused = task->deadline.business_time
                     ? worktime::working_seconds_between(
                           counted_calendar(store, task->organization_id, task->deadline), *since,
                           now)
                     : std::chrono::duration_cast<std::chrono::seconds>(now - *since).count();
        task->due_at = db::time_text(
            moved_due(store, task->organization_id, task->deadline, *due, paused));
    }
    // Cleared so that a second resume returns false instead of adding the pause again. The total
    // runs over all the task's pauses, in working seconds for business time.
    task->deadline.paused_at.reset();
    task->deadline.paused_seconds += paused;
    task->updated_at = now_text;
    store.update_task_deadline(*task);
    payload["dueAt"] = task->due_at ? json(*task->due_at) : json();
    payload["pausedSeconds"] = paused;
    store.append_event(
        deadline_event(*task, "deadline.resumed", actor_id, std::move(payload), now_text, ids));
    return true;
}

}  // namespace engine
