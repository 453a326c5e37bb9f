#include "admin/organization/routes.h"

#include "admin/organization/json.h"
#include "admin/organization/service.h"
#include "auth/checks.h"

namespace admin::organization {

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    router.add(
        http::Method::get, "/api/organization/settings", http::Access::signed_in,
        [database](const http::Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return http::data_reply(settings_json(settings(*database, principal, organization.id)));
        });
}

}  // namespace admin::organization
