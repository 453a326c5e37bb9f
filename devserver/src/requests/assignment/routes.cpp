/*
 * Exposes forwarding a task, asking for and answering an opinion, listing the opinions asked of
 * the caller, and redistributing several tasks. Each POST handler first resolves the actor, then
 * parses the body and calls the service inside the idempotency wrapper, and turns the result into
 * JSON. The helpers above the routes trim and check the input, so the service gets typed values.
 * Field errors are reported under the name of the JSON member, with messages meant for display.
 */
#include "requests/assignment/routes.h"

#include <optional>
#include <set>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "requests/assignment/json.h"
#include "requests/assignment/service.h"

namespace requests::assignment {
namespace {

using nlohmann::json;

// Compared with std::string::size() below, so for ids the limit counts bytes, not characters.
constexpr std::size_t k_max_id = 255;
constexpr std::size_t k_max_message = 4000;

// Pairs the signed-in person with the organisation of the call; the service receives both
// together.
Actor actor_of(const http::Call& call) {
    return Actor{call.who(), auth::require_organization_of(call)};
}

// Serves both forwarding and asking for an opinion, whose bodies have the same two members.
// finish() has to come after the last read and before the values are used.
Handover handover_of(const json& body) {
    http::FieldReader reader(body);
    Handover handover;
    handover.to_user_id =
        reader.required_text("toUserId", k_max_id, "Selecione uma pessoa ativa autorizada.",
                             http::FieldReader::Trim::yes);
    handover.message = reader.required_text("message", k_max_message, "Informe uma mensagem.",
                                            http::FieldReader::Trim::yes);
    reader.finish();
    return handover;
}

std::string answer_of(const json& body) {
    http::FieldReader reader(body);
    std::string answer =
        reader.required_text("message", k_max_message, "Escreva a resposta antes de enviar.",
                             http::FieldReader::Trim::yes);
    reader.finish();
    return answer;
}

// A trimmed text member; none when absent, null or blank.
std::optional<std::string> optional_id(const json& body, const std::string& name, json& errors) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        errors[name] = "Informe um texto.";
        return std::nullopt;
    }
    // Trimming comes before the length check, so surrounding blanks don't count against the limit:
    // an id of 255 bytes with a space on each side is accepted.
    const std::string text{http::trim(it->get_ref<const std::string&>())};
    if (text.size() > k_max_id) {
        errors[name] = "Identificador inválido.";
        // A bad value and an absent one both return none; only the entry in errors tells them
        // apart, and redistribution_of() depends on it.
        return std::nullopt;
    }
    return text.empty() ? std::nullopt : std::optional{text};
}

// The task ids trimmed, blank ones dropped and each kept once, in the order given.
std::vector<std::string> task_ids_of(const json& body, json& errors) {
    const auto it = body.find("taskIds");
    std::vector<std::string> ids;
    if (it == body.end() || it->is_null()) {
        errors["taskIds"] = "Selecione ao menos uma tarefa.";
        return ids;
    }
    if (!it->is_array()) {
        errors["taskIds"] = "Informe uma lista de tarefas.";
        return ids;
    }
    // The set only detects repeats, while the vector keeps the order. ["b", " a ", "b", ""] gives
    // ["b", "a"].
    std::set<std::string, std::less<>> seen;
    for (const json& item : *it) {
        if (!item.is_string()) {
            errors["taskIds"] = "Informe uma lista de tarefas.";
            // One unusable item discards the whole list, so a request is never carried out for
            // just part of what was sent.
            return {};
        }
        std::string id{http::trim(item.get_ref<const std::string&>())};
        if (id.size() > k_max_id) {
            errors["taskIds"] = "Identificador inválido.";
            return {};
        }
        // insert() gets a copy, so the id is still intact when it is moved into the vector.
        if (!id.empty() && seen.insert(id).second) {
            ids.push_back(std::move(id));
        }
    }
    // Reached with an empty array or one of blank strings only, which count as no selection.
    if (ids.empty()) {
        errors["taskIds"] = "Selecione ao menos uma tarefa.";
    }
    return ids;
}

