/*
 * Issues mailed links and carries out what they allow: joining an organization or setting a new
 * password. A token is stored by its hash, while its text goes only into the link. Accepting and
 * resetting run in two phases: a read checks the link and finds the password policy, the slow
 * hashing follows with no database callback running, and a write then consumes the token and
 * applies the change in one transaction. Because the link can change between the phases, the write
 * must check it again. Mail is sent only after the write has finished.
 */
#include "identity/links.h"

#include <chrono>

#include "auth/session_repository.h"
#include "identity/identity_repository.h"
#include "identity/sign_in.h"

namespace identity {
namespace {

using http::ApiError;

// The mail texts spell these lifetimes out ("7 dias" in invitation_message, "1 hora" in
// reset_message), so a change here needs a change there.
constexpr auto k_invite_lifetime = std::chrono::days(7);
constexpr auto k_reset_lifetime = std::chrono::hours(1);

// Covers unknown, malformed, already used and wrong-kind tokens alike, so the reply does not say
// which it was. Only expiry has its own answer.
ApiError token_invalid() {
    return ApiError(404, "token_invalid",
                    "Este link não é válido ou já foi usado. Solicite um novo para continuar.");
}

ApiError token_expired() {
    return ApiError(410, "token_expired", "Este link expirou. Solicite um novo para continuar.");
}

// Joins page, route and token with single slashes and does no escaping, so the token text must be
// fit for a URL path as it stands.
std::string password_link(const app::Context& context, std::string_view route,
                          std::string_view token) {
    return context.page() + "/" + std::string{route} + "/" + std::string{token};
}

mail::Message reset_message(const app::Context& context, std::string_view email,
                            std::string_view token) {
    const std::string link = password_link(context, "redefinir-senha", token);
    return mail::Message{
        {},
        std::string{email},
        "Redefinição de senha do Varnel BPMS",
        "Recebemos um pedido para redefinir a senha da sua conta. Para criar uma nova senha, "
        "abra o link abaixo:\n\n" +
            link +
            "\n\nO link vale por 1 hora e pode ser usado uma única vez. Se você não fez o pedido, "
            "ignore esta mensagem.",
        {link},
        db::time_text(context.clock())};
}

// "olga.nova@x" → "olga.nova", kept to letters, digits, ".", "_" and "-".
std::string login_base(std::string_view email) {
    std::string base;
    // Without an "@", find returns npos and substr keeps the whole text. Capitals are dropped, not
    // lowered, so the address must already be in lower case: "olga+x@y" gives "olgax", but
    // "Olga@y" would give "lga".
    for (const char c : email.substr(0, email.find('@'))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
            base += c;
        }
    }
    // An address with no usable character before the "@" still needs a login, so a fixed base is
    // used and free_login numbers it when taken.
    return base.empty() ? "pessoa" : base;
}

// "olga.nova" → "Olga Nova"
std::string name_from_login(std::string_view login) {
    std::string name;
    bool start = true;
    for (const char c : login) {
        if (c == '.' || c == '_' || c == '-') {
            name += ' ';
            start = true;
        } else {
            // Only a letter straight after the start or a separator is raised. Any other
            // character, such as a digit, is copied and also ends the start state, so "2olga"
            // stays "2olga".
            name += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            start = false;
        }
    }
    return name;
}

// Tries the base itself and then adds numbers from 2: with "olga.nova" and "olga.nova2" taken, the
// result is "olga.nova3". The answer holds only while nobody else adds users, so accept_invite
// calls this in the same transaction that creates the account.
std::string free_login(IdentityRepository& people, const std::string& base) {
    std::string login = base;
    for (int n = 2; people.login_taken(login); ++n) {
        login = base + std::to_string(n);
    }
    return login;
}

}  // namespace

// Opens no transaction and sends nothing; the caller does both. The returned text is the one
// chance to build the link, since only the hash is stored. The record names an organization and no
// user, which is why code handling invitations may dereference organization_id but not user_id.
std::string create_invitation(SecurityRepository& security, std::string_view organization_id,
                              std::string_view email, db::Clock::time_point now) {
    const IssuedToken token = issue_token();
    security.add_link_token(
        token.hash,
        LinkTokenRecord{LinkKind::invite, std::string{email}, std::string{organization_id},
                        std::nullopt, db::time_text(now + k_invite_lifetime), false},
        db::time_text(now));
    return token.text;
}

