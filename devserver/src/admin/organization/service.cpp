#include "admin/organization/service.h"

#include <utility>

#include "auth/checks.h"
#include "http/errors.h"

namespace admin::organization {

SettingsRow settings(db::Database& database, const auth::Principal& principal,
                     std::string_view organization_id) {
    return database.read([&](db::Connection& connection) {
        auth::require_operation(connection, principal, auth::Operation::admin);
        std::optional<SettingsRow> found =
            OrganizationRepository(connection).settings(organization_id);
        if (!found) {
            throw http::not_found();
        }
        return std::move(*found);
    });
}

}  // namespace admin::organization
