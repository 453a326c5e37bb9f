#include <algorithm>
#include <memory>

#include "api/api.h"
#include "api/common.h"
#include "api/sign_in.h"
#include "auth/identity_repository.h"
#include "auth/permissions.h"
#include "auth/security_repository.h"
#include "auth/session_repository.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace api {
namespace {

using auth::MembershipRecord;
using auth::Principal;
using auth::UserRecord;
using http::ApiError;
using http::Call;
using nlohmann::json;

constexpr std::size_t k_max_login = 256;
constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_max_id = 128;

json permission_list(const std::vector<auth::Operation>& operations) {
    json list = json::array();
    for (const auth::Operation operation : operations) {
        list.push_back(auth::operation_name(operation));
    }
    return list;
}

class AuthService {
  public:
    explicit AuthService(const app::Context& context) : m_context(context) {}

    json login(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string login = lower_ascii(fields.required_text(
            "login", k_max_login, "Informe o usuário ou e-mail.", http::FieldReader::Trim::yes));
        const std::string password =
            fields.required_text("password", k_max_password, "Informe a senha.");
        fields.finish();

        const UserRecord user = check_credentials(login, password);
        return m_context.database.write([&](db::Connection& connection) {
            db::Transaction transaction(connection);
            json answer = after_first_factor(connection, m_context, call.request, user, {});
            transaction.commit();
            return answer;
        });
    }

    json switch_organization(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string organization_id =
            fields.required_text("orgId", k_max_id, "Informe a organização.");
        fields.finish();
        const Principal& principal = call.who();
        return m_context.database.write([&](db::Connection& connection) {
            auth::IdentityRepository identity(connection);
            std::optional<MembershipRecord> chosen =
                identity.membership(principal.user.id, organization_id);
            if (!chosen) {
                throw membership_required();
            }
            // The new session's lifetime counts from the sign-in, so that switching (even to
            // the same organisation) never extends it.
            const std::optional<db::Clock::time_point> signed_in_at =
                db::parse_time_text(principal.session.signed_in_at);
            if (!signed_in_at) {
                throw http::unauthorized();
            }
            db::Transaction transaction(connection);
            auth::SessionRepository(connection).revoke(principal.session.id, now_text(m_context));
            json answer = session_answer(connection, m_context, call.request, principal.user,
                                         chosen, signed_in_at);
            transaction.commit();
            return answer;
        });
    }

    void logout(const Call& call) const {
        const Principal& principal = call.who();
        m_context.database.write([&](db::Connection& connection) {
            auth::SessionRepository(connection).revoke(principal.session.id, now_text(m_context));
        });
    }

    json me(const Call& call) const {
        const Principal& principal = call.who();
        return json{{"user", user_json(principal.user, principal.org_admin)},
                    {"organization", organization_json(principal.organization)},
                    {"memberships", memberships(call)}};
    }

    json memberships(const Call& call) const {
        const Principal& principal = call.who();
        return m_context.database.read([&](db::Connection& connection) {
            return memberships_json(
                auth::IdentityRepository(connection).memberships(principal.user.id));
        });
    }

    json permissions(const Call& call) const {
        const Principal& principal = call.who();
        const auth::Permissions granted = m_context.database.read([&](db::Connection& connection) {
            return auth::permissions_of(connection, principal);
        });
        json applications = json::object();
        for (const auto& [application_id, operations] : granted.applications) {
            applications[application_id] = permission_list(operations);
        }
        return json{{"organization", permission_list(granted.organization)},
                    {"applications", std::move(applications)}};
    }

  private:
    // The same answer for an unknown login and a wrong password, after the same work, attempt
    // by attempt: an unknown login is counted and locked too. A locked account refuses even the
    // right password; a wrong one counts towards the lock, a right one clears the count. An
    // inactive account says so only to whoever knows its password.
    UserRecord check_credentials(const std::string& login, const std::string& password) const {
        std::optional<UserRecord> user = m_context.database.read([&](db::Connection& connection) {
            return auth::IdentityRepository(connection).find_user_by_login(login);
        });
        // The hash runs outside the database lock: it is slow on purpose.
        if (!user) {
            m_context.hasher.verify_nobody(password);
            const bool locked = m_context.database.write([&](db::Connection& connection) {
                return count_unknown_login_failure(connection, m_context, login);
            });
            throw locked ? account_locked() : invalid_credentials();
        }
        const bool right = m_context.hasher.verify(user->password_hash, password);
        m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            if (is_locked(security, user->id, now_text(m_context))) {
                throw account_locked();
            }
            if (!right) {
                if (count_failure(connection, m_context, user->id)) {
                    throw account_locked();
                }
                throw invalid_credentials();
            }
            security.clear_failures(user->id);
        });
        if (!user->active) {
            throw account_inactive();
        }
        return std::move(*user);
    }

    const app::Context& m_context;
};

}  // namespace

void add_auth_routes(http::Router& router, const app::Context& context) {
    const auto service = std::make_shared<const AuthService>(context);
    using http::Access;
    using http::Method;
    router.add(Method::post, "/api/auth/login", Access::open,
               [service](const Call& call) { return http::data_reply(service->login(call)); });
    router.add(Method::get, "/api/auth/me", Access::signed_in,
               [service](const Call& call) { return http::data_reply(service->me(call)); });
    router.add(
        Method::get, "/api/auth/permissions", Access::signed_in,
        [service](const Call& call) { return http::data_reply(service->permissions(call)); });
    router.add(
        Method::get, "/api/auth/memberships", Access::signed_in,
        [service](const Call& call) { return http::data_reply(service->memberships(call)); });
    router.add(Method::post, "/api/auth/switch-organization", Access::signed_in,
               [service](const Call& call) {
                   return http::data_reply(service->switch_organization(call));
               });
    router.add(Method::post, "/api/auth/logout", Access::signed_in, [service](const Call& call) {
        service->logout(call);
        return http::data_reply(nullptr);
    });
}

}  // namespace api
