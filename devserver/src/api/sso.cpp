/*
 * Plays both halves of a single sign-on exchange without asking for proof of identity. The start
 * route stores a short-lived state holding the provider, organisation code and return page, then
 * renders links that carry the state's text. The callback looks the state up by its hash, applies
 * the account checks and redirects to the stored page with a token or an error code. Both handlers
 * call require_dev_access before doing anything else.
 */
#include <chrono>

#include "api/api.h"
#include "api/dev_access.h"
#include "api/sign_in.h"
#include "auth/identity_repository.h"
#include "http/errors.h"
#include "http/json_body.h"

// A stand-in identity provider for development: the start page lists identities to pick, and
// the callback signs the chosen one in as the real provider's answer would.
namespace api {
namespace {

using http::Call;
using http::Reply;
using nlohmann::json;

// How long the identity page stays usable; after that its links end in sso_provider_error.
constexpr auto k_state_lifetime = std::chrono::minutes(10);
// Listed beside the real people so that the refusal of an outside domain can be tried out.
constexpr std::string_view k_outsider = "visitante@externo.example";
constexpr std::size_t k_max_org_code = 64;
constexpr std::size_t k_max_identity = 254;

bool known_provider(std::string_view provider) {
    return provider == "google" || provider == "microsoft";
}

// Anything but "google" comes out as Microsoft, so call it only after known_provider has accepted
// the value.
std::string_view provider_name(std::string_view provider) {
    return provider == "google" ? "Google" : "Microsoft";
}

// Escapes both kinds of quote, so the result fits inside an attribute as well as in text.
std::string html_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string query_escape(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Plain char may be signed; without the cast a byte above 0x7F could turn into a negative
        // index. "@" is 0x40, so it gives "%40", and the two bytes of a UTF-8 "é" give "%C3%A9".
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4U];
            out += hex[u & 0x0FU];
        }
    }
    return out;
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

// The location may hold a sign-in token, so the reply must not be cached and the browser must not
// pass its address on as a referrer.
Reply redirect(const std::string& location) {
    Reply reply;
    reply.status = 302;
    reply.content_type = "text/plain; charset=utf-8";
    reply.headers = {
        {"Location", location}, {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}};
    return reply;
}

class SsoService {
  public:
    explicit SsoService(const app::Context& context) : m_context(context) {}

    // Stores the state and renders the page of identities; nobody is signed in until a link on it
    // is followed.
    Reply start(const Call& call) const {
        const std::string& provider = call.params.at("provider");
        // A missing parameter reads as empty text, which is stored below as no organisation at
        // all.
        const std::string organization_code{http::trim(call.request.get_param_value("org"))};
        if (!known_provider(provider) || organization_code.size() > k_max_org_code) {
            throw http::not_found();
        }
        // Fixed now and kept in the state, because the callback's own referrer would be the
        // identity page and not the page that began the sign-in.
        const std::string page = page_origin(call.request.get_header_value("Referer"));
        const IssuedToken state = issue_token();
        const auto people = m_context.database.write([&](db::Connection& connection) {
            auth::SecurityRepository security(connection);
            security.add_sso_state(
                state.hash,
                auth::SsoStateRecord{provider,
                                     organization_code.empty()
                                         ? std::nullopt
                                         : std::optional<std::string>{organization_code},
                                     page, db::time_text(m_context.clock() + k_state_lifetime)});
            return security.people();
        });
        const std::string name{provider_name(provider)};
        std::string items;
        // Two escapes in order: the address is escaped for the query, then the whole href for the
        // attribute, which turns "&state=" into "&amp;state=". The provider goes in as it is,
        // since known_provider has limited it to two plain words.
        const auto item = [&](std::string_view email, std::string_view person) {
            const std::string href = "/api/auth/sso/" + provider +
                                     "/callback?identity=" + query_escape(email) +
                                     "&state=" + state.text;
            items += "<li><a href=\"" + html_escape(href) + "\">" + html_escape(person) +
                     " <span>" + html_escape(email) + "</span></a></li>\n";
        };
        for (const auto& [email, person] : people) {
            item(email, person);
        }
        item(k_outsider, "Visitante externo (fora dos domínios aceitos)");
        Reply reply;
        reply.content_type = "text/html; charset=utf-8";
        // The page lists people and carries a live state, hence no caching and no referrer. The
        // content policy permits inline styles and nothing else, so a script or image added here
        // would not load; ordinary links are not restricted by it.
        reply.headers = {{"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
                          "frame-ancestors 'none'; base-uri 'none'"}};
        reply.body =
            "<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Entrar com " +
            name +
            " (desenvolvimento)</title>\n"
            "<style>body{font-family:system-ui,sans-serif;margin:2rem auto;max-width:36rem;"
            "padding:0 1rem;line-height:1.5}ul{list-style:none;padding:0}li{margin:.5rem 0}"
            "a{display:block;padding:.6rem .8rem;border:1px solid #888;border-radius:.4rem;"
            "text-decoration:none;color:inherit}a:focus,a:hover{outline:2px solid #2563eb}"
            "span{display:block;font-size:.9em;opacity:.8}</style>\n</head>\n<body>\n<main>\n"
            "<h1>Entrar com " +
            name +
            "</h1>\n"
            "<p>Provedor de identidade de desenvolvimento. Escolha com qual conta entrar.</p>\n"
            "<ul>\n" +
            items +
            "</ul>\n"
            "<p><a href=\"" +
            html_escape(page + "/login?error=sso_provider_error") +
            "\">Cancelar</a></p>\n</main>\n</body>\n</html>\n";
        return reply;
    }