// Collects the errors of the three members and throws once, so a form can mark them together. A
// returned value has at least one task id and exactly one target, a person or a team.
Redistribution redistribution_of(const json& body) {
    json errors = json::object();
    Redistribution redistribution;
    redistribution.task_ids = task_ids_of(body, errors);
    redistribution.to_user_id = optional_id(body, "toUserId", errors);
    redistribution.to_team_id = optional_id(body, "toTeamId", errors);
    // The choice between person and team is judged only when both ids could be read. Otherwise a
    // toUserId that is too long would look absent and its own message would be replaced by the one
    // about a missing selection.
    if (!errors.contains("toUserId") && !errors.contains("toTeamId")) {
        if (redistribution.to_user_id && redistribution.to_team_id) {
            errors["toUserId"] = errors["toTeamId"] = "Escolha apenas uma pessoa ou uma equipe.";
        } else if (!redistribution.to_user_id && !redistribution.to_team_id) {
            errors["toUserId"] = errors["toTeamId"] =
                "Selecione a pessoa ou a equipe que receberá as tarefas.";
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return redistribution;
}

// ?status: empty for every opinion, else pending or answered.
OpinionFilters opinion_filters(const http::Call& call) {
    const std::optional<std::string> status = http::text_filter(call.request, "status");
    if (status && *status != "pending" && *status != "answered") {
        throw http::invalid_fields(json{{"status", "Use pending ou answered."}});
    }
    // The person is taken from the session and not from the query string, so callers list only
    // opinions asked of themselves.
    return OpinionFilters{auth::require_organization_of(call).id, call.who().user.id, status};
}

}  // namespace

// The handlers outlive this function, so each one copies the service and keeps a pointer to the
// context's idempotency object, which must live as long as the router.
void add_routes(http::Router& router, const app::Context& context) {
    const AssignmentService service(context.database, context.clock);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::post, "/api/tasks/:id/forward", Access::signed_in,
               [service, idempotency](const Call& call) {
                   // Resolved outside the wrapper, so a call without a usable organisation ends
                   // before idempotency is involved. The same order holds in the other POST
                   // handlers.
                   const Actor actor = actor_of(call);
                   return idempotency->run(call, [&] {
                       // Parsing happens inside the wrapper, so a rejected body is raised from
                       // within run().
                       const Handover handover = handover_of(http::parse_object(call.request.body));
                       return http::data_reply(
                           moved_task_json(service.forward(actor, call.params.at("id"), handover)));
                   });
               });

    // Takes the same body as forwarding but creates a new opinion, hence the 201.
    router.add(Method::post, "/api/tasks/:id/opinions", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const Actor actor = actor_of(call);
                   return idempotency->run(call, [&] {
                       const Handover handover = handover_of(http::parse_object(call.request.body));
                       return http::data_reply(
                           opinion_json(service.ask_opinion(actor, call.params.at("id"), handover)),
                           201);
                   });
               });

    // The id in this path is that of the opinion, not of its task.
    router.add(Method::post, "/api/task-opinions/:id/answer", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const Actor actor = actor_of(call);
                   return idempotency->run(call, [&] {
                       const std::string answer = answer_of(http::parse_object(call.request.body));
                       return http::data_reply(opinion_json(
                           service.answer_opinion(actor, call.params.at("id"), answer)));
                   });
               });

    // The list and the count receive the same filters from opinion_filters(), so the total matches
    // the status that was asked for.
    http::add_paged(router, context.database, "/api/task-opinions",
                    http::PagedList<OpinionFilters>{
                        auth::require_organization_of, opinion_filters,
                        [](db::Connection& connection, const OpinionFilters& filters,
                           const http::PageWindow& window) {
                            return opinions_json(list_opinions_asked(connection, filters, window));
                        },
                        count_opinions_asked});

    // This path has one segment fewer than the /api/tasks/:id/ routes, so "redistribute" can't be
    // taken for a task id there.
    router.add(Method::post, "/api/tasks/redistribute", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const Actor actor = actor_of(call);
                   return idempotency->run(call, [&] {
                       const Redistribution redistribution =
                           redistribution_of(http::parse_object(call.request.body));
                       return http::data_reply(
                           redistribution_json(service.redistribute(actor, redistribution)));
                   });
               });
}

}  // namespace requests::assignment
