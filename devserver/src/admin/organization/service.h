#pragma once

#include <string_view>

#include "admin/organization/repository.h"
#include "auth/identity.h"
#include "db/database.h"

namespace admin::organization {

// The organisation's settings, for its administrators only.
SettingsRow settings(db::Database& database, const auth::Principal& principal,
                     std::string_view organization_id);

}  // namespace admin::organization
