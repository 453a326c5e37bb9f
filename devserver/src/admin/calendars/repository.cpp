/*
 * Reads and writes calendars, their holidays and their numbered revisions in SQLite. The weekly
 * schedule is one JSON text in the calendar row, converted by workdays_text and workdays_of, while
 * current holidays are rows of their own, kept in order by a position. A revision instead holds
 * time zone, workdays and holidays together as a copy. Calendar reads, updates and revision
 * lookups are limited to an organisation, but the holiday methods take only a calendar id, so
 * callers must establish the organisation first. No method opens a transaction.
 */
#include "admin/calendars/repository.h"

#include <nlohmann/json.hpp>

namespace admin::calendars {
namespace {

using nlohmann::json;

// Ends with a space so that a WHERE clause can be appended directly. read_row fetches these
// columns by name, so the two must change together.
constexpr std::string_view k_columns =
    "SELECT id, organization_id, name, timezone, workdays_json, active, is_default,"
    " current_revision, created_at, updated_at FROM calendars ";

// ?1 organisation, ?2 text, ?3 active.
constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
    " AND (?3 IS NULL OR active = ?3) ";

// Must be called after a successful step. Stored workdays that are not valid JSON make it throw.
CalendarRow read_row(const db::Statement& row) {
    return CalendarRow{row.text("id"),
                       row.text("organization_id"),
                       row.text("name"),
                       row.text("timezone"),
                       workdays_of(row.text("workdays_json")),
                       row.flag("active"),
                       row.flag("is_default"),
                       row.integer("current_revision"),
                       row.text("created_at"),
                       row.text("updated_at")};
}

Holiday read_holiday(const db::Statement& row) {
    return Holiday{row.text("id"), row.text("date"), row.text("name"), row.flag("recurring")};
}

// Leaves out the ids, so a revision records what the holidays were and not which rows they came
// from.
std::string holidays_text(const std::vector<Holiday>& holidays) {
    json list = json::array();
    for (const Holiday& holiday : holidays) {
        list.push_back(
            {{"date", holiday.date}, {"name", holiday.name}, {"recurring", holiday.recurring}});
    }
    return list.dump();
}

// The reverse of holidays_text. The id comes back empty, so these holidays need new ids before
// they could be stored as rows.
std::vector<Holiday> holidays_of(std::string_view text) {
    std::vector<Holiday> holidays;
    for (const json& item : json::parse(text)) {
        holidays.push_back(Holiday{"", item.at("date").get<std::string>(),
                                   item.at("name").get<std::string>(),
                                   item.at("recurring").get<bool>()});
    }
    return holidays;
}

}  // namespace

// Monday-style entries stay as numbers: weekday 1 with a period from "08:00" to "12:00" becomes
// [{"periods":[{"end":"12:00","start":"08:00"}],"weekday":1}], with the keys sorted by the JSON
// library. No workdays give [].
std::string workdays_text(const std::vector<Workday>& workdays) {
    json list = json::array();
    for (const Workday& day : workdays) {
        json periods = json::array();
        for (const Period& period : day.periods) {
            periods.push_back({{"start", period.start}, {"end", period.end}});
        }
        list.push_back({{"weekday", day.weekday}, {"periods", periods}});
    }
    return list.dump();
}

// The reverse of workdays_text. A missing key or a value of the wrong type throws; weekday ranges
// and the order of periods are not checked here.
std::vector<Workday> workdays_of(std::string_view text) {
    std::vector<Workday> workdays;
    for (const json& item : json::parse(text)) {
        Workday day{item.at("weekday").get<int>(), {}};
        for (const json& period : item.at("periods")) {
            day.periods.push_back(
                Period{period.at("start").get<std::string>(), period.at("end").get<std::string>()});
        }
        workdays.push_back(std::move(day));
    }
    return workdays;
}

// A calendar of another organisation gives the same empty result as an unknown id, so the caller
// cannot tell them apart.
std::optional<CalendarRow> CalendarRepository::find(std::string_view organization_id,
                                                    std::string_view calendar_id) {
    db::Statement query =
        m_connection->prepare(std::string{k_columns} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(calendar_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_row(query);
}

std::vector<CalendarRow> CalendarRepository::list(const CalendarFilters& filters,
                                                  const http::PageWindow& window) {
    // A filter bound as NULL switches its condition off. The text matches anywhere in the name, so
    // "sul" finds "Filial Sul", but SQLite's lower() folds only ASCII letters by default, so "É"
    // and "é" stay different. The id ends the sort order so that calendars with equal names do not
    // move between pages.
    db::Statement query = m_connection->prepare(
        std::string{k_columns} + std::string{k_list_where} +
        "ORDER BY is_default DESC, name COLLATE NOCASE, id LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, filters.q, filters.active, window.limit, window.offset);
    std::vector<CalendarRow> rows;
    while (query.step()) {
        rows.push_back(read_row(query));
    }
    return rows;
}

// Shares k_list_where with list, so the total fits the pages. The placeholder numbers must
// therefore mean the same in both.
std::int64_t CalendarRepository::count(const CalendarFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM calendars " +
                                                std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.active);
    // The result needs no check for a missing row, because COUNT without grouping gives one row
    // even when nothing matches.
    query.step();
    return query.integer("total");
}

// Sorted like list, with the default calendar first, but without paging and without inactive
// calendars.
std::vector<CalendarOption> CalendarRepository::active_options(std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, name FROM calendars WHERE organization_id = ?1 AND active = 1"
        " ORDER BY is_default DESC, name COLLATE NOCASE, id");
    query.bind(organization_id);
    std::vector<CalendarOption> options;
    while (query.step()) {
        options.push_back(CalendarOption{query.text("id"), query.text("name")});
    }
    return options;
}

// Stores the row as given: ids, times and the first revision number are up to the caller.
// is_default and created_at are set here and left alone by update.
void CalendarRepository::insert(const CalendarRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO calendars (id, organization_id, name, timezone, workdays_json, active,"
            " is_default, current_revision, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(row.id, row.organization_id, row.name, row.timezone, workdays_text(row.workdays),
              row.active, row.is_default, row.current_revision, row.created_at, row.updated_at)
        .run();
}

// Writes current_revision as it stands in the row, so the caller must raise it. An id from another
// organisation matches no row and changes nothing.
void CalendarRepository::update(const CalendarRow& row) {
    m_connection
        ->prepare(
            "UPDATE calendars SET name = ?3, timezone = ?4, workdays_json = ?5, active = ?6,"
            " current_revision = ?7, updated_at = ?8 WHERE id = ?1 AND organization_id = ?2")
        .bind(row.id, row.organization_id, row.name, row.timezone, workdays_text(row.workdays),
              row.active, row.current_revision, row.updated_at)
        .run();
}

// Pages follow the stored position, which is the order given to replace_holidays, not the date.
std::vector<Holiday> CalendarRepository::holidays(std::string_view calendar_id,
                                                  const http::PageWindow& window) {
    db::Statement query = m_connection->prepare(
        "SELECT id, date, name, recurring FROM calendar_holidays WHERE calendar_id = ?1"
        " ORDER BY position LIMIT ?2 OFFSET ?3");
    query.bind(calendar_id, window.limit, window.offset);
    std::vector<Holiday> holidays;
    while (query.step()) {
        holidays.push_back(read_holiday(query));
    }
    return holidays;
}

// The whole list in the same order as the paged one, for callers that need the full set at once.
std::vector<Holiday> CalendarRepository::all_holidays(std::string_view calendar_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, date, name, recurring FROM calendar_holidays WHERE calendar_id = ?1"
        " ORDER BY position");
    query.bind(calendar_id);
    std::vector<Holiday> holidays;
    while (query.step()) {
        holidays.push_back(read_holiday(query));
    }
    return holidays;
}

std::int64_t CalendarRepository::count_holidays(std::string_view calendar_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM calendar_holidays WHERE calendar_id = ?1");
    query.bind(calendar_id);
    query.step();
    return query.integer("total");
}

// Swaps the whole list, so an empty one clears the calendar's holidays. The delete must come
// first, or it would remove the new rows too. Since this takes several statements, only a
// transaction held by the caller keeps readers from a half-written list after a failure.
void CalendarRepository::replace_holidays(std::string_view calendar_id,
                                          const std::vector<Holiday>& holidays) {
    m_connection->prepare("DELETE FROM calendar_holidays WHERE calendar_id = ?1")
        .bind(calendar_id)
        .run();
    // Numbers the holidays as they come: three of them get positions 0, 1 and 2.
    std::int64_t position = 0;
    for (const Holiday& holiday : holidays) {
        m_connection
            ->prepare(
                "INSERT INTO calendar_holidays (id, calendar_id, date, name, recurring, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(holiday.id, calendar_id, holiday.date, holiday.name, holiday.recurring,
                  position++)
            .run();
    }
}

// Copies the schedule and holidays into the revision, so later edits of the calendar or its
// holiday rows do not change it.
void CalendarRepository::insert_revision(const CalendarRevision& revision) {
    m_connection
        ->prepare(
            "INSERT INTO calendar_revisions (calendar_id, revision, timezone, workdays_json,"
            " holidays_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(revision.calendar_id, revision.revision, revision.timezone,
              workdays_text(revision.workdays), holidays_text(revision.holidays),
              revision.created_at)
        .run();
}

std::optional<CalendarRevision> CalendarRepository::revision(std::string_view organization_id,
                                                             std::string_view calendar_id,
                                                             std::int64_t revision) {
    // The organisation is checked through the join with calendars, so a revision of another
    // organisation's calendar is reported as not found.
    db::Statement query = m_connection->prepare(
        "SELECT r.calendar_id, r.revision, r.timezone, r.workdays_json, r.holidays_json,"
        " r.created_at FROM calendar_revisions r JOIN calendars c ON c.id = r.calendar_id"
        " WHERE c.organization_id = ?1 AND r.calendar_id = ?2 AND r.revision = ?3");
    query.bind(organization_id, calendar_id, revision);
    if (!query.step()) {
        return std::nullopt;
    }
    // The values are those saved with the revision, not the calendar's present ones, and its
    // holidays have empty ids.
    return CalendarRevision{query.text("calendar_id"),
                            query.integer("revision"),
                            query.text("timezone"),
                            workdays_of(query.text("workdays_json")),
                            holidays_of(query.text("holidays_json")),
                            query.text("created_at")};
}

}  // namespace admin::calendars
