/*
 * Issues and redeems the mailed links that let someone join an organisation or choose a new
 * password. The link carries a token's text while the database gets its hash, so a presented token
 * is hashed again to be found. Redeeming takes three steps: a read that checks the link and
 * fetches the password policy, the slow password hash with no database call open, and a write that
 * spends the token and applies the change in one transaction. The write has to check the token
 * again, because another request may have used it in between.
 */
#include "api/links.h"

#include <chrono>
#include <memory>

#include "api/sign_in.h"
#include "auth/identity_repository.h"
#include "auth/password_policy.h"
#include "auth/session_repository.h"
#include "http/errors.h"
#include "http/json_body.h"

namespace api {
namespace {

using http::ApiError;
using http::Call;
using nlohmann::json;

// The mail texts state these lifetimes in words ("7 dias", "1 hora"), so a change here needs the
// same change in invitation_message or reset_message.
constexpr auto k_invite_lifetime = std::chrono::days(7);
constexpr auto k_reset_lifetime = std::chrono::hours(1);
constexpr std::size_t k_max_password = 1024;
constexpr std::size_t k_max_login = 256;
constexpr std::size_t k_max_token = 256;

// One answer covers malformed, unknown, used and wrong-kind tokens, so the caller does not learn
// which of these it was.
ApiError token_invalid() {
    return ApiError(404, "token_invalid",
                    "Este link não é válido ou já foi usado. Solicite um novo para continuar.");
}

// Kept apart from token_invalid so the page can say that the link was once good. open_link tests
// for use first, so a link both used and expired gets the 404.
ApiError token_expired() {
    return ApiError(410, "token_expired", "Este link expirou. Solicite um novo para continuar.");
}

// Nothing is escaped here: the route and the token must already be fit for a URL path.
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
    // Capitals are dropped, not lowered: "Olga@x" would give "lga", so the address must already be
    // in lower case. Bytes outside ASCII go too. Without an "@", find returns npos and the whole
    // text is used.
    std::string base;
    for (const char c : email.substr(0, email.find('@'))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
            base += c;
        }
    }
    // An address such as "+@x" leaves no characters at all; the fallback keeps the login from
    // being empty, and free_login numbers the repeats.
    return base.empty() ? "pessoa" : base;
}

// "olga.nova" → "Olga Nova"
std::string name_from_login(std::string_view login) {
    std::string name;
    // True at the start and after a separator, so just the first letter of each part is raised.
    // Digits pass unchanged: "olga.nova2" becomes "Olga Nova2".
    bool start = true;
    for (const char c : login) {
        if (c == '.' || c == '_' || c == '-') {
            name += ' ';
            start = true;
        } else {
            name += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            start = false;
        }
    }
    return name;
}

// Holds no state but a reference to the context, and its public methods are const, so one instance
// serves all four routes.
class LinkService {
  public:
    explicit LinkService(const app::Context& context) : m_context(context) {}

    // Tells the page what to show for a link before it is redeemed. It does not spend the token,
    // so the page can be reloaded. No kind is passed to open_link, so invitations and resets are
    // both accepted.
    json record(const Call& call) const {
        return m_context.database.read([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            const auth::LinkTokenRecord link = open_link(security, call.params.at("token"));
            json answer{{"type", link.kind == auth::LinkKind::invite ? "invite" : "reset"},
                        {"email", link.email}};
            // The kind decides which id is set: create_invitation fills organization_id and
            // forgot_password fills user_id, each leaving the other empty. The dereferences in
            // both branches rely on that.
            if (link.kind == auth::LinkKind::invite) {
                const auto organization =
                    auth::IdentityRepository(connection).find_organization(*link.organization_id);
                answer["organizationName"] = organization ? json(organization->name) : json();
                // Must agree with accept_invite, which asks for a password under the same
                // condition: no account is found for the address.
                answer["passwordRequired"] =
                    !auth::IdentityRepository(connection).find_user_by_login(link.email);
                answer["passwordPolicy"] =
                    auth::policy_json(security.policy(*link.organization_id));
            } else {
                answer["organizationName"] = nullptr;
                answer["passwordRequired"] = true;
                // The user may belong to several organisations, so the new password has to satisfy
                // the strictest of their policies.
                answer["passwordPolicy"] =
                    auth::policy_json(auth::strictest(security.member_policies(*link.user_id)));
            }
            return answer;
        });
    }

