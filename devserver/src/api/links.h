#pragma once

#include <string>
#include <string_view>

#include "api/api.h"
#include "auth/identity.h"
#include "auth/security_repository.h"
#include "mail/mailbox.h"

namespace api {

// Stores an invitation of `email` (lower case) to the organisation and returns its token.
std::string create_invitation(auth::SecurityRepository& security, std::string_view organization_id,
                              std::string_view email, db::Clock::time_point now);

mail::Message invitation_message(const app::Context& context, std::string_view organization_name,
                                 std::string_view email, std::string_view token);

}  // namespace api