    // Past the provider check, outcomes are redirects where possible, because a browser is
    // navigating here and could not make use of a JSON error.
    Reply callback(const Call& call) const {
        const std::string& provider = call.params.at("provider");
        if (!known_provider(provider)) {
            throw http::not_found();
        }
        const std::string state_text = call.request.get_param_value("state");
        // Lowered once here because the domain and e-mail comparisons in sign_in are exact.
        const std::string identity = lower_ascii(call.request.get_param_value("identity"));
        const std::optional<auth::Sha256> hash = token_hash(state_text);
        const std::string now = now_text(m_context);
        // Malformed state text has no hash and skips the database.
        const std::optional<auth::SsoStateRecord> state =
            !hash ? std::nullopt : m_context.database.write([&](db::Connection& connection) {
                return auth::SecurityRepository(connection).take_sso_state(*hash, now);
            });
        if (!state) {
            // Without a state the page that started is unknown, so the browser goes to the default
            // one.
            return redirect(m_context.page() + "/login?error=sso_provider_error");
        }
        const std::string& page = state->page_origin;
        // The state must have been issued for this same provider. Its expiry counts from the exact
        // instant, compared as text.
        if (state->provider != provider || state->expires_at <= now ||
            identity.size() > k_max_identity) {
            return redirect(page + "/login?error=sso_provider_error");
        }
        const std::string error_or_target =
            m_context.database.write([&](db::Connection& connection) {
                return sign_in(connection, call, *state, identity);
            });
        // sign_in returns a path starting with "/" for refusals and successes alike, and page is a
        // bare origin, so the two simply join.
        return redirect(page + error_or_target);
    }

  private:
    // The page that started may receive the answer when it is this server's or an allowed one.
    std::string page_origin(const std::string& referer) const {
        // The chosen origin later receives the sign-in token in a redirect, so a referrer is
        // accepted only if it matches; a missing or foreign one falls back to the default page.
        const std::string origin = origin_of(referer);
        if (!origin.empty() &&
            (origin == m_context.server_origin || m_context.cors.allows(origin))) {
            return origin;
        }
        return m_context.page();
    }

    // The path and query to send the browser to.
    std::string sign_in(db::Connection& connection, const Call& call,
                        const auth::SsoStateRecord& state, const std::string& identity) const {
        // Shared by an unknown organisation, domain or user and a missing membership, so the
        // browser does not learn which check failed.
        const std::string not_authorized = "/login?error=sso_not_authorized";
        auth::SecurityRepository security(connection);
        std::optional<std::string> organization_id;
        if (state.organization_code) {
            const auto organization = security.find_organization_by_code(*state.organization_code);
            if (!organization) {
                return not_authorized;
            }
            organization_id = organization->id;
        }
        // The last "@" counts: "a@b@c" has the domain "c". Without one the domain is empty and is
        // refused below.
        const std::size_t at = identity.rfind('@');
        const std::string domain = at == std::string::npos ? "" : identity.substr(at + 1);
        const std::vector<std::string> domains = security.accepted_domains(organization_id);
        if (domain.empty() || std::ranges::find(domains, domain) == domains.end()) {
            return not_authorized;
        }
        const std::optional<auth::UserRecord> user =
            auth::IdentityRepository(connection).find_user_by_login(identity);
        // The lookup also matches login names, so the e-mail is compared as well: the provider
        // vouches for an address, not for a login.
        if (!user || user->email != identity) {
            return not_authorized;
        }
        if (!user->active) {
            return "/login?error=account_inactive";
        }
        // A locked account stays locked on this way in too. The inactive check comes first, so an
        // account that is both is reported as inactive.
        if (is_locked(security, user->id, now_text(m_context))) {
            return "/login?error=account_locked";
        }
        json answer;
        // The transaction lives inside the try block, so an error leaves it uncommitted before the
        // handler runs.
        try {
            db::Transaction transaction(connection);
            answer =
                after_first_factor(connection, m_context, call.request, *user, organization_id);
            transaction.commit();
        } catch (const http::ApiError& error) {
            // Only this error has a page to go to; the others continue to the caller.
            if (error.code() == "membership_required") {
                return not_authorized;
            }
            throw;
        }
        // The answer holds either an mfaToken for a second step or a finished token.
        // mfaSetupRequired is judged by its presence, not its value. The tokens join the query
        // unescaped and must therefore be URL-safe.
        if (answer.contains("mfaRequired")) {
            return "/login/sso?mfaToken=" + answer["mfaToken"].get<std::string>() +
                   "&mfaSetupRequired=" + (answer.contains("mfaSetupRequired") ? "true" : "false");
        }
        return "/login/sso?token=" + answer["token"].get<std::string>();
    }

    // Held by reference: the context must outlive the routes.
    const app::Context& m_context;
};

}  // namespace

void add_sso_routes(http::Router& router, const app::Context& context) {
    // The handlers share this one instance, and their copies of the pointer keep it alive after
    // this function returns.
    const auto service = std::make_shared<const SsoService>(context);
    using http::Access;
    using http::Method;
    router.add(Method::get, "/api/auth/sso/:provider/start", Access::open,
               [service, &context](const Call& call) {
                   require_dev_access(context, call.request);
                   return service->start(call);
               });
    router.add(Method::get, "/api/auth/sso/:provider/callback", Access::open,
               [service, &context](const Call& call) {
                   require_dev_access(context, call.request);
                   return service->callback(call);
               });
}

}  // namespace api
