/*
 * Registers the HTTP routes for AI providers, agents, their runs and the usage report. Handlers
 * turn the query or JSON body into filters or a document, hand these with the caller to the
 * services or to the page and count functions, and shape the result as JSON. Creating and updating
 * pass through the idempotency helper, while the single-run and usage reads go through
 * database->read. Handlers run after add_routes has returned, so they hold copies of the services
 * and pointers into the context, which must outlive the router.
 */
#include "integrations/ai/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "engine/deadline.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "integrations/ai/form_suggestion_routes.h"
#include "integrations/ai/json.h"
#include "integrations/ai/service.h"

namespace integrations::ai {
namespace {

// Carries the caller beside the filters, because the page and count callbacks receive no Call and
// still need to know who is asking. The principal is held by reference, so the value must not
// outlast the request it came from.
template <typename List>
struct Filters {
    const auth::Principal& caller;
    List list;
};

// A date ("YYYY-MM-DD", the start of that UTC day) or an instant, as stored time text.
std::optional<std::string> time_bound(const httplib::Request& request, const std::string& name,
                                      json& errors) {
    const std::optional<std::string> value = http::text_filter(request, name);
    if (!value) {
        return std::nullopt;
    }
    // Ten characters are taken as a bare date and completed to midnight UTC; a full instant such
    // as YYYY-MM-DDTHH:MM:SSZ has twenty and goes to the parser as it is. A ten-character text
    // that is no date fails in the parser too.
    const std::string text = value->size() == 10 ? *value + "T00:00:00Z" : *value;
    const std::optional<db::Clock::time_point> instant = engine::parse_instant(text);
    if (!instant) {
        // Noted instead of thrown, so that the caller can report all wrong fields together. The
        // nullopt that follows looks like an absent filter, so the caller must check errors before
        // using the result.
        errors[name] = "Informe a data como AAAA-MM-DD.";
        return std::nullopt;
    }
    // Written again in the stored time format, because the queries compare the bounds with the run
    // times as text.
    return db::time_text(*instant);
}

// Reads the filters shared by the run listing and the usage report. The organisation comes from
// the call's own context and not from a query parameter.
ExecutionFilters execution_filters(const http::Call& call) {
    json errors = json::object();
    ExecutionFilters filters;
    filters.organization_id = auth::require_organization_of(call).id;
    filters.agent_id = http::text_filter(call.request, "agentId");
    filters.status = http::text_filter(call.request, "status");
    // Without this check a misspelt status would match no rows and look like an empty result. The
    // filter stays text, since it is compared with the column directly.
    if (filters.status && !parse_status(*filters.status)) {
        errors["status"] = "Use success, error, invalid ou limit_exceeded.";
    }
    filters.request_id = http::text_filter(call.request, "requestId");
    filters.from = time_bound(call.request, "from", errors);
    filters.to = time_bound(call.request, "to", errors);
    // Reached after status, from and to have all been examined, so one reply names each wrong
    // field.
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return filters;
}

// Adds the provider's name to each agent with one lookup per row, on the connection that read the
// page. An agent whose provider is not found in its organisation is still listed, without a name.
json agents_json(db::Connection& connection, const std::vector<AgentRow>& rows) {
    json list = json::array();
    ProviderRepository providers(connection);
    for (const AgentRow& row : rows) {
        const std::optional<ProviderRow> provider =
            providers.find(row.organization_id, row.provider_id);
        list.push_back(agent_json(row, provider ? std::optional{provider->name} : std::nullopt));
    }
    return list;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    // The adapter is chosen when a supplier is known, not at registration. The callback keeps a
    // reference to context.outbound, which must therefore live as long as the services and their
    // copies, but its own copy of the sandbox origin.
    const Services services{
        context.database, context.clock, context.vault,
        [&outbound = context.outbound, sandbox = context.sandbox_origin](
            std::string_view supplier) { return adapter_for(supplier, outbound, sandbox); }};
    const ProviderService providers(services);
    const AgentService agents(services);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, context.database, "/api/ai/providers",
        http::PagedList<Filters<ProviderFilters>>{
            auth::require_organization_of,
            [](const Call& call) {
                return Filters<ProviderFilters>{
                    call.who(), ProviderFilters{auth::require_organization_of(call).id,
                                                http::search_text(call.request),
                                                http::active_filter(call.request)}};
            },
            [providers](db::Connection& connection, const Filters<ProviderFilters>& filters,
                        const http::PageWindow& window) {
                // Starts as an array so that an empty page is sent as [] and not as null, the
                // value of a default json.
                json list = json::array();
                for (const ProviderRow& row :
                     provider_page(connection, filters.caller, filters.list, window)) {
                    // The reply is given whether a secret exists, not the secret itself.
                    list.push_back(provider_json(row, providers.has_secret(connection, row)));
                }
                return list;
            },
            [](db::Connection& connection, const Filters<ProviderFilters>& filters) {
                return provider_count(connection, filters.caller, filters.list);
            }});

