#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

// SQL for an organisation's regional settings.
namespace admin::organization {

struct SettingsRow {
    std::string timezone;
    std::string locale;
    std::string date_format;
    std::string time_format;
    std::string number_format;
    std::string currency;
};

class OrganizationRepository {
  public:
    explicit OrganizationRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<SettingsRow> settings(std::string_view organization_id);

  private:
    db::Connection* m_connection;
};

}  // namespace admin::organization
