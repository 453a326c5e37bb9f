/*
 * Turns calendar rows, options and holidays into the JSON shapes declared in the header, without
 * touching the database.
 */
#include "admin/calendars/json.h"

namespace admin::calendars {

using nlohmann::json;

// The workdays go through workdays_text and are parsed again, so they nest as an array instead of
// appearing as a quoted string, and the stored and sent shapes stay the same.
nlohmann::json calendar_json(const CalendarRow& row) {
    return json{{"id", row.id},
                {"name", row.name},
                {"timezone", row.timezone},
                {"workdays", json::parse(workdays_text(row.workdays))},
                {"active", row.active},
                {"revision", row.current_revision},
                {"isDefault", row.is_default},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

nlohmann::json calendars_json(const std::vector<CalendarRow>& rows) {
    // Starts as an array because a default json value is null: with no rows the answer must be [].
    json list = json::array();
    for (const CalendarRow& row : rows) {
        list.push_back(calendar_json(row));
    }
    return list;
}

nlohmann::json options_json(const std::vector<CalendarOption>& options) {
    json list = json::array();
    for (const CalendarOption& option : options) {
        list.push_back({{"id", option.id}, {"name", option.name}});
    }
    return list;
}

nlohmann::json holidays_json(const std::vector<Holiday>& holidays) {
    json list = json::array();
    for (const Holiday& holiday : holidays) {
        list.push_back({{"id", holiday.id},
                        {"date", holiday.date},
                        {"name", holiday.name},
                        {"recurring", holiday.recurring}});
    }
    return list;
}

}  // namespace admin::calendars
