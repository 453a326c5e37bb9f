/*
 * Plays the identity provider in two steps that may be minutes apart, joined by a stored state.
 * SsoService::start saves the provider, organisation code, return page and purpose under the hash
 * of a random token. SsoService::callback takes that state back, checks it, and lets identify
 * match the chosen e-mail to an account. Depending on the purpose, sign_in then goes through the
 * same steps as a password sign-in, or reauthenticate issues a proof. Refusals found along the way
 * mostly become a path on the login page, because the browser is being redirected and cannot read
 * a JSON error.
 */
#include "identity/sso.h"

#include <algorithm>
#include <chrono>

#include "http/errors.h"

namespace identity {
namespace {

constexpr auto k_state_lifetime = std::chrono::minutes(10);
constexpr auto k_reauthentication_lifetime = std::chrono::minutes(5);
// Offered beside the real accounts so that the refusal of an outside domain can be tried out; it
// works as such only while no organisation accepts this domain.
constexpr std::string_view k_outsider = "visitante@externo.example";
constexpr std::size_t k_max_org_code = 64;
constexpr std::size_t k_max_identity = 254;

// Both entry points check this first, which lets provider_name treat whatever is not Google as
// Microsoft.
bool known_provider(std::string_view provider) {
    return provider == "google" || provider == "microsoft";
}

std::string_view provider_name(std::string_view provider) {
    return provider == "google" ? "Google" : "Microsoft";
}

// The scheme, host and port of an absolute address; empty when it has none.
std::string origin_of(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || scheme == 0) {
        return {};
    }
    const std::size_t end = address.find_first_of("/?#", scheme + 3);
    return std::string{address.substr(0, end)};
}

// Who the provider's answer names for the state: the person and the organisation of its code,
// or the page's path that tells why nobody is.
struct Identified {
    // Either user is set and refusal is empty, or the reverse. organization_id stays empty when
    // the state named no organisation.
    std::optional<auth::UserRecord> user;
    std::optional<std::string> organization_id;
    std::string refusal;
};

Identified identify(db::Connection& connection, const app::Context& context,
                    const SsoStateRecord& state, const std::string& email) {
    // One answer covers an unknown organisation, a domain that is not accepted and an unknown
    // person, so the page does not tell which it was. Only a matched account gets the more precise
    // refusals.
    const std::string not_authorized = "/login?error=sso_not_authorized";
    SecurityRepository security(connection);
    IdentityRepository people(connection);
    std::optional<std::string> organization_id;
    if (state.organization_code) {
        const auto organization = people.find_organization_by_code(*state.organization_code);
        if (!organization) {
            return {std::nullopt, std::nullopt, not_authorized};
        }
        organization_id = organization->id;
    }
    const std::size_t at = email.rfind('@');
    const std::string domain = at == std::string::npos ? "" : email.substr(at + 1);
    const std::vector<std::string> domains = security.accepted_domains(organization_id);
    if (domain.empty() || std::ranges::find(domains, domain) == domains.end()) {
        return {std::nullopt, std::nullopt, not_authorized};
    }
    std::optional<auth::UserRecord> user = people.find_user_by_login(email);
    // The lookup also matches plain logins, so the e-mail is compared again; a login that merely
    // looks like this address must not be taken for it. The comparison is exact and relies on
    // callback having lowered the letters.
    if (!user || user->email != email) {
        return {std::nullopt, std::nullopt, not_authorized};
    }
    if (!user->active) {
        return {std::nullopt, std::nullopt, "/login?error=account_inactive"};
    }
    if (is_locked(security, user->id, now_text(context))) {
        return {std::nullopt, std::nullopt, "/login?error=account_locked"};
    }
    return {std::move(user), std::move(organization_id), {}};
}

}  // namespace

SsoStart SsoService::start(const std::string& provider, const std::string& organization_code,
                           const std::string& referer, SsoPurpose purpose) const {
    // A signature proof names an organisation, so that purpose cannot start without a code.
    if (!known_provider(provider) || organization_code.size() > k_max_org_code ||
        (purpose == SsoPurpose::signature && organization_code.empty())) {
        throw http::not_found();
    }
    std::string page = page_origin(referer);
    IssuedToken state = issue_token();
    std::vector<PersonRow> identities = m_context.database.write([&](db::Connection& connection) {
        // The page's origin is kept with the state because the callback's own request does not say
        // where the browser started.
        SecurityRepository(connection)
            .add_sso_state(
                state.hash,
                SsoStateRecord{provider,
                               organization_code.empty()
                                   ? std::nullopt
                                   : std::optional<std::string>{organization_code},
                               page, db::time_text(m_context.clock() + k_state_lifetime), purpose});
        return IdentityRepository(connection).people();
    });
    identities.push_back(
        PersonRow{std::string{k_outsider}, "Visitante externo (fora dos domínios aceitos)"});
    return SsoStart{provider, std::string{provider_name(provider)}, std::move(state.text),
                    std::move(identities), std::move(page)};
}

