#pragma once

#include "app/context.h"
#include "http/router.h"

namespace api {

void add_health_routes(http::Router& router, const app::Context& context);
void add_auth_routes(http::Router& router, const app::Context& context);
void add_two_factor_routes(http::Router& router, const app::Context& context);
void add_link_routes(http::Router& router, const app::Context& context);
void add_sso_routes(http::Router& router, const app::Context& context);
void add_session_routes(http::Router& router, const app::Context& context);
void add_dev_routes(http::Router& router, const app::Context& context);
void add_notification_routes(http::Router& router, const app::Context& context);
void add_organization_routes(http::Router& router, const app::Context& context);
void add_task_routes(http::Router& router, const app::Context& context);
void add_version_routes(http::Router& router, const app::Context& context);
void add_flow_routes(http::Router& router, const app::Context& context);
void add_form_routes(http::Router& router, const app::Context& context);
void add_application_routes(http::Router& router, const app::Context& context);
void add_publishing_routes(http::Router& router, const app::Context& context);
void add_category_routes(http::Router& router, const app::Context& context);
void add_template_routes(http::Router& router, const app::Context& context);
void add_catalog_routes(http::Router& router, const app::Context& context);
void add_option_list_routes(http::Router& router, const app::Context& context);

}  // namespace api
