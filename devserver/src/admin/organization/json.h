#pragma once

#include <nlohmann/json.hpp>

#include "admin/organization/repository.h"

namespace admin::organization {

// { timezone, locale, dateFormat, timeFormat, numberFormat, currency }
nlohmann::json settings_json(const SettingsRow& settings);

}  // namespace admin::organization
