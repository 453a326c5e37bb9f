#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"

// SQL for business calendars, their holidays and their revisions.
namespace admin::calendars {

struct Period {
    std::string start;  // "HH:mm"
    std::string end;
    bool operator==(const Period&) const = default;
};

struct Workday {
    int weekday = 1;  // 1 = Monday ... 7 = Sunday
    std::vector<Period> periods;
    bool operator==(const Workday&) const = default;
};

struct Holiday {
    std::string id;
    std::string date;  // "YYYY-MM-DD"
    std::string name;
    bool recurring = false;
};

// One row of `calendars`; workdays sorted by weekday.
struct CalendarRow {
    std::string id;
    std::string organization_id;
    std::string name;
    std::string timezone;
    std::vector<Workday> workdays;
    bool active = true;
    bool is_default = false;
    std::int64_t current_revision = 1;
    std::string created_at;
    std::string updated_at;
};

// A calendar as it was at one revision.
struct CalendarRevision {
    std::string calendar_id;
    std::int64_t revision = 0;
    std::string timezone;
    std::vector<Workday> workdays;
    std::vector<Holiday> holidays;  // ids are empty
    std::string created_at;
};

struct CalendarFilters {
    std::string organization_id;
    std::optional<std::string> q;  // inside the name, ignoring case
    std::optional<bool> active;
};

struct CalendarOption {
    std::string id;
    std::string name;
};

std::string workdays_text(const std::vector<Workday>& workdays);
std::vector<Workday> workdays_of(std::string_view text);

class CalendarRepository {
  public:
    explicit CalendarRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<CalendarRow> find(std::string_view organization_id, std::string_view calendar_id);
    // The default one first, then by name (ignoring case) and id.
    std::vector<CalendarRow> list(const CalendarFilters& filters, const http::PageWindow& window);
    std::int64_t count(const CalendarFilters& filters);
    // The active ones, the default first, then by name.
    std::vector<CalendarOption> active_options(std::string_view organization_id);

    void insert(const CalendarRow& row);
    // Writes name, timezone, workdays, active, current_revision and updated_at.
    void update(const CalendarRow& row);

    // In saved order.
    std::vector<Holiday> holidays(std::string_view calendar_id, const http::PageWindow& window);
    std::vector<Holiday> all_holidays(std::string_view calendar_id);
    std::int64_t count_holidays(std::string_view calendar_id);
    // Replaces the whole list, keeping the given order.
    void replace_holidays(std::string_view calendar_id, const std::vector<Holiday>& holidays);

    void insert_revision(const CalendarRevision& revision);
    std::optional<CalendarRevision> revision(std::string_view organization_id,
                                             std::string_view calendar_id, std::int64_t revision);

  private:
    db::Connection* m_connection;
};

}  // namespace admin::calendars
