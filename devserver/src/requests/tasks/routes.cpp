#include "requests/tasks/routes.h"

#include <cmath>
#include <string>

#include "auth/checks.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "requests/tasks/json.h"
#include "requests/tasks/service.h"

namespace requests::tasks {
namespace {

using nlohmann::json;

constexpr std::size_t k_max_id = 255;

// The signed-in person's open tasks in the session's organisation.
TaskFilters task_filters(const http::Call& call) {
    return TaskFilters{auth::require_organization_of(call).id, call.who().user.id};
}

Caller caller_of(const http::Call& call) {
    return Caller{call.who(), auth::require_organization_of(call).id};
}

// A text member that may be absent or null ("" then).
std::string optional_text(const json& body, const std::string& name, json& errors) {
    if (!body.contains(name) || body[name].is_null()) {
        return {};
    }
    if (!body[name].is_string()) {
        errors[name] = "Deve ser um texto.";
        return {};
    }
    return body[name].get<std::string>();
}

ActionCall action_call_of(const json& body) {
    ActionCall action;
    http::FieldReader reader(body);
    action.action_id =
        reader.required_text("actionId", k_max_id, "Informe a ação.", http::FieldReader::Trim::yes);
    reader.finish();
    json errors = json::object();
    if (body.contains("data") && !body["data"].is_null()) {
        if (body["data"].is_object()) {
            action.data = body["data"];
        } else {
            errors["data"] = "Deve ser um objeto.";
        }
    }
    action.justification = std::string{http::trim(optional_text(body, "justification", errors))};
    action.signature_token = optional_text(body, "signatureToken", errors);
    const json version = body.value("version", json());
    if (version.is_number_integer() || version.is_number_unsigned()) {
        action.version = version.get<std::int64_t>();
    } else if (version.is_number_float() && std::isfinite(version.get<double>()) &&
               std::trunc(version.get<double>()) == version.get<double>() &&
               std::abs(version.get<double>()) < 9.0e15) {
        action.version = static_cast<std::int64_t>(version.get<double>());
    } else {
        errors["version"] = "Informe a versão da tarefa.";
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return action;
}

// What a repeated key is compared on: the body without its signature token, whose renewal after
// a lost answer must still replay the success.
// A body that cannot be read stands for itself: the action refuses it anyway.
std::string action_fingerprint(const std::string& body) {
    try {
        json parsed = http::parse_object(body);
        parsed.erase("signatureToken");
        return parsed.dump();
    } catch (const http::ApiError&) {
        return body;
    }
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context,
                const SignatureCheck* signatures) {
    const db::TimeSource clock = context.clock;
    http::add_paged(router, context.database, "/api/tasks",
                    http::PagedList<TaskFilters>{
                        auth::require_organization_of, task_filters,
                        [clock](db::Connection& connection, const TaskFilters& filters,
                                const http::PageWindow& window) {
                            return tasks_json(list_tasks(connection, filters, window), clock());
                        },
                        count_tasks});

    const TaskService service(context.database, context.engine, signatures);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(
        Method::get, "/api/tasks/:id", Access::signed_in, [service, clock](const Call& call) {
            return http::data_reply(
                task_detail_json(service.detail(caller_of(call), call.params.at("id")), clock()));
        });

    // Values read from the task's documents by an automatic step, for whoever may read the task.
    // No step of this server reads documents yet, so there are none to review (and no extraction
    // to confirm).
    router.add(Method::get, "/api/tasks/:id/extractions", Access::signed_in,
               [service](const Call& call) {
                   service.detail(caller_of(call), call.params.at("id"));
                   return http::data_reply(json::array());
               });

    // Only a success is kept for the key, so a refused attempt can be corrected and sent again
    // under the same one; a retry after a lost answer replays it.
    router.add(
        Method::post, "/api/tasks/:id/actions", Access::signed_in,
        [service, idempotency, clock](const Call& call) {
            const Caller caller = caller_of(call);
            return idempotency->run(
                call, action_fingerprint(call.request.body),
                http::IdempotencyRule{http::IdempotencyRule::Key::required,
                                      http::IdempotencyRule::Kept::successes},
                [&] {
                    const ActionCall action = action_call_of(http::parse_object(call.request.body));
                    const ActionTaken taken = service.act(caller, call.params.at("id"), action);
                    return http::data_reply(json{{"task", task_json(taken.task.row, clock())},
                                                 {"decision", decision_json(taken.decision)}});
                });
        });

    router.add(
        Method::put, "/api/tasks/:id/checklist/:itemId", Access::signed_in,
        [service](const Call& call) {
            const json body = http::parse_object(call.request.body);
            if (!body.value("checked", json()).is_boolean()) {
                throw http::invalid_fields(json{{"checked", "Informe verdadeiro ou falso."}});
            }
            const TickResult result =
                service.tick(caller_of(call), call.params.at("id"), call.params.at("itemId"),
                             body["checked"].get<bool>());
            return http::data_reply(json{{"item", checklist_entry_json(result.entry)},
                                         {"taskVersion", result.task_version}});
        });
}

}  // namespace requests::tasks
