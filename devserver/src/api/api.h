#pragma once

#include <optional>
#include <string>

#include "auth/authenticator.h"
#include "auth/passwords.h"
#include "auth/secret_box.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/cors.h"
#include "http/idempotency.h"
#include "http/router.h"
#include "mail/mailbox.h"
#include "options.h"

namespace api {

// Settings and helpers of the running server that the identity routes read.
struct Environment {
    db::TimeSource clock;
    mail::Mailbox& mailbox;
    auth::SecretBox secret_box;
    const http::CorsPolicy& cors;
    std::string demo_password;
    std::optional<std::string> page_origin;
    devserver::DevRoutes dev_routes = devserver::DevRoutes::enabled;
    std::string server_origin;  // set once the listener is bound

    // Where mail links and single sign-on send people.
    std::string page() const { return page_origin.value_or(server_origin); }
};

// What the route families share; everything outlives the router.
struct Services {
    db::Database& database;
    const auth::Authenticator& authenticator;
    const auth::PasswordHasher& hasher;
    const http::Idempotency& idempotency;
    const Environment& environment;
};

void add_health_routes(http::Router& router, const Services& services);
void add_auth_routes(http::Router& router, const Services& services);
void add_two_factor_routes(http::Router& router, const Services& services);
void add_link_routes(http::Router& router, const Services& services);
void add_sso_routes(http::Router& router, const Services& services);
void add_session_routes(http::Router& router, const Services& services);
void add_dev_routes(http::Router& router, const Services& services);
void add_notification_routes(http::Router& router, const Services& services);
void add_organization_routes(http::Router& router, const Services& services);
void add_task_routes(http::Router& router, const Services& services);
void add_version_routes(http::Router& router, const Services& services);
void add_flow_routes(http::Router& router, const Services& services);
void add_form_routes(http::Router& router, const Services& services);
void add_application_routes(http::Router& router, const Services& services);
void add_publishing_routes(http::Router& router, const Services& services);
void add_category_routes(http::Router& router, const Services& services);
void add_template_routes(http::Router& router, const Services& services);
void add_catalog_routes(http::Router& router, const Services& services);
void add_option_list_routes(http::Router& router, const Services& services);

}  // namespace api
