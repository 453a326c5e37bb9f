#pragma once

#include <string>
#include <vector>

#include "app/context.h"
#include "identity/identity_repository.h"
#include "identity/sign_in.h"

// A stand-in identity provider for development: the start page lists identities to pick, and
// the callback signs the chosen one in as the real provider's answer would.
namespace identity {

// What the provider's start page offers.
struct SsoStart {
    std::string provider;       // "google", "microsoft"
    std::string provider_name;  // as people know it
    std::string state;          // the text the callback must bring back
    std::vector<PersonRow> identities;
    std::string page;  // the origin of the page to return to
};

class SsoService {
  public:
    explicit SsoService(const app::Context& context) : m_context(context) {}

    // A new state and the identities to choose from; an unknown provider is not found. A
    // re-authentication for a signature needs the organisation's code.
    SsoStart start(const std::string& provider, const std::string& organization_code,
                   const std::string& referer, SsoPurpose purpose = SsoPurpose::sign_in) const;
    // Where to send the browser: the page's single sign-on screen with a session token or a
    // challenge (or, for a signature, a re-authentication proof in place of the session token),
    // or its login screen with the error.
    std::string callback(const std::string& provider, const std::string& state,
                         const std::string& email, const Client& client) const;

  private:
    std::string page_origin(const std::string& referer) const;
    std::string sign_in(db::Connection& connection, const SsoStateRecord& state,
                        const std::string& email, const Client& client) const;
    std::string reauthenticate(db::Connection& connection, const SsoStateRecord& state,
                               const std::string& email) const;

    const app::Context& m_context;
};

}  // namespace identity
