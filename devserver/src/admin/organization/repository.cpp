#include "admin/organization/repository.h"

namespace admin::organization {

std::optional<SettingsRow> OrganizationRepository::settings(std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT timezone, locale, date_format, time_format, number_format, currency"
        " FROM organizations WHERE id = ?1");
    query.bind(organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return SettingsRow{query.text("timezone"),      query.text("locale"),
                       query.text("date_format"),   query.text("time_format"),
                       query.text("number_format"), query.text("currency")};
}

}  // namespace admin::organization
