/*
 * Answers listing, counting and revoking through a SessionRepository built for each call on the
 * connection in use. Listing and counting take the user and time from the same filters, so that
 * the total fits the pages.
 */
#include "identity/sessions.h"

#include "auth/session_repository.h"
#include "http/errors.h"
#include "identity/sign_in.h"

namespace identity {

std::vector<auth::SessionRecord> list_sessions(db::Connection& connection,
                                               const SessionFilters& filters, std::int64_t limit,
                                               std::int64_t offset) {
    return auth::SessionRepository(connection)
        .list_open(filters.user_id, filters.now, limit, offset);
}

std::int64_t count_sessions(db::Connection& connection, const SessionFilters& filters) {
    return auth::SessionRepository(connection).count_open(filters.user_id, filters.now);
}

void revoke_own_session(const app::Context& context, std::string_view session_id,
                        std::string_view user_id) {
    const bool revoked = context.database.write([&](db::Connection& connection) {
        return auth::SessionRepository(connection)
            .revoke_own(session_id, user_id, now_text(context));
    });
    // Thrown after the write has returned, with one answer for whatever reason nothing was
    // revoked.
    if (!revoked) {
        throw http::not_found();
    }
}

}  // namespace identity
