/*
 * Gathers the route functions of the server's areas into one fixed table and hands it out as a
 * read-only view. Nothing is registered here: whoever walks the table calls each entry with the
 * router and the context. A new area needs its header included and an entry in the table. An area
 * whose function takes more than those two arguments needs a small adapter, as tasks has.
 */
#include "app/areas.h"

#include <array>

#include "admin/calendars/routes.h"
#include "admin/organization/routes.h"
#include "admin/people/routes.h"
#include "app/dev_routes.h"
#include "app/health.h"
#include "identity/routes.h"
#include "integrations/ai/routes.h"
#include "integrations/api_credentials/routes.h"
#include "integrations/connectors/routes.h"
#include "integrations/data_sources/routes.h"
#include "modelling/applications/routes.h"
#include "modelling/catalogue/routes.h"
#include "modelling/categories/routes.h"
#include "modelling/document_templates/routes.h"
#include "modelling/flows/routes.h"
#include "modelling/forms/routes.h"
#include "modelling/publishing/routes.h"
#include "modelling/templates/routes.h"
#include "modelling/versions/routes.h"
#include "public_api/routes.h"
#include "requests/assignment/routes.h"
#include "requests/deadlines/routes.h"
#include "requests/files/routes.h"
#include "requests/notifications/routes.h"
#include "requests/records/routes.h"
#include "requests/signatures/routes.h"
#include "requests/signatures/service.h"
#include "requests/tasks/routes.h"

namespace app {
namespace {

// Task actions that need a signature redeem the signer's challenge.
void add_task_routes(http::Router& router, const Context& context) {
    // Static because its address is handed to the task routes, which stay in use after this
    // function returns; a local object would leave them with a dangling pointer.
    static const requests::signatures::ChallengeSignatures k_signatures;
    requests::tasks::add_routes(router, context, &k_signatures);
}

}  // namespace

std::span<const Area> areas() {
    // Static storage keeps the returned span valid for the whole run. The array's length is
    // deduced from the entries, so no count needs adjusting. Entries hold plain function pointers,
    // so a lambda with captures cannot stand here. Moving an entry changes the order of
    // registration.
    static constexpr std::array k_areas{
        Area{"health", add_health_routes},
        Area{"identity", identity::add_routes},
        Area{"dev", add_dev_routes},
        Area{"notifications", requests::notifications::add_routes},
        Area{"organization", admin::organization::add_routes},
        Area{"tasks", add_task_routes},
        Area{"assignment", requests::assignment::add_routes},
        Area{"deadlines", requests::deadlines::add_routes},
        Area{"files", requests::files::add_routes},
        Area{"signatures", requests::signatures::add_routes},
        Area{"requests", requests::records::add_routes},
        Area{"versions", modelling::versions::add_routes},
        Area{"flows", modelling::flows::add_routes},
        Area{"forms", modelling::forms::add_routes},
        Area{"applications", modelling::applications::add_routes},
        Area{"publishing", modelling::publishing::add_routes},
        Area{"categories", modelling::categories::add_routes},
        Area{"templates", modelling::templates::add_routes},
        Area{"document_templates", modelling::document_templates::add_routes},
        Area{"catalog", modelling::catalogue::add_routes},
        Area{"option_lists", admin::people::add_routes},
        Area{"data_sources", integrations::data_sources::add_routes},
        Area{"calendars", admin::calendars::add_routes},
        Area{"api_credentials", integrations::api_credentials::add_routes},
        Area{"connectors", integrations::connectors::add_routes},
        Area{"public_api", public_api::add_routes},
        Area{"ai", integrations::ai::add_routes},
    };
    return k_areas;
}

}  // namespace app
