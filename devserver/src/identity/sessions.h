#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "auth/identity.h"
#include "db/database.h"

// A person's own open (neither revoked nor expired) sessions, whatever organisation each works
// in.
namespace identity {

struct SessionFilters {
    std::string user_id;
    std::string current_session_id;  // the caller's, marked in the list
    std::string now;
};

// Newest first.
std::vector<auth::SessionRecord> list_sessions(db::Connection& connection,
                                               const SessionFilters& filters, std::int64_t limit,
                                               std::int64_t offset);
std::int64_t count_sessions(db::Connection& connection, const SessionFilters& filters);

// Ends one of the person's open sessions; another person's answers as an unknown one.
void revoke_own_session(const app::Context& context, std::string_view session_id,
                        std::string_view user_id);

}  // namespace identity
