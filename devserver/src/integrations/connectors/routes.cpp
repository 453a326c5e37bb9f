/*
 * Binds the connector HTTP paths to ConnectorService and the test path to ConnectorRunner. A
 * handler reads the path parameters and body, passes the caller on to the service, and turns the
 * returned rows into JSON. Paged lists are given as functions that build the filters once per
 * call, fetch a page and count the matches. Changes to connectors and operations run inside
 * Idempotency, while credential changes and tests do not. The handlers keep pointers into the
 * application context, so the context must outlive the router.
 */
#include "integrations/connectors/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "integrations/connectors/json.h"
#include "integrations/connectors/runner.h"
#include "integrations/connectors/service.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;

// What the connector list's page and count functions both receive, so the total is counted under
// the same search as the page. The caller is held by reference, so a value is usable only while
// that principal lives.
struct ListFilters {
    const auth::Principal& caller;
    ConnectorFilters filters;
};

// Has no organization id, unlike the other two filter types: the service receives the caller and
// the connector id and works from those.
struct OperationFilters {
    const auth::Principal& caller;
    std::string connector_id;
    std::optional<std::string> q;
};

// The caller travels beside the SQL filters because the service takes both, for the page as well
// as for the count.
struct HistoryFilters {
    const auth::Principal& caller;
    ExecutionFilters filters;
};

}  // namespace

