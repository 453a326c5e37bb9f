#include "admin/organization/routes.h"
#include "auth/checks.h"
#include "auth/permissions.h"
#include "http/errors.h"

namespace admin::organization {

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    router.add(
        http::Method::get, "/api/organization/settings", http::Access::signed_in,
        [database](const http::Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return http::data_reply(database->read([&](db::Connection& connection) {
                if (!auth::holds_operation(connection, principal, auth::Operation::admin)) {
                    throw http::forbidden();
                }
                db::Statement query = connection.prepare(
                    "SELECT timezone, locale, date_format, time_format, number_format, currency"
                    " FROM organizations WHERE id = ?1");
                query.bind(organization.id);
                if (!query.step()) {
                    throw http::not_found();
                }
                return nlohmann::json{
                    {"timezone", query.text(0)},     {"locale", query.text(1)},
                    {"dateFormat", query.text(2)},   {"timeFormat", query.text(3)},
                    {"numberFormat", query.text(4)}, {"currency", query.text(5)}};
            }));
        });
}

}  // namespace admin::organization