    // Adds the invited person to the organisation, creating the account first when the address has
    // none.
    json accept_invite(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        // Only the token is read at this point. The password comes from the same body later, in
        // checked_password_hash, because its policy is unknown until the link has been found.
        const std::string token = fields.required_text("token", k_max_token, "Link inválido.");
        fields.finish();
        // First look: whether a password is needed and which rules it follows.
        struct Plan {
            auth::LinkTokenRecord link;
            std::optional<auth::UserRecord> existing;
            auth::PasswordPolicy policy;
        };
        // The plan is returned by value so that the password can be hashed after the read has
        // ended.
        const Plan plan = m_context.database.read([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            auth::LinkTokenRecord link = open_link(security, token, auth::LinkKind::invite);
            std::optional<auth::UserRecord> existing =
                auth::IdentityRepository(connection).find_user_by_login(link.email);
            const auth::PasswordPolicy policy = security.policy(*link.organization_id);
            return Plan{std::move(link), std::move(existing), policy};
        });
        std::optional<std::string> password_hash;
        // Someone who already has an account keeps their password; the hash stays empty and is not
        // used below.
        if (!plan.existing) {
            password_hash = checked_password_hash(body, plan.policy);
        }
        return m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            db::Transaction transaction(connection);
            const std::string now = now_text(m_context);
            // The link was open in the earlier read, but a second request may have spent it during
            // the hashing. Spending it before any other change means the loser of that race
            // creates nothing. The dereference holds because open_link has already refused text
            // without a hash.
            if (!security.use_link_token(*token_hash(token), now)) {
                throw token_invalid();
            }
            std::string user_id;
            std::string login;
            if (plan.existing) {
                user_id = plan.existing->id;
                login = plan.existing->login;
            } else {
                // The search for a free login shares the transaction with create_user. With
                // "olga.nova" taken, "olga.nova@x" gets the login "olga.nova2" and the name "Olga
                // Nova2".
                login = free_login(security, login_base(plan.link.email));
                user_id = auth::new_id("usr");
                security.create_user(auth::NewUser{user_id, login, plan.link.email,
                                                   name_from_login(login), *password_hash},
                                     now);
            }
            security.add_membership(user_id, *plan.link.organization_id, now);
            // Spending the token, creating the account and adding the membership are committed
            // together, so a failure on the way does not use up the invitation.
            transaction.commit();
            // A new user has not chosen the login, so the reply has to tell them what it is.
            return json{{"email", plan.link.email}, {"login", login}};
        });
    }

    // Follows the order of accept_invite: check the link, hash outside the database, then spend
    // the token and change the account in one transaction.
    void reset_password(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string token = fields.required_text("token", k_max_token, "Link inválido.");
        fields.finish();
        const auth::PasswordPolicy policy =
            m_context.database.read([&](db::Connection& connection) {
                auth::SecurityRepository security(connection);
                const auth::LinkTokenRecord link =
                    open_link(security, token, auth::LinkKind::reset);
                return auth::strictest(security.member_policies(*link.user_id));
            });
        const std::string password_hash = checked_password_hash(body, policy);
        m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            db::Transaction transaction(connection);
            const std::string now = now_text(m_context);
            // The first read handed back just the policy, so the record is loaded again here for
            // its user id.
            const std::optional<auth::LinkTokenRecord> link =
                security.link_token(*token_hash(token));
            if (!link || !security.use_link_token(*token_hash(token), now)) {
                throw token_invalid();
            }
            security.set_password(*link->user_id, password_hash);
            // Failed attempts counted against the old password are cleared along with it.
            security.clear_failures(*link->user_id);
            // Whoever knew the old password is signed out everywhere.
            auth::SessionRepository(connection).revoke_all(*link->user_id, now);
            transaction.commit();
        });
    }

    // Returns normally whether or not a mail goes out, which lets the route give one answer for
    // both.
    void forgot_password(const Call& call) const {
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string login = lower_ascii(fields.required_text(
            "login", k_max_login, "Informe o usuário ou e-mail.", http::FieldReader::Trim::yes));
        fields.finish();
        const std::optional<mail::Message> message = m_context.database.write(
            [&](db::Connection& connection) -> std::optional<mail::Message> {
                const std::optional<auth::UserRecord> user =
                    auth::IdentityRepository(connection).find_user_by_login(login);
                // Unknown and inactive accounts end here silently; an error would reveal which
                // logins exist.
                if (!user || !user->active) {
                    return std::nullopt;
                }
                auth::SecurityRepository security(connection);
                db::Transaction transaction(connection);
                const db::Clock::time_point now = m_context.clock();
                // Has to come before add_link_token: in the other order the new token would be
                // retired with the old ones. Afterwards only the newest reset link is open.
                security.retire_reset_tokens(user->id, db::time_text(now));
                const IssuedToken token = issue_token();
                // The address comes from the stored user, since the caller may have typed a login
                // name instead of an e-mail.
                security.add_link_token(
                    token.hash,
                    auth::LinkTokenRecord{auth::LinkKind::reset, user->email, std::nullopt,
                                          user->id, db::time_text(now + k_reset_lifetime), false},
                    db::time_text(now));
                transaction.commit();
                return reset_message(m_context, user->email, token.text);
            });
        // Sent after the commit and outside the write, so the link already works when the mail
        // arrives and sending does not hold up the database.
        if (message) {
            m_context.mailbox.send(*message);
        }
    }

  private:
    // An unused, unexpired link (of that kind, when given).
    auth::LinkTokenRecord open_link(auth::SecurityRepository& security, std::string_view token,
                                    std::optional<auth::LinkKind> kind = std::nullopt) const {
        // Text that is not a well-formed token yields no hash and is refused without a lookup.
        const std::optional<auth::Sha256> hash = token_hash(token);
        if (!hash) {
            throw token_invalid();
        }
        std::optional<auth::LinkTokenRecord> link = security.link_token(*hash);
        if (!link || link->used || (kind && link->kind != *kind)) {
            throw token_invalid();
        }
        // Both times are text, so this relies on a format that sorts in time order. Equality
        // counts as expired: a reset link issued at 12:00 is refused from exactly 13:00.
        if (link->expires_at <= now_text(m_context)) {
            throw token_expired();
        }
        return std::move(*link);
    }

    // Hashing is slow on purpose: it runs outside the database lock.
    std::string checked_password_hash(const json& body, const auth::PasswordPolicy& policy) const {
        // A second reader over the body its caller has already read the token from; this one takes
        // just the password.
        http::FieldReader fields(body);
        const std::string password =
            fields.required_text("password", k_max_password, "Informe a nova senha.");
        fields.finish();
        // Reported as an error of the "password" field, so the form can show the broken rule
        // beside its input.
        if (const std::optional<std::string> problem = auth::password_problem(policy, password)) {
            throw http::invalid_fields(json{{"password", *problem}});
        }
        return m_context.hasher.hash(password);
    }

    // Tries the base, then adds numbers from 2: "ana", "ana2", "ana3". The answer holds only as
    // long as nobody else can add a login, so call it inside the transaction that creates the
    // user.
    static std::string free_login(auth::SecurityRepository& security, const std::string& base) {
        std::string login = base;
        for (int n = 2; security.login_taken(login); ++n) {
            login = base + std::to_string(n);
        }
        return login;
    }

    // A reference, so the context must outlive the service and the routes that share it.
    const app::Context& m_context;
};

}  // namespace