mail::Message invitation_message(const app::Context& context, std::string_view organization_name,
                                 std::string_view email, std::string_view token) {
    const std::string link = password_link(context, "primeiro-acesso", token);
    return mail::Message{{},
                         std::string{email},
                         "Convite para " + std::string{organization_name} + " no Varnel BPMS",
                         "Você foi convidado para participar de " + std::string{organization_name} +
                             " no Varnel BPMS. Para aceitar o convite, abra o link abaixo:\n\n" +
                             link + "\n\nO link vale por 7 dias e pode ser usado uma única vez.",
                         {link},
                         db::time_text(context.clock())};
}

LinkRecord LinkService::record(std::string_view token) const {
    return m_context.database.read([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const LinkTokenRecord link = open_link(security, token);
        if (link.kind == LinkKind::reset) {
            // A reset link always needs a password, and it belongs to a user, not to one
            // organization. The policy is therefore the strictest among those returned for the
            // user's memberships.
            return LinkRecord{link.kind, link.email, std::nullopt, true,
                              auth::strictest(security.member_policies(*link.user_id))};
        }
        IdentityRepository people(connection);
        std::optional<std::string> organization_name;
        // An organization that is not found leaves the name empty and does not fail the request.
        if (const auto organization = people.find_organization(*link.organization_id)) {
            organization_name = organization->name;
        }
        // A password is asked for only when no account has this e-mail yet, the same test that
        // accept_invite uses.
        return LinkRecord{link.kind, link.email, std::move(organization_name),
                          !people.find_user_by_login(link.email),
                          security.policy(*link.organization_id)};
    });
}

AcceptedInvitation LinkService::accept_invite(std::string_view token,
                                              const GivenPassword& password) const {
    // First look: whether a password is needed and which rules it follows.
    struct Plan {
        LinkTokenRecord link;
        std::optional<auth::UserRecord> existing;
        auth::PasswordPolicy policy;
    };
    const Plan plan = m_context.database.read([&](db::Connection& connection) {
        SecurityRepository security(connection);
        LinkTokenRecord link = open_link(security, token, LinkKind::invite);
        std::optional<auth::UserRecord> existing =
            IdentityRepository(connection).find_user_by_login(link.email);
        const auth::PasswordPolicy policy = security.policy(*link.organization_id);
        return Plan{std::move(link), std::move(existing), policy};
    });
    std::optional<std::string> password_hash;
    // For someone who already has an account the password argument is not looked at, so a missing
    // or faulty password field does no harm. Otherwise the hash is set here, which the account
    // creation below relies on.
    if (!plan.existing) {
        password_hash = checked_password_hash(password, plan.policy);
    }
    return m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        IdentityRepository people(connection);
        db::Transaction transaction(connection);
        const std::string now = now_text(m_context);
        // Another call may have used the link since the read above, so the token is consumed
        // inside the transaction and a false result ends the call before anything is committed.
        // Dereferencing the hash is valid because open_link has already refused a token that has
        // none.
        if (!security.use_link_token(*token_hash(token), now)) {
            throw token_invalid();
        }
        std::string user_id;
        std::string login;
        if (plan.existing) {
            user_id = plan.existing->id;
            login = plan.existing->login;
        } else {
            // The name is built from the final login, after free_login has settled it, and the
            // e-mail is stored as it stands in the invitation.
            login = free_login(people, login_base(plan.link.email));
            user_id = auth::new_id("usr");
            people.create_user(
                NewUser{user_id, login, plan.link.email, name_from_login(login), *password_hash},
                now);
        }
        // Runs for new and existing accounts alike. If the person is already a member, the stored
        // membership is left alone, yet the link is still used up.
        people.add_membership(user_id, *plan.link.organization_id, now);
        transaction.commit();
        return AcceptedInvitation{plan.link.email, login};
    });
}

