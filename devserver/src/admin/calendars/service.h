#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/calendars/repository.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"

// Business calendars of an organisation: working periods per weekday, holidays and time zone.
// Each change of what counts as working time writes a new revision, so that a task keeps
// counting with the calendar it was created under.
namespace admin::calendars {

inline constexpr std::string_view k_default_timezone = "America/Sao_Paulo";

// Where zone names are looked up.
inline const std::filesystem::path k_zoneinfo_dir = "/usr/share/zoneinfo";

// Whether the name is an IANA zone: letters, digits, "_", "+" and "-" in one to three segments
// joined by "/", and only then a compiled zone file of that name under the zone folder.
bool is_time_zone(std::string_view name, const std::filesystem::path& zoneinfo = k_zoneinfo_dir);

// A calendar as the page sends it; absent members keep what the calendar has (on creation: the
// default zone, no workdays, active).
struct CalendarInput {
    std::string name;
    std::optional<std::string> timezone;
    std::optional<std::vector<Workday>> workdays;
    std::optional<bool> active;
};

// { name, timezone?, workdays?, active? } checked; 400 with the message of every bad field,
// keyed by its path ("workdays[0].periods[1].end"). Workdays come out sorted by weekday and
// their periods by start.
CalendarInput read_calendar(const nlohmann::json& body);
// { holidays: [ { date, name, recurring? } ] } checked the same way ("holidays[2].date"). A
// recurring holiday on 29 February is refused: it would fall on no day in three years of four.
std::vector<Holiday> read_holidays(const nlohmann::json& body);

// 404 unless the calendar belongs to the organisation.
CalendarRow require_calendar(db::Connection& connection, std::string_view organization_id,
                             std::string_view calendar_id);

std::vector<CalendarRow> list_calendars(db::Connection& connection, const CalendarFilters& filters,
                                        const http::PageWindow& window);
std::int64_t count_calendars(db::Connection& connection, const CalendarFilters& filters);

// The calendar as it was at that revision; none when the organisation has no such calendar or
// the calendar no such revision.
std::optional<CalendarRevision> calendar_revision(db::Connection& connection,
                                                  std::string_view organization_id,
                                                  std::string_view calendar_id,
                                                  std::int64_t revision);

// A new calendar with its first revision. is_default makes it the organisation's default.
CalendarRow create_calendar(db::Connection& connection, std::string_view organization_id,
                            const CalendarInput& input, const std::string& now,
                            bool is_default = false, std::string id = {});
// Replaces the holidays of a calendar found in the organisation, writing a revision when the
// list changed. Holidays without an id get a new one (read_holidays gives none, so callers never
// choose them; the seed does).
CalendarRow save_holidays(db::Connection& connection, const CalendarRow& calendar,
                          const std::vector<Holiday>& holidays, const std::string& now);

class CalendarService {
  public:
    CalendarService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    std::vector<CalendarOption> options(std::string_view organization_id) const;
    CalendarRow create(std::string_view organization_id, const CalendarInput& input) const;
    // 404 when the organisation has no such calendar; 409 calendar_in_use when the default one
    // would be inactivated. A new revision when the zone or the workdays change.
    CalendarRow update(std::string_view organization_id, std::string_view calendar_id,
                       const CalendarInput& input) const;
    // The whole list in one transaction: nothing changes when any part is refused. The calendar
    // and the list as saved.
    std::pair<CalendarRow, std::vector<Holiday>> replace_holidays(
        std::string_view organization_id, std::string_view calendar_id,
        const std::vector<Holiday>& holidays) const;

  private:
    std::string now() const { return db::time_text((*m_clock)()); }

    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace admin::calendars
