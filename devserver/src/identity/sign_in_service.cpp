#include "identity/sign_in_service.h"

#include "auth/session_repository.h"
#include "identity/identity_repository.h"
#include "identity/security_repository.h"

namespace identity {

SignIn SignInService::login(const std::string& login, const std::string& password,
                            const Client& client) const {
    const auth::UserRecord user = check_credentials(lower_ascii(login), password);
    return m_context.database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        SignIn signed_in = after_first_factor(connection, m_context, client, user, {});
        transaction.commit();
        return signed_in;
    });
}

OpenedSession SignInService::switch_organization(const auth::Principal& principal,
                                                 const std::string& organization_id,
                                                 const Client& client) const {
    return m_context.database.write([&](db::Connection& connection) {
        const std::optional<auth::MembershipRecord> chosen =
            IdentityRepository(connection).membership(principal.user.id, organization_id);
        if (!chosen) {
            throw membership_required();
        }
        // The new session's lifetime counts from the sign-in, so that switching (even to the
        // same organisation) never extends it.
        const std::optional<db::Clock::time_point> signed_in_at =
            db::parse_time_text(principal.session.signed_in_at);
        if (!signed_in_at) {
            throw http::unauthorized();
        }
        db::Transaction transaction(connection);
        auth::SessionRepository(connection).revoke(principal.session.id, now_text(m_context));
        OpenedSession session =
            open_session(connection, m_context, client, principal.user, chosen, signed_in_at);
        transaction.commit();
        return session;
    });
}

void SignInService::logout(const auth::Principal& principal) const {
    m_context.database.write([&](db::Connection& connection) {
        auth::SessionRepository(connection).revoke(principal.session.id, now_text(m_context));
    });
}

std::vector<auth::MembershipRecord> SignInService::memberships(std::string_view user_id) const {
    return m_context.database.read([&](db::Connection& connection) {
        return IdentityRepository(connection).memberships(user_id);
    });
}

auth::Permissions SignInService::permissions(const auth::Principal& principal) const {
    return m_context.database.read(
        [&](db::Connection& connection) { return auth::permissions_of(connection, principal); });
}

// The same answer for an unknown login and a wrong password, after the same work, attempt by
// attempt: an unknown login is counted and locked too. A locked account refuses even the right
// password; a wrong one counts towards the lock, a right one clears the count. An inactive account
// says so only to whoever knows its password.
auth::UserRecord SignInService::check_credentials(const std::string& login,
                                                  const std::string& password) const {
    std::optional<auth::UserRecord> user = m_context.database.read([&](db::Connection& connection) {
        return IdentityRepository(connection).find_user_by_login(login);
    });
    // The hash runs outside the database lock: it is slow on purpose.
    if (!user) {
        m_context.hasher.verify_nobody(password);
        const bool locked = m_context.database.write([&](db::Connection& connection) {
            return count_unknown_login_failure(connection, m_context, login);
        });
        throw locked ? account_locked() : invalid_credentials();
    }
    if (!check_password(*user, password)) {
        throw invalid_credentials();
    }
    if (!user->active) {
        throw account_inactive();
    }
    return std::move(*user);
}

bool SignInService::check_password(const auth::UserRecord& user,
                                   const std::string& password) const {
    const bool right = m_context.hasher.verify(user.password_hash, password);
    m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        if (is_locked(security, user.id, now_text(m_context))) {
            throw account_locked();
        }
        if (!right) {
            if (count_failure(connection, m_context, user.id)) {
                throw account_locked();
            }
            return;
        }
        security.clear_failures(user.id);
    });
    return right;
}

}  // namespace identity