// Called with a context that stays alive for as long as requests are served. The service and
// runner are local here, so each lambda captures its own copy.
void add_routes(http::Router& router, const app::Context& context) {
    const ConnectorService service(context);
    const ConnectorRunner runner(context);
    // Pointers, so that the lambdas capture an address by value; capturing the context's members
    // by reference through a local name would be easier to get wrong when handlers run after this
    // function has returned.
    const http::Idempotency* idempotency = &context.idempotency;
    db::Database* database = &context.database;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/connectors/options", Access::signed_in,
               [service](const Call& call) {
                   // Started as an array so that no matches give [] in the reply; a default json
                   // value would give null.
                   json list = json::array();
                   for (const ConnectorRow& row :
                        service.options(call.who(), http::search_text(call.request))) {
                       list.push_back(option_json(row));
                   }
                   return http::data_reply(list);
               });

    // The first function given is the organization check, the second builds the filters, the third
    // returns one page and the fourth the total. The last two run on the connection they are
    // handed and open none themselves.
    http::add_paged(router, context.database, "/api/connectors",
                    http::PagedList<ListFilters>{
                        auth::require_organization_of,
                        [](const Call& call) {
                            // The organization id comes from the same check that guards the list,
                            // and the search text and active flag come from the request.
                            return ListFilters{
                                call.who(), ConnectorFilters{auth::require_organization_of(call).id,
                                                             http::search_text(call.request),
                                                             http::active_filter(call.request)}};
                        },
                        [service](db::Connection& connection, const ListFilters& list,
                                  const http::PageWindow& window) {
                            json answer = json::array();
                            for (const ConnectorView& view :
                                 service.list(connection, list.caller, list.filters, window)) {
                                answer.push_back(connector_json(view));
                            }
                            return answer;
                        },
                        [service](db::Connection& connection, const ListFilters& list) {
                            return service.count(connection, list.caller, list.filters);
                        }});

    router.add(Method::post, "/api/connectors", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // Parsing and creating both sit inside the callback, so a repeated key that is
                   // answered from the stored reply creates no second connector.
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(connector_json(service.create(call.who(), body)),
                                               201);
                   });
               });

    router.add(Method::put, "/api/connectors/:id", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // The id comes from the path and is passed beside the body, so the path decides
                   // which connector is changed.
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(
                           connector_json(service.update(call.who(), call.params.at("id"), body)));
                   });
               });

    router.add(Method::del, "/api/connectors/:id", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // Deleting a connector only deactivates it: the reply is the connector itself,
                   // and the runner later answers connector_inactive for its operations.
                   return idempotency->run(call, [&] {
                       return http::data_reply(
                           connector_json(service.deactivate(call.who(), call.params.at("id"))));
                   });
               });

    // Not under Idempotency: its store keeps the request body for comparison, and this body is
    // the credential in the clear.
    router.add(Method::put, "/api/connectors/:id/secrets/:environment", Access::signed_in,
               [service](const Call& call) {
                   // The body goes straight to the service and the reply is built from what the
                   // service returns, not from the body.
                   const json body = http::parse_object(call.request.body);
                   return http::data_reply(secret_json(service.put_secret(
                       call.who(), call.params.at("id"), call.params.at("environment"), body)));
               });

    router.add(Method::del, "/api/connectors/:id/secrets/:environment", Access::signed_in,
               [service](const Call& call) {
                   // Reads no body: the connector and environment in the path are enough to name
                   // the credential.
                   return http::data_reply(secret_json(service.delete_secret(
                       call.who(), call.params.at("id"), call.params.at("environment"))));
               });

    // add_paged takes a fixed path; the connector's id is read from the call's parameters.
    http::add_paged(
        router, context.database, "/api/connectors/:id/operations",
        http::PagedList<OperationFilters>{
            auth::require_organization_of,
            [](const Call& call) {
                // The connector id is copied out of the path here because the page and count
                // functions receive only these filters and not the call.
                return OperationFilters{call.who(), call.params.at("id"),
                                        http::search_text(call.request)};
            },
            [service](db::Connection& connection, const OperationFilters& filters,
                      const http::PageWindow& window) {
                // An empty array is also the right answer for a page past the end, where the loop
                // adds nothing.
                json answer = json::array();
                for (const OperationRow& row : service.operations(
                         connection, filters.caller, filters.connector_id, filters.q, window)) {
                    answer.push_back(operation_json(row));
                }
                return answer;
            },
            [service](db::Connection& connection, const OperationFilters& filters) {
                return service.operation_count(connection, filters.caller, filters.connector_id,
                                               filters.q);
            }});

    router.add(Method::get, "/api/connectors/:id/operations/:operationId", Access::signed_in,
               [service](const Call& call) {
                   // Both ids are passed on, so the service can tell an operation of this
                   // connector from one of another.
                   return http::data_reply(operation_json(service.operation(
                       call.who(), call.params.at("id"), call.params.at("operationId"))));
               });

    router.add(Method::post, "/api/connectors/:id/operations", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // The connector id comes from the path even when the body holds one, as the
                   // service receives it as a separate argument.
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(operation_json(service.create_operation(
                                                   call.who(), call.params.at("id"), body)),
                                               201);
                   });
               });

    router.add(Method::put, "/api/connectors/:id/operations/:operationId", Access::signed_in,
               [service, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       return http::data_reply(operation_json(service.update_operation(
                           call.who(), call.params.at("id"), call.params.at("operationId"), body)));
                   });
               });

    router.add(Method::del, "/api/connectors/:id/operations/:operationId", Access::signed_in,
               [service, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       // Returns nothing, so a refusal has to arrive as an exception; the fixed
                       // reply below is reached only when the call comes back normally.
                       service.delete_operation(call.who(), call.params.at("id"),
                                                call.params.at("operationId"));
                       return http::data_reply(json{{"deleted", true}});
                   });
               });

    // Every test is a new outside call: a repeated key does not replay an old answer.
    router.add(
        Method::post, "/api/connector-operations/:operationId/test", Access::signed_in,
        [runner, database](const Call& call) {
            // The order matters: organization and permission are checked before the body is
            // parsed, so a caller without the right gets that refusal even with a malformed body.
            // The read ends before runner.run starts, so this handler holds no connection during
            // the outside call.
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            database->read([&](db::Connection& connection) {
                auth::require_operation(connection, call.who(), auth::Operation::integrations);
            });
            const json body = http::parse_object(call.request.body);
            // The defaults apply only to absent keys. An empty object {} tests homolog with no
            // inputs, while {"environment": null} keeps the null and is rejected just below.
            const json environment = body.value("environment", json("homolog"));
            const json inputs = body.value("inputs", json::object());
            // Both fields are examined before throwing, so {"environment": 5, "inputs": []}
            // reports two errors in one reply. Only the types are checked here; a string such as
            // "staging" passes and is refused by the runner.
            if (!environment.is_string() || !inputs.is_object()) {
                json fields = json::object();
                if (!environment.is_string()) {
                    fields["environment"] = "Use homolog ou production.";
                }
                if (!inputs.is_object()) {
                    fields["inputs"] = "Informe um objeto de entradas.";
                }
                throw validation_failed(fields);
            }
            // The organization id comes from the caller, and the runner looks the operation up
            // under it, so an operation id of another organization is reported as not found.
            const CallOutcome outcome =
                runner.run(organization.id, call.params.at("operationId"),
                           environment.get<std::string>(), inputs, CallOrigin{});
            // A failed outside call does not throw: the reply carries the execution as recorded,
            // with its error inside. Exceptions are left for calls that were refused.
            return http::data_reply(execution_json(outcome.execution));
        });

    http::add_paged(
        router, context.database, "/api/connector-executions",
        http::PagedList<HistoryFilters>{
            auth::require_organization_of,
            [](const Call& call) {
                // Both ids have the same type and are matched to the struct by position, so
                // swapping these two lines would still compile and would filter by the wrong
                // column.
                return HistoryFilters{
                    call.who(), ExecutionFilters{auth::require_organization_of(call).id,
                                                 http::text_filter(call.request, "connectorId"),
                                                 http::text_filter(call.request, "operationId")}};
            },
            [service](db::Connection& connection, const HistoryFilters& filters,
                      const http::PageWindow& window) {
                // Rows are listed as they were stored; the runner redacted them before the insert,
                // so no redaction is repeated here.
                json answer = json::array();
                for (const ExecutionRow& row :
                     service.executions(connection, filters.caller, filters.filters, window)) {
                    answer.push_back(execution_json(row));
                }
                return answer;
            },
            [service](db::Connection& connection, const HistoryFilters& filters) {
                return service.execution_count(connection, filters.caller, filters.filters);
            }});
}

}  // namespace integrations::connectors
