#include "engine/deadline.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "engine/step_config.h"

namespace engine {
namespace {

using nlohmann::json;
using namespace std::chrono;

std::string lower(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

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

// Seconds in one unit; none for a unit that is not one of the four.
std::optional<double> unit_seconds(const std::string& unit) {
    const std::string text = lower(unit);
    if (text == "minute" || text == "minutes" || text == "min" || text == "m") {
        return 60.0;
    }
    if (text == "hour" || text == "hours" || text == "hr" || text == "h") {
        return 3600.0;
    }
    if (text == "day" || text == "days" || text == "d") {
        return 86400.0;
    }
    if (text == "week" || text == "weeks" || text == "w") {
        return 7 * 86400.0;
    }
    return std::nullopt;
}

// In UTC a day on the wall clock always lasts 86 400 seconds, so days and weeks need no more
// than the hours do until working-time calendars and time zones come in.
std::optional<db::Clock::time_point> after(db::Clock::time_point now, const json& amount,
                                           const std::string& unit) {
    const std::optional<double> value = number_of(amount);
    const std::optional<double> length = unit_seconds(unit.empty() ? "day" : unit);
    if (!value || !length || !std::isfinite(*value) || *value <= 0) {
        return std::nullopt;
    }
    const double total = *value * *length;
    if (total > 1e11) {  // past any date a task could mean
        return std::nullopt;
    }
    return now + seconds{static_cast<std::int64_t>(std::llround(total))};
}

const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

std::optional<db::Clock::time_point> dynamic_due(const json& dynamic, const json& data,
                                                 db::Clock::time_point now) {
    const std::string zone = trimmed_text(dynamic, "timezone");
    const std::string source = lower(trimmed_text(dynamic, "source"));
    if (source == "rule" || source == "rule_result" || source == "ruleresult") {
        return std::nullopt;  // a rule step's result: not read yet
    }
    if (!zone.empty() && zone != "UTC") {
        return std::nullopt;  // no time zone database on this server yet
    }
    const std::string field = trimmed_text(dynamic, "fieldId");
    const json& value = member(data, field.c_str());
    if (field.empty() || value.is_null()) {
        return std::nullopt;
    }
    std::string format = lower(trimmed_text(dynamic, "format"));
    const std::string time_field = trimmed_text(dynamic, "timeFieldId");
    if (format.empty()) {
        format = number_of(value) ? "duration" : time_field.empty() ? "date" : "datetime";
    }
    if (format == "duration") {
        const std::string unit = trimmed_text(dynamic, "unit");
        return unit.empty() ? std::nullopt : after(now, value, unit);
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text = value.get<std::string>();
    if (format == "datetime" && !time_field.empty()) {
        const json& time = member(data, time_field.c_str());
        const std::optional<sys_days> day = read_day(text);
        std::size_t used = 0;
        const std::optional<seconds> clock =
            time.is_string() ? read_clock(time.get_ref<const std::string&>(), used) : std::nullopt;
        if (!day || !clock || text.size() != 10) {
            return std::nullopt;
        }
        return db::Clock::time_point{*day} + *clock;
    }
    if (text.size() == 10) {
        // A date alone is due at the end of that day.
        const std::optional<sys_days> day = read_day(text);
        return day ? std::optional{db::Clock::time_point{*day + days{1}} - seconds{1}}
                   : std::nullopt;
    }
    return parse_instant(text);
}

}  // namespace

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
    return db::Clock::time_point{*day} + *clock - offset;
}

bool marks_task_without_due_date(const json& deadline) {
    return lower(trimmed_text(deadline, "type")) == "dynamic" &&
           trimmed_text(member(deadline, "dynamic"), "onMissing") == "fail_task";
}

std::optional<db::Clock::time_point> task_due_at(const json& deadline, const json& data,
                                                 db::Clock::time_point now) {
    if (!deadline.is_object()) {
        return std::nullopt;
    }
    const std::string type = lower(trimmed_text(deadline, "type"));
    if (type == "dynamic") {
        return dynamic_due(member(deadline, "dynamic"), data, now);
    }
    if (type == "fixed_date" || type == "date" || type == "datetime") {
        return parse_instant(trimmed_text(deadline, "dueAt"));
    }
    const json& duration = member(deadline, "duration");
    if (!duration.is_object()) {
        return std::nullopt;
    }
    return after(now, member(duration, "value"), trimmed_text(duration, "unit"));
}

}  // namespace engine