    router.add(Method::post, "/api/ai/providers", Access::signed_in,
               [providers, idempotency](const Call& call) {
                   // Parsing, creating and building the reply all sit inside the callback, so the
                   // idempotency helper governs the whole operation. The callback captures by
                   // reference and therefore has to finish before the handler returns.
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       const ProviderView view = providers.create(call.who(), body);
                       return http::data_reply(provider_json(view.row, view.has_secret), 201);
                   });
               });

    router.add(Method::put, "/api/ai/providers/:id", Access::signed_in,
               [providers, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       const ProviderView view =
                           providers.update(call.who(), call.params.at("id"), body);
                       return http::data_reply(provider_json(view.row, view.has_secret));
                   });
               });

    router.add(Method::post, "/api/ai/providers/:id/test", Access::signed_in,
               [providers](const Call& call) {
                   // The body is optional here: an empty or blank one counts as {}, while anything
                   // else must parse as an object. The test route does not use the idempotency
                   // helper.
                   const json body = http::trim(call.request.body).empty()
                                         ? json::object()
                                         : http::parse_object(call.request.body);
                   return http::data_reply(providers.test(call.who(), call.params.at("id"), body));
               });

    http::add_paged(
        router, context.database, "/api/agents",
        http::PagedList<Filters<AgentFilters>>{
            auth::require_organization_of,
            [](const Call& call) {
                return Filters<AgentFilters>{
                    call.who(), AgentFilters{auth::require_organization_of(call).id,
                                             http::search_text(call.request),
                                             http::text_filter(call.request, "providerId"),
                                             http::active_filter(call.request)}};
            },
            [](db::Connection& connection, const Filters<AgentFilters>& filters,
               const http::PageWindow& window) {
                return agents_json(connection,
                                   agent_page(connection, filters.caller, filters.list, window));
            },
            [](db::Connection& connection, const Filters<AgentFilters>& filters) {
                return agent_count(connection, filters.caller, filters.list);
            }});

    // This path would also fit /api/agents/:id with "options" as the id. Keep it registered first
    // unless the router is known to prefer literal segments.
    router.add(Method::get, "/api/agents/options", Access::signed_in, [agents](const Call& call) {
        json list = json::array();
        for (const AgentRow& row : agents.options(call.who(), http::search_text(call.request))) {
            // Sends the id and name alone, so instructions, limits and other settings of the
            // agents stay out of this reply.
            list.push_back({{"id", row.id}, {"name", row.name}});
        }
        return http::data_reply(list);
    });

    router.add(Method::get, "/api/agents/:id", Access::signed_in, [agents](const Call& call) {
        const AgentView view = agents.get(call.who(), call.params.at("id"));
        return http::data_reply(agent_json(view.row, view.provider_name));
    });

    router.add(Method::post, "/api/agents", Access::signed_in,
               [agents, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       const AgentView view = agents.create(call.who(), body);
                       return http::data_reply(agent_json(view.row, view.provider_name), 201);
                   });
               });

    router.add(Method::put, "/api/agents/:id", Access::signed_in,
               [agents, idempotency](const Call& call) {
                   return idempotency->run(call, [&] {
                       const json body = http::parse_object(call.request.body);
                       const AgentView view = agents.update(call.who(), call.params.at("id"), body);
                       return http::data_reply(agent_json(view.row, view.provider_name));
                   });
               });

    http::add_paged(router, context.database, "/api/agent-executions",
                    http::PagedList<Filters<ExecutionFilters>>{
                        auth::require_organization_of,
                        [](const Call& call) {
                            // The filters are checked while they are built, so a bad status or
                            // time bound throws before the page and count callbacks have filters
                            // to work with.
                            return Filters<ExecutionFilters>{call.who(), execution_filters(call)};
                        },
                        [](db::Connection& connection, const Filters<ExecutionFilters>& filters,
                           const http::PageWindow& window) {
                            json list = json::array();
                            for (const ExecutionRow& row :
                                 execution_page(connection, filters.caller, filters.list, window)) {
                                list.push_back(execution_json(row));
                            }
                            return list;
                        },
                        [](db::Connection& connection, const Filters<ExecutionFilters>& filters) {
                            return execution_count(connection, filters.caller, filters.list);
                        }});

    // A pointer is taken because the handlers below capture by value; capturing the local pointer
    // copies it, and it stays usable after this function ends.
    db::Database* database = &context.database;
    router.add(
        Method::get, "/api/agent-executions/:id", Access::signed_in, [database](const Call& call) {
            return http::data_reply(database->read([&](db::Connection& connection) {
                // The JSON is built inside the read callback, so the record needs no connection
                // once the reply is made.
                return execution_json(find_execution(connection, call.who(), call.params.at("id")));
            }));
        });

    router.add(
        Method::get, "/api/ai/usage", Access::signed_in,
        [database, clock = context.clock](const Call& call) {
            // Status is validated here even though it is dropped below, so an unknown one is still
            // refused.
            ExecutionFilters filters = execution_filters(call);
            // A missing groupBy is accepted and means the same as "agent", the single grouping
            // offered.
            if (const std::optional<std::string> group = http::text_filter(call.request, "groupBy");
                group && *group != "agent") {
                throw http::invalid_fields(json{{"groupBy", "Use agent."}});
            }
            // The report covers runs of every status and request; what remains of the filters is
            // the organisation, the agent and the time window.
            filters.status.reset();
            filters.request_id.reset();
            return http::data_reply(database->read([&](db::Connection& connection) {
                // The clock is called for each request, so the report gets the current time and
                // not that of registration.
                return usage_report(connection, call.who(), filters, clock());
            }));
        });

    add_form_suggestion_routes(router, context, services);
}

}  // namespace integrations::ai
