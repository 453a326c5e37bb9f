#include "admin/organization/json.h"

namespace admin::organization {

nlohmann::json settings_json(const SettingsRow& settings) {
    return nlohmann::json{
        {"timezone", settings.timezone},          {"locale", settings.locale},
        {"dateFormat", settings.date_format},     {"timeFormat", settings.time_format},
        {"numberFormat", settings.number_format}, {"currency", settings.currency}};
}

}  // namespace admin::organization
