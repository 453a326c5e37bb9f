#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "admin/calendars/repository.h"

namespace admin::calendars {

// { id, name, timezone, workdays: [ { weekday, periods: [ { start, end } ] } ], active,
//   revision, isDefault, createdAt, updatedAt }
nlohmann::json calendar_json(const CalendarRow& row);
nlohmann::json calendars_json(const std::vector<CalendarRow>& rows);
// [ { id, name } ]
nlohmann::json options_json(const std::vector<CalendarOption>& options);
// [ { id, date, name, recurring } ]
nlohmann::json holidays_json(const std::vector<Holiday>& holidays);

}  // namespace admin::calendars
