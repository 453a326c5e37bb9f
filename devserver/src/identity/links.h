#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/context.h"
#include "auth/password_policy.h"
#include "http/errors.h"
#include "identity/security_repository.h"
#include "mail/mailbox.h"

// Links sent by mail: invitations to an organisation and password resets.
namespace identity {

// Stores an invitation of `email` (lower case) to the organisation and returns its token.
std::string create_invitation(SecurityRepository& security, std::string_view organization_id,
                              std::string_view email, db::Clock::time_point now);

mail::Message invitation_message(const app::Context& context, std::string_view organization_name,
                                 std::string_view email, std::string_view token);

// What the page of an unused link shows before it is used.
struct LinkRecord {
    LinkKind kind = LinkKind::invite;
    std::string email;
    std::optional<std::string> organization_name;  // invitations
    bool password_required = true;
    auth::PasswordPolicy password_policy;
};

struct AcceptedInvitation {
    std::string email;
    std::string login;
};

// The password a call brings, as read from its field: the text, or the field error that
// stands once a password is needed (an invitation for someone with an account needs none).
using GivenPassword = std::variant<std::string, http::ApiError>;

class LinkService {
  public:
    explicit LinkService(const app::Context& context) : m_context(context) {}

    LinkRecord record(std::string_view token) const;
    // Joins the person of the invitation, creating the account when there is none.
    AcceptedInvitation accept_invite(std::string_view token, const GivenPassword& password) const;
    // Sets the password and signs the person out everywhere.
    void reset_password(std::string_view token, const GivenPassword& password) const;
    // Mails a reset link to an active account of that login or e-mail; nothing otherwise.
    void forgot_password(const std::string& login) const;
    // Mails an invitation of `email` (lower case) to the organisation with that code.
    void invite(std::string_view email, std::string_view organization_code) const;

  private:
    LinkTokenRecord open_link(SecurityRepository& security, std::string_view token,
                              std::optional<LinkKind> kind = std::nullopt) const;
    std::string checked_password_hash(const GivenPassword& password,
                                      const auth::PasswordPolicy& policy) const;

    const app::Context& m_context;
};

}  // namespace identity
