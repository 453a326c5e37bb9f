/*
 * Offers development aids over HTTP: reading captured mail, listing the demo accounts and creating
 * an invitation. The routes are open to callers without a session, so each handler calls
 * require_dev_access before anything else; a new route here must do the same. That check relies on
 * is_loopback_host, defined below, to judge the Host header.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "app/dev_access.h"
#include "app/dev_routes.h"
#include "http/json_body.h"
#include "identity/links.h"
#include "identity/sign_in.h"
#include "mail/mailbox.h"
#include "seed/demo_seed.h"

namespace app {
namespace {

using http::Call;
using nlohmann::json;

constexpr std::size_t k_max_email = 254;

// A rough shape test, not full address syntax: one "@" with text on both sides and no blanks,
// slashes or line breaks. "a@b" passes; "@b", "a@" and "a@b@c" do not.
bool looks_like_email(std::string_view email) {
    const std::size_t at = email.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
           email.find('@', at + 1) == std::string_view::npos &&
           std::ranges::none_of(email, [](char c) {
               return c == ' ' || c == '\t' || c == '/' || c == '\\' || c == '\n' || c == '\r';
           });
}

// The whole text must be the number, so "8080x" fails because parsing stops before the end. Five
// characters at most keep the value well inside int.
bool is_port(std::string_view text, int port) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && text.size() <= 5 && error == std::errc{} &&
           end == text.data() + text.size() && value == port;
}

}  // namespace

bool is_loopback_host(std::string_view host, int port) {
    // "name", "name:port", "[address]" or "[address]:port".
    const bool bracketed = host.starts_with('[');
    const std::size_t name_end = host.find(bracketed ? ']' : ':');
    if (bracketed && name_end == std::string_view::npos) {
        return false;
    }
    // For "[::1]:8080" name_end is 4, the name is "::1" and the rest ":8080". For "localhost"
    // name_end is npos, so the name is the whole host and the rest is empty. The copy gives
    // inet_pton the terminated string it needs.
    const std::string name{bracketed ? host.substr(1, name_end - 1) : host.substr(0, name_end)};
    const std::string_view rest = name_end == std::string_view::npos
                                      ? std::string_view{}
                                      : host.substr(name_end + (bracketed ? 1 : 0));
    // Without a port only 80 fits, the HTTP default. The colon test turns away text stuck to the
    // bracket, as in "[::1]8080".
    const bool own_port =
        rest.empty() ? port == 80 : rest.starts_with(':') && is_port(rest.substr(1), port);
    if (!own_port) {
        return false;
    }
    if (bracketed) {
        in6_addr address{};
        return inet_pton(AF_INET6, name.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    // Only the four-decimal form: a name such as "127.0.0.1.example.com" is someone's domain.
    in_addr address{};
    return identity::lower_ascii(name) == "localhost" ||
           (inet_pton(AF_INET, name.c_str(), &address) == 1 &&
            (ntohl(address.s_addr) >> 24) == 127);
}

// The handlers keep a reference to the context, which must therefore outlive the router.
void add_dev_routes(http::Router& router, const Context& context) {
    using http::Access;
    using http::Method;

    router.add(Method::get, "/api/dev/mailbox", Access::open, [&context](const Call& call) {
        require_dev_access(context, call.request);
        const std::string to = call.request.get_param_value("to");
        if (http::trim(to).empty()) {
            throw http::invalid_fields(json{{"to", "Informe o destinatário."}});
        }
        json messages = json::array();
        for (const mail::Message& message : context.mailbox.messages_to(http::trim(to))) {
            messages.push_back(mail::message_json(message));
        }
        return http::data_reply(json{{"messages", std::move(messages)}});
    });

    router.add(Method::get, "/api/dev/demo-access", Access::open, [&context](const Call& call) {
        require_dev_access(context, call.request);
        json accounts = json::array();
        for (const seed::DemoAccount& account : seed::demo_accounts()) {
            accounts.push_back(json{{"login", account.login},
                                    {"name", account.name},
                                    {"description", account.description}});
        }
        return http::data_reply(
            json{{"accounts", std::move(accounts)}, {"password", context.demo_password}});
    });

    router.add(Method::post, "/api/dev/invitations", Access::open, [&context](const Call& call) {
        require_dev_access(context, call.request);
        const json body = http::parse_object(call.request.body);
        http::FieldReader fields(body);
        const std::string email = identity::lower_ascii(fields.required_text(
            "email", k_max_email, "Informe o e-mail.", http::FieldReader::Trim::yes));
        const std::string code = fields.required_text("orgCode", 64, "Informe a organização.",
                                                      http::FieldReader::Trim::yes);
        // Problems with the required fields are settled first, so the shape test sees an address
        // that was actually given.
        fields.finish();
        if (!looks_like_email(email)) {
            throw http::invalid_fields(json{{"email", "Informe um e-mail válido."}});
        }
        identity::LinkService(context).invite(email, code);
        return http::data_reply(json{{"email", email}, {"orgCode", code}}, 201);
    });
}

}  // namespace app
