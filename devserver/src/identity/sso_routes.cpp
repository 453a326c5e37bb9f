/*
 * Serves the two browser-facing steps of the development sign-in: a page of links, one for each
 * identity, and the callback those links lead to. The start handler turns the query into a purpose
 * and has SsoService create the state, which start_page writes into each link. The callback
 * handler passes state and identity back to the service and redirects to the address it returns.
 * Both handlers check development access before anything else.
 */
#include <memory>

#include "app/dev_access.h"
#include "http/json_body.h"
#include "identity/routes.h"
#include "identity/sso.h"

namespace identity {
namespace {

using http::Call;
using http::Reply;

// Works in one pass over the input, so the '&' of an entity it has just written is not escaped
// again. Both quote marks are covered because the result also goes inside attributes.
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
        // The cast matters where char is signed: a byte above 127 would be negative and give a
        // wrong index into hex. '@' is 0x40 and becomes "%40"; 'ã' is two bytes in UTF-8 and
        // becomes "%C3%A3".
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

// The location can carry a session token in its query, so the answer must not be cached and the
// address must not travel on as a referrer. It is written as given, so callers escape it.
Reply redirect(const std::string& location) {
    Reply reply;
    reply.status = 302;
    reply.content_type = "text/plain; charset=utf-8";
    reply.headers = {
        {"Location", location}, {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}};
    return reply;
}

// The provider's page: one link per identity, each to the callback with the state.
Reply start_page(const SsoStart& start) {
    std::string items;
    for (const PersonRow& person : start.identities) {
        // Two escapes in this order: the e-mail is first made fit for a query, then the whole
        // address for an attribute. The '&' before "state" is written as "&amp;" and the browser
        // turns it back.
        const std::string href = "/api/auth/sso/" + start.provider +
                                 "/callback?identity=" + query_escape(person.email) +
                                 "&state=" + start.state;
        items += "<li><a href=\"" + html_escape(href) + "\">" + html_escape(person.name) +
                 " <span>" + html_escape(person.email) + "</span></a></li>\n";
    }
    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    // The page has no scripts and its styles are inline, so the policy allows only those styles.
    // Choosing an identity is plain link navigation, which form-action does not affect.
    reply.headers = {{"Cache-Control", "no-store"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
                      "frame-ancestors 'none'; base-uri 'none'"}};
    // provider_name goes in unescaped because it is one of two fixed names; items was escaped
    // piece by piece as it was built.
    reply.body =
        "<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Entrar com " +
        start.provider_name +
        " (desenvolvimento)</title>\n"
        "<style>body{font-family:system-ui,sans-serif;margin:2rem auto;max-width:36rem;"
        "padding:0 1rem;line-height:1.5}ul{list-style:none;padding:0}li{margin:.5rem 0}"
        "a{display:block;padding:.6rem .8rem;border:1px solid #888;border-radius:.4rem;"
        "text-decoration:none;color:inherit}a:focus,a:hover{outline:2px solid #2563eb}"
        "span{display:block;font-size:.9em;opacity:.8}</style>\n</head>\n<body>\n<main>\n"
        "<h1>Entrar com " +
        start.provider_name +
        "</h1>\n"
        "<p>Provedor de identidade de desenvolvimento. Escolha com qual conta entrar.</p>\n"
        "<ul>\n" +
        items +
        "</ul>\n"
        "<p><a href=\"" +
        html_escape(start.page + "/login?error=sso_provider_error") +
        "\">Cancelar</a></p>\n</main>\n</body>\n</html>\n";
    return reply;
}

}  // namespace

// Only where the development aids are: the provider is a stand-in.
void add_sso_routes(http::Router& router, const app::Context& context) {
    const auto service = std::make_shared<const SsoService>(context);
    using http::Access;
    using http::Method;

    // The handlers capture the context by reference, besides the one the service holds, so it must
    // outlive the router.
    router.add(
        Method::get, "/api/auth/sso/:provider/start", Access::open,
        [service, &context](const Call& call) {
            app::require_dev_access(context, call.request);
            const std::string organization_code{http::trim(call.request.get_param_value("org"))};
            const std::string purpose = call.request.get_param_value("purpose");
            // An empty purpose means signing in. The match is exact: "Signature" is not found.
            if (!purpose.empty() && purpose != "signature") {
                throw http::not_found();
            }
            return start_page(service->start(
                call.params.at("provider"), organization_code, call.header("Referer"),
                purpose.empty() ? SsoPurpose::sign_in : SsoPurpose::signature));
        });

    router.add(Method::get, "/api/auth/sso/:provider/callback", Access::open,
               [service, &context](const Call& call) {
                   app::require_dev_access(context, call.request);
                   return redirect(service->callback(
                       call.params.at("provider"), call.request.get_param_value("state"),
                       call.request.get_param_value("identity"), client_of(call)));
               });
}

}  // namespace identity