std::string SsoService::callback(const std::string& provider, const std::string& state_text,
                                 const std::string& email, const Client& client) const {
    if (!known_provider(provider)) {
        throw http::not_found();
    }
    const std::string chosen = lower_ascii(email);
    const std::optional<auth::Sha256> hash = token_hash(state_text);
    const std::string now = now_text(m_context);
    // Text that cannot be a token never reaches the database. Taking the state is a write of its
    // own, finished before the checks below, so a later refusal does not undo it.
    const std::optional<SsoStateRecord> state =
        !hash ? std::nullopt : m_context.database.write([&](db::Connection& connection) {
            return SecurityRepository(connection).take_sso_state(*hash, now);
        });
    // Without a state the starting page is unknown, so the browser goes to the server's default
    // page.
    if (!state) {
        return m_context.page() + "/login?error=sso_provider_error";
    }
    const std::string& page = state->page_origin;
    if (state->provider != provider || state->expires_at <= now || chosen.size() > k_max_identity) {
        return page + "/login?error=sso_provider_error";
    }
    // Both branches return a path that begins with a slash, to be joined to an origin without one.
    return page + m_context.database.write([&](db::Connection& connection) {
        return state->purpose == SsoPurpose::signature
                   ? reauthenticate(connection, *state, chosen)
                   : sign_in(connection, *state, chosen, client);
    });
}

// The page that started may receive the answer when it is this server's or an allowed one.
std::string SsoService::page_origin(const std::string& referer) const {
    const std::string origin = origin_of(referer);
    // The origin must match as a whole, since a session token may later be sent there; a missing
    // or foreign Referer falls back to the default page.
    if (!origin.empty() && (origin == m_context.server_origin || m_context.cors.allows(origin))) {
        return origin;
    }
    return m_context.page();
}

// The path and query to send the browser to.
std::string SsoService::sign_in(db::Connection& connection, const SsoStateRecord& state,
                                const std::string& email, const Client& client) const {
    const Identified identified = identify(connection, m_context, state, email);
    if (!identified.user) {
        return identified.refusal;
    }
    SignIn signed_in;
    // The person can be known and still have no membership in the organisation, or none at all.
    // The browser needs a redirect for that, so this one error is translated and the others go on
    // to the caller.
    try {
        db::Transaction transaction(connection);
        signed_in = after_first_factor(connection, m_context, client, *identified.user,
                                       identified.organization_id);
        transaction.commit();
    } catch (const http::ApiError& error) {
        if (error.code() == "membership_required") {
            return "/login?error=sso_not_authorized";
        }
        throw;
    }
    // Tokens are base64url, whose characters need no escaping in a query.
    if (const Challenge* challenge = std::get_if<Challenge>(&signed_in)) {
        return "/login/sso?mfaToken=" + challenge->token +
               "&mfaSetupRequired=" + (challenge->setup_required ? "true" : "false");
    }
    return "/login/sso?token=" + std::get<OpenedSession>(signed_in).token;
}

// The person proved who they are to the organisation's provider again, from a session they
// already have: a short-lived single-use proof naming them and the organisation goes back where
// a session token would, and no session is opened or ended.
std::string SsoService::reauthenticate(db::Connection& connection, const SsoStateRecord& state,
                                       const std::string& email) const {
    const Identified identified = identify(connection, m_context, state, email);
    if (!identified.user) {
        return identified.refusal;
    }
    // The test for an organisation comes first because the membership lookup and the proof both
    // dereference it.
    if (!identified.organization_id ||
        !IdentityRepository(connection)
             .membership(identified.user->id, *identified.organization_id)) {
        return "/login?error=sso_not_authorized";
    }
    IssuedToken proof = issue_token();
    const db::Clock::time_point now = m_context.clock();
    // Stored by hash like the other tokens, with the provider and both times, so whoever redeems
    // the proof can check whom it names and how old it is. Made at 12:00, it carries 12:05 as its
    // end.
    SecurityRepository(connection)
        .add_sso_reauthentication(
            proof.hash, SsoReauthentication{identified.user->id, *identified.organization_id,
                                            state.provider, db::time_text(now),
                                            db::time_text(now + k_reauthentication_lifetime)});
    return "/login/sso?token=" + proof.text;
}

}  // namespace identity
