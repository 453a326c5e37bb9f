#include "app/areas.h"

#include <array>

#include "api/api.h"

namespace app {

std::span<const Area> areas() {
    static constexpr std::array k_areas{
        Area{"health", api::add_health_routes},
        Area{"auth", api::add_auth_routes},
        Area{"two_factor", api::add_two_factor_routes},
        Area{"links", api::add_link_routes},
        Area{"sso", api::add_sso_routes},
        Area{"sessions", api::add_session_routes},
        Area{"dev", api::add_dev_routes},
        Area{"notifications", api::add_notification_routes},
        Area{"organization", api::add_organization_routes},
        Area{"tasks", api::add_task_routes},
        Area{"versions", api::add_version_routes},
        Area{"flows", api::add_flow_routes},
        Area{"forms", api::add_form_routes},
        Area{"applications", api::add_application_routes},
        Area{"publishing", api::add_publishing_routes},
        Area{"categories", api::add_category_routes},
        Area{"templates", api::add_template_routes},
        Area{"catalog", api::add_catalog_routes},
        Area{"option_lists", api::add_option_list_routes},
    };
    return k_areas;
}

}  // namespace app
