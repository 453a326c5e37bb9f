#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "auth/identity.h"
#include "auth/permissions.h"
#include "identity/sign_in.h"

namespace identity {

// Signing in with a password, moving between organisations and signing out.
class SignInService {
  public:
    explicit SignInService(const app::Context& context) : m_context(context) {}

    // `login` is a login or an e-mail in any letter case.
    SignIn login(const std::string& login, const std::string& password, const Client& client) const;
    // A new session in another organisation of the caller; the calling one ends.
    OpenedSession switch_organization(const auth::Principal& principal,
                                      const std::string& organization_id,
                                      const Client& client) const;
    void logout(const auth::Principal& principal) const;
    std::vector<auth::MembershipRecord> memberships(std::string_view user_id) const;
    auth::Permissions permissions(const auth::Principal& principal) const;
    // A known person's password, checked as signing in checks it: account_locked while the
    // account is locked or when this failure locks it; a wrong one counts towards the lock and a
    // right one clears the count. False for a wrong password.
    bool check_password(const auth::UserRecord& user, const std::string& password) const;

  private:
    auth::UserRecord check_credentials(const std::string& login, const std::string& password) const;

    const app::Context& m_context;
};

}  // namespace identity
