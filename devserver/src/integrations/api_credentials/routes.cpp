/*
 * Serves the credential routes: reads filters and bodies from the HTTP call, hands them to the
 * service functions and turns the resulting rows into JSON. The list goes through http::add_paged,
 * which is given one function to read the filters, one for a page of rows and one for the total.
 * Creating and revoking are plain posts that leave the "admin" check to the service. The service
 * is copied into the handlers that capture it, and a copy holds only pointers, so the context's
 * database and clock must outlive the router.
 */
#include "integrations/api_credentials/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "integrations/api_credentials/json.h"
#include "integrations/api_credentials/service.h"

namespace integrations::api_credentials {
namespace {

using nlohmann::json;

// Carries the caller beside the filters because list_page and list_count check the caller's rights
// themselves. `caller` is a reference, so a Filters is good only as long as the principal it
// points to.
struct Filters {
    const auth::Principal& caller;
    ListFilters list;
};

// q (name or key prefix), status and scope; empty values are no filter.
Filters list_filters(const http::Call& call, const CredentialService& service) {
    // Errors are gathered over both fields before anything is thrown, so a call with a bad status
    // and a bad scope hears of both at once.
    json errors = json::object();
    std::optional<Status> status;
    if (const std::optional<std::string> name = http::text_filter(call.request, "status")) {
        status = parse_status(*name);
        if (!status) {
            errors["status"] = "Use active, revoked ou expired.";
        }
    }
    std::optional<Scope> scope;
    if (const std::optional<std::string> name = http::text_filter(call.request, "scope")) {
        scope = parse_scope(*name);
        if (!scope) {
            errors["scope"] = "Escopo desconhecido.";
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    // The clock is read here and kept in the filters, so the queries that use them judge expiry at
    // this one instant.
    return Filters{call.who(), ListFilters{auth::require_organization_of(call).id,
                                           http::search_text(call.request), status, scope,
                                           db::time_text(service.now())}};
}

json credentials_json(const std::vector<CredentialRow>& rows) {
    json list = json::array();
    for (const CredentialRow& row : rows) {
        list.push_back(credential_json(row));
    }
    return list;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    const CredentialService service(context.database, context.clock);
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, context.database, "/api/api-credentials",
        http::PagedList<Filters>{
            auth::require_organization_of,
            [service](const Call& call) { return list_filters(call, service); },
            [](db::Connection& connection, const Filters& filters, const http::PageWindow& window) {
                return credentials_json(
                    list_page(connection, filters.caller, filters.list, window));
            },
            [](db::Connection& connection, const Filters& filters) {
                return list_count(connection, filters.caller, filters.list);
            }});

    // Not under Idempotency: its store keeps answers for replay, and this answer holds the one
    // copy of the secret. A repeated Idempotency-Key is not looked at: every call that passes
    // the checks makes a new credential with a new secret.
    router.add(Method::post, "/api/api-credentials", Access::signed_in,
               [service](const Call& call) {
                   const json body = http::parse_object(call.request.body);
                   const CreatedCredential created = service.create(call.who(), body);
                   http::Reply reply =
                       http::data_reply(json{{"credential", credential_json(created.credential)},
                                             {"secret", created.secret}},
                                        201);
                   // The body holds the secret, so no cache on the way may keep it.
                   reply.headers.emplace_back("Cache-Control", "no-store");
                   return reply;
               });

    // The id is passed on as it stands in the path; the service looks it up within the caller's
    // organisation, so an id from elsewhere answers as not found.
    router.add(Method::post, "/api/api-credentials/:id/revoke", Access::signed_in,
               [service](const Call& call) {
                   return http::data_reply(
                       credential_json(service.revoke(call.who(), call.params.at("id"))));
               });
}

}  // namespace integrations::api_credentials