// Opens no transaction of its own, so the insert belongs to whatever the caller has open. The
// returned text must go into the mail, because only its hash is stored and it cannot be read back.
std::string create_invitation(auth::SecurityRepository& security, std::string_view organization_id,
                              std::string_view email, db::Clock::time_point now) {
    const IssuedToken token = issue_token();
    security.add_link_token(token.hash,
                            auth::LinkTokenRecord{auth::LinkKind::invite, std::string{email},
                                                  std::string{organization_id}, std::nullopt,
                                                  db::time_text(now + k_invite_lifetime), false},
                            db::time_text(now));
    return token.text;
}

// Only builds the message; sending it is left to the caller, who can then wait until the
// invitation is committed.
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

// The routes are open because their callers cannot sign in yet: the token in the link stands in
// for a session. Each handler holds a copy of the shared pointer, which keeps the service alive as
// long as the routes.
void add_link_routes(http::Router& router, const app::Context& context) {
    const auto service = std::make_shared<const LinkService>(context);
    using http::Access;
    using http::Method;
    router.add(Method::get, "/api/auth/tokens/:token", Access::open,
               [service](const Call& call) { return http::data_reply(service->record(call)); });
    router.add(Method::post, "/api/auth/accept-invite", Access::open, [service](const Call& call) {
        return http::data_reply(service->accept_invite(call));
    });
    router.add(Method::post, "/api/auth/reset-password", Access::open, [service](const Call& call) {
        service->reset_password(call);
        return http::data_reply(nullptr);
    });
    // The same answer whether the login exists or not.
    router.add(Method::post, "/api/auth/forgot-password", Access::open,
               [service](const Call& call) {
                   service->forgot_password(call);
                   return http::data_reply(nullptr);
               });
}

}  // namespace api
