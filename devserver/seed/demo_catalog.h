#pragma once

#include <string_view>

#include "auth/passwords.h"
#include "db/clock.h"
#include "db/database.h"

namespace seed {

// Adds to the demo organisations what the modelling and catalogue screens show: descriptions,
// categories and maintainers of the seeded applications, more applications in every state (draft
// from a template, published with explicit version choice, withdrawn, reaching only a role),
// categories, templates, teams, roles, data sources and the person "lucas.ferias", who may
// request only Férias.
// Run it after the organisations, people, applications and versions exist. Touches nothing when
// org-demo is missing or the catalogue was seeded already.
void seed_demo_catalog(db::Connection& connection, const auth::PasswordHasher& hasher,
                       std::string_view password, db::Clock::time_point now);

}  // namespace seed