// The kind is passed to open_link so that an invitation token cannot set a password. It also
// guarantees the user_id that is dereferenced here, since reset links are stored with one.
void LinkService::reset_password(std::string_view token, const GivenPassword& password) const {
    const auth::PasswordPolicy policy = m_context.database.read([&](db::Connection& connection) {
        SecurityRepository security(connection);
        const LinkTokenRecord link = open_link(security, token, LinkKind::reset);
        return auth::strictest(security.member_policies(*link.user_id));
    });
    const std::string password_hash = checked_password_hash(password, policy);
    m_context.database.write([&](db::Connection& connection) {
        SecurityRepository security(connection);
        db::Transaction transaction(connection);
        const std::string now = now_text(m_context);
        // The link is fetched again for its user_id, because only the policy was kept from the
        // first read. Of two calls with the same token, the one that finds it already consumed
        // gets the invalid-link error and changes no password.
        const std::optional<LinkTokenRecord> link = security.link_token(*token_hash(token));
        if (!link || !security.use_link_token(*token_hash(token), now)) {
            throw token_invalid();
        }
        IdentityRepository(connection).set_password(*link->user_id, password_hash);
        security.clear_failures(*link->user_id);
        // Whoever knew the old password is signed out everywhere.
        auth::SessionRepository(connection).revoke_all(*link->user_id, now);
        transaction.commit();
    });
}

void LinkService::forgot_password(const std::string& login) const {
    const std::optional<mail::Message> message =
        m_context.database.write([&](db::Connection& connection) -> std::optional<mail::Message> {
            // Logins and e-mails are matched in lower case, so the typed text is lowered first.
            const std::optional<auth::UserRecord> user =
                IdentityRepository(connection).find_user_by_login(lower_ascii(login));
            // An unknown login and an inactive account both end quietly without mail, which lets
            // the route answer the same way in every case.
            if (!user || !user->active) {
                return std::nullopt;
            }
            SecurityRepository security(connection);
            db::Transaction transaction(connection);
            const db::Clock::time_point now = m_context.clock();
            // Earlier reset links of this user are retired before the new one is added, so that
            // only the latest mail works and the new token is not caught by the same step.
            security.retire_reset_tokens(user->id, db::time_text(now));
            const IssuedToken token = issue_token();
            security.add_link_token(
                token.hash,
                LinkTokenRecord{LinkKind::reset, user->email, std::nullopt, user->id,
                                db::time_text(now + k_reset_lifetime), false},
                db::time_text(now));
            transaction.commit();
            return reset_message(m_context, user->email, token.text);
        });
    // Sending waits until the write callback has returned, so a mailed link refers to a committed
    // token and the mailbox does not hold up the database.
    if (message) {
        m_context.mailbox.send(*message);
    }
}

void LinkService::invite(std::string_view email, std::string_view organization_code) const {
    const mail::Message message = m_context.database.write([&](db::Connection& connection) {
        const std::optional<auth::OrganizationRecord> organization =
            IdentityRepository(connection).find_organization_by_code(organization_code);
        if (!organization) {
            // Raised as an error on the orgCode field, before any token is issued or transaction
            // opened.
            throw http::invalid_fields(nlohmann::json{{"orgCode", "Organização não encontrada."}});
        }
        SecurityRepository security(connection);
        db::Transaction transaction(connection);
        const std::string token =
            create_invitation(security, organization->id, email, m_context.clock());
        transaction.commit();
        return invitation_message(m_context, organization->name, email, token);
    });
    m_context.mailbox.send(message);
}

// An unused, unexpired link (of that kind, when given).
LinkTokenRecord LinkService::open_link(SecurityRepository& security, std::string_view token,
                                       std::optional<LinkKind> kind) const {
    // A token that cannot be hashed is refused without a lookup. Callers rely on this when they
    // later dereference token_hash for the same text.
    const std::optional<auth::Sha256> hash = token_hash(token);
    if (!hash) {
        throw token_invalid();
    }
    std::optional<LinkTokenRecord> link = security.link_token(*hash);
    if (!link || link->used || (kind && link->kind != *kind)) {
        throw token_invalid();
    }
    // Times are compared as text, which works only while the stored format sorts in time order. A
    // link whose expiry equals the current time already counts as expired.
    if (link->expires_at <= now_text(m_context)) {
        throw token_expired();
    }
    return std::move(*link);
}

// Hashing is slow on purpose: it runs outside the database lock.
std::string LinkService::checked_password_hash(const GivenPassword& password,
                                               const auth::PasswordPolicy& policy) const {
    // A held-back field error surfaces here, at the point where a password is really needed. The
    // policy is checked next, so the costly hash is computed only for a password that will be
    // accepted.
    if (const http::ApiError* problem = std::get_if<http::ApiError>(&password)) {
        throw *problem;
    }
    const std::string& text = std::get<std::string>(password);
    if (const std::optional<std::string> problem = auth::password_problem(policy, text)) {
        throw http::invalid_fields(nlohmann::json{{"password", *problem}});
    }
    return m_context.hasher.hash(text);
}

}  // namespace identity
