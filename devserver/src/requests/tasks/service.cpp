/*
 * Carries out what people do with a task: list it, read it in full, take one of its step's actions
 * or tick its checklist. The config, form and field states come from the request's version, so
 * each operation first finds the task for the caller, then checks access, then loads the step. act
 * merges the submitted values into the request, validates them, redeems a signature if the action
 * needs one, hands the completion to the engine and records the decision. Both writing operations
 * run in one transaction and commit last. The task's version ties them together: a tick raises it,
 * and act refuses a version that is not current.
 */
#include "requests/tasks/service.h"

#include <algorithm>

#include "admin/calendars/repository.h"
#include "auth/crypto.h"
#include "auth/permissions.h"
#include "engine/flow.h"
#include "engine/sql_store.h"
#include "engine/step_config.h"
#include "http/errors.h"
#include "modelling/versions/access.h"
#include "requests/assignment/json.h"
#include "requests/form_data.h"

namespace requests::tasks {
namespace {

using nlohmann::json;

// What the task's step applies: its config, the form of the request's version and the step's
// field states. Empty for a task of no request.
struct Step {
    // These start as empty objects rather than null, so a task of no request still answers with
    // objects for its form definition and rules.
    json config = json::object();
    json definition = json::object();
    json states = json::object();
};

Step step_of(db::Connection& connection, const TaskRecord& task) {
    Step step;
    if (!task.version_id || !task.element_id) {
        return step;
    }
    modelling::versions::VersionDocuments documents =
        modelling::versions::load_documents(connection, *task.version_id);
    const engine::Flow flow(documents.flow);
    // An element that the flow does not have leaves the config empty, while the form and the field
    // states are still loaded. The config is copied out because the flow lives only in this
    // function.
    if (const engine::FlowElement* element = flow.element(*task.element_id)) {
        step.config = element->config;
    }
    step.definition = std::move(documents.form);
    step.states =
        modelling::versions::step_field_states(connection, *task.version_id, *task.element_id);
    return step;
}

// May act on it now: pending, and assigned to them, or unassigned with them as a candidate.
bool may_act(const TaskRecord& task, const std::string& user_id) {
    // An empty optional never equals a string, so an unassigned task fails the first comparison
    // and depends on the candidate flag. Once somebody is assigned, the other candidates may no
    // longer act.
    return task.row.status == "pending" &&
           (task.row.assignee_id == user_id || (!task.row.assignee_id && task.candidate));
}

// Was given it or completed it, whatever became of it since.
bool took_part(const TaskRecord& task, const std::string& user_id) {
    // Wider than may_act on purpose of reading: a candidate still counts after another person was
    // assigned or finished the task.
    return task.row.assignee_id == user_id || task.candidate || task.completed_by == user_id;
}

// The candidate flag in the record is the caller's own, so the record cannot be used to judge
// another person. A task of another organisation is answered as not found, which does not reveal
// that it exists.
TaskRecord require_task(db::Connection& connection, const Caller& caller,
                        std::string_view task_id) {
    std::optional<TaskRecord> task =
        TaskRepository(connection).find(caller.organization_id, task_id, caller.user_id());
    if (!task) {
        throw http::not_found();
    }
    return std::move(*task);
}

// Absent text and text that is not valid JSON both become null, so building the conflict answer
// does not fail on a stored result.
json stored_json(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    json value = json::parse(*text, nullptr, false);
    return value.is_discarded() ? json() : value;
}

// Carries who completed the task, when and with what result, so the client can show the outcome
// without another read.
http::ApiError already_completed(const TaskRecord& task, const std::string& user_id) {
    const bool by_caller = task.completed_by == user_id;
    return http::ApiError(
        409, "task_already_completed",
        by_caller ? "Você já concluiu esta tarefa." : "Outra pessoa concluiu esta tarefa primeiro.",
        json{{"completedBy", task.completed_by.value_or("")},
             {"completedByName", task.completed_by_name.value_or("")},
             {"result", stored_json(task.result_json)},
             {"completedAt", task.completed_at.value_or("")}});
}

http::ApiError not_pending() {
    return http::ApiError(409, "task_not_pending", "A tarefa não está mais pendente.");
}

http::ApiError task_changed() {
    return http::ApiError(409, "task_changed",
                          "A tarefa mudou desde que foi aberta. Recarregue e tente de novo.");
}

// What a refusal of the engine means to the person who acted. The checks before the call make
// these rare: they are what changed in between.
http::ApiError engine_refusal(const engine::Error& error) {
    switch (error.code()) {
        case engine::ErrorCode::task_not_found:
            return http::not_found();
        case engine::ErrorCode::task_not_open:
        case engine::ErrorCode::request_not_running:
            return http::ApiError(409, "task_not_pending", error.what());
        case engine::ErrorCode::task_changed:
            return task_changed();
        case engine::ErrorCode::not_assignee:
            return http::forbidden();
        // The only element act names in its call is the step to return to, so an unknown element
        // is reported as a bad return target.
        case engine::ErrorCode::unknown_element:
            return http::ApiError(409, "return_target_invalid", error.what());
        default:
            return http::ApiError(409, "action_refused", error.what());
    }
}

// The step's config decides which items exist and in what order. Ticks are matched to them by id:
// an item without one gets nullopt, and a tick whose item is no longer in the config is dropped.
std::vector<ChecklistEntry> checklist_of(db::Connection& connection, const Step& step,
                                         std::string_view task_id) {
    const std::vector<ChecklistTick> ticks = TaskRepository(connection).ticks(task_id);
    std::vector<ChecklistEntry> entries;
    for (StepChecklistItem& item : step_checklist(step.config)) {
        const auto tick = std::ranges::find(ticks, item.id, &ChecklistTick::item_id);
        // The item is moved only now, after its id has served the search; the tick is copied
        // because the list is const.
        entries.push_back(ChecklistEntry{
            std::move(item), tick == ticks.end() ? std::nullopt : std::optional{*tick}});
    }
    return entries;
}

// The request's values of the fields the step shows.
json shown_data(const Step& step, const json& data) {
    json shown = json::object();
    const auto fields = step.definition.find("fields");
    if (fields == step.definition.end() || !fields->is_array() || !data.is_object()) {
        return shown;
    }
    // Fields of type info, hidden fields and entries without a text id are skipped. A shown field
    // the request has no value for is left out rather than set to null, so the client can tell the
    // two apart.
    for (const json& field : *fields) {
        if (!field.is_object() || !field.value("id", json()).is_string() ||
            field.value("type", "") == "info") {
            continue;
        }
        const std::string id = field["id"].get<std::string>();
        if (form_data::visible(step.states, id) && data.contains(id)) {
            shown[id] = data[id];
        }
    }
    return shown;
}

void append_event(engine::Store& store, const TaskRecord& task, const std::string& type,
                  const std::string& actor_id, json payload, const std::string& at) {
    // Events belong to a request's timeline, so a task of no request records none.
    if (!task.row.request_id) {
        return;
    }
    store.append_event(engine::TimelineEvent{auth::new_id("evt"), *task.row.request_id, 0, type,
                                             task.element_id.value_or(""), task.row.id, actor_id,
                                             std::move(payload), at});
}

// A required item blocks every action; an optional one blocks only actions with require_checklist.
// With a required item ticked and an optional one open, a plain action passes and one with
// require_checklist is refused. The open items are collected first, so the answer names them
// together.
void refuse_open_checklist(const std::vector<ChecklistEntry>& checklist, const StepAction& action) {
    json pending = json::object();
    for (const ChecklistEntry& entry : checklist) {
        if (!entry.checked() && (entry.item.required || action.require_checklist)) {
            pending[entry.item.id] = "Conclua este item do checklist.";
        }
    }
    if (!pending.empty()) {
        throw http::ApiError(409, "checklist_pending",
                             "Conclua os itens obrigatórios do checklist.", pending);
    }
}

}  // namespace

std::vector<TaskRow> list_tasks(db::Connection& connection, const TaskFilters& filters,
                                const http::PageWindow& window) {
    return TaskRepository(connection).list(filters, window.limit, window.offset);
}

std::int64_t count_tasks(db::Connection& connection, const TaskFilters& filters) {
    return TaskRepository(connection).count(filters);
}

TaskDetail TaskService::detail(const Caller& caller, std::string_view task_id) const {
    return m_database->read([&](db::Connection& connection) {
        TaskRecord task = require_task(connection, caller, task_id);
        // Permissions are loaded only for someone who had no part in the task. Such a reader needs
        // monitor or admin on the task's application, which is "" when the task has no request.
        if (!took_part(task, caller.user_id())) {
            const auth::Permissions permissions =
                auth::permissions_of(connection, caller.principal);
            const std::string application = task.row.application_id.value_or("");
            if (!permissions.holds(auth::Operation::monitor, application) &&
                !permissions.holds(auth::Operation::admin, application)) {
                throw http::forbidden();
            }
        }
        Step step = step_of(connection, task);
        TaskDetail detail;
        if (task.row.request_id) {
            engine::SqlStore store(connection);
            if (std::optional<engine::Request> request = store.load_request(*task.row.request_id)) {
                detail.data = shown_data(step, request->data);
            }
            // The row from the repository has only the due date and the pause flag; the full
            // deadline comes from the engine's stored task. Without a calendar id, or with one not
            // found in the organisation, calendar_name stays as it was created.
            if (std::optional<engine::Task> kept = store.load_task(task.row.id)) {
                detail.deadline = std::move(kept->deadline);
            }
            if (!detail.deadline.calendar_id.empty()) {
                if (const auto calendar =
                        admin::calendars::CalendarRepository(connection)
                            .find(caller.organization_id, detail.deadline.calendar_id)) {
                    detail.calendar_name = calendar->name;
                }
            }
            detail.deadline_history =
                deadlines::DeadlineRepository(connection).changes(task.row.id);
        }
        detail.actions = step_actions(step.config);
        detail.checklist = checklist_of(connection, step, task.row.id);
        // Only the action that closed the task is its decision: one that sent it back to an
        // earlier step is history once the task is worked again.
        if (task.row.status == "completed" || task.row.status == "cancelled") {
            detail.decision = TaskRepository(connection).decision(task.row.id);
        }
        detail.opinions =
            assignment::opinions_json(assignment::opinions_of_task(connection, task.row.id));
        // The moves come last because the step's config and the task's id are still read above.
        detail.definition = std::move(step.definition);
        detail.states = std::move(step.states);
        detail.task = std::move(task);
        return detail;
    });
}

ActionTaken TaskService::act(const Caller& caller, std::string_view task_id,
                             const ActionCall& call) const {
    return m_database->write([&](db::Connection& connection) {
        // The checks and the writes share this transaction. A throw on the way leaves before the
        // commit at the end.
        db::Transaction transaction(connection);
        const std::string& user_id = caller.user_id();
        const TaskRecord task = require_task(connection, caller, task_id);
        // While the task is pending only someone who may act gets through; afterwards anyone who
        // took part does, to learn what happened. With the task assigned to A, candidate B is
        // forbidden; once A completes it, B gets the conflict naming A.
        if (task.row.status == "pending" ? !may_act(task, user_id) : !took_part(task, user_id)) {
            throw http::forbidden();
        }
        if (task.row.status == "completed") {
            throw already_completed(task, user_id);
        }
        // Completed tasks were answered above, so this covers other closed states and tasks
        // without a request, whose data there would be nothing to update.
        if (task.row.status != "pending" || !task.row.request_id) {
            throw not_pending();
        }
        // A tick raises the version too. A client that opened the task at 4 and ticked an item
        // must send 5; an action sent with 4 is refused.
        if (call.version != task.row.version) {
            throw task_changed();
        }

        const Step step = step_of(connection, task);
        const std::vector<StepAction> actions = step_actions(step.config);
        const auto action = std::ranges::find(actions, call.action_id, &StepAction::id);
        if (action == actions.end()) {
            throw http::ApiError(400, "unknown_action", "Esta etapa não oferece essa ação.",
                                 json{{"actionId", "Ação inexistente nesta etapa."}});
        }
        if (action->type == "return" && action->return_to_element_id.empty()) {
            throw http::ApiError(409, "return_target_missing",
                                 "A ação de devolução não tem etapa de retorno configurada.");
        }
        if (action->require_justification && call.justification.empty()) {
            throw http::ApiError(
                400, "justification_required", "Informe a justificativa para esta ação.",
                json{{"justification", "Informe a justificativa para esta ação."}});
        }
        // The checklist is read again from the database here, so the client's own view of it does
        // not count.
        refuse_open_checklist(checklist_of(connection, step, task.row.id), *action);
        // Gets the submitted values alone. After the merge they could not be told from those the
        // request already held.
        form_data::refuse_protected(step.definition, step.states, call.data);

        engine::SqlStore store(connection);
        std::optional<engine::Request> request = store.load_request(*task.row.request_id);
        if (!request) {
            throw not_pending();
        }
        // Submitted values replace stored ones by top-level key, without merging inside them:
        // stored {a: 1, b: 2} with {b: 3} gives {a: 1, b: 3}. Data that is not an object counts as
        // empty.
        json merged = request->data.is_object() ? request->data : json::object();
        for (const auto& [key, value] : call.data.items()) {
            merged[key] = value;
        }
        // Runs before the validation, so that the totals are validated along with the other
        // values.
        form_data::apply_totals(step.definition, step.states, merged);
        json errors = form_data::validation_errors(step.definition, merged, step.states);
        // The action's own rules look at what was submitted, not at the merged data. When a field
        // fails both checks, the form's message is kept.
        const json rule_errors = action_rule_errors(*action, call.data);
        for (const auto& [field, message] : rule_errors.items()) {
            if (!errors.contains(field)) {
                errors[field] = message;
            }
        }
        if (!errors.empty()) {
            throw form_data::invalid_data(std::move(errors));
        }
        form_data::require_files_of(
            connection, caller.organization_id, step.definition, call.data,
            files::Owner{std::string{files::k_request_owner}, *task.row.request_id});

        // One moment serves the signature, the data change, its event and the decision, so their
        // times agree.
        const db::Clock::time_point now = m_engine->now();
        const std::string now_text = db::time_text(now);
        std::optional<std::string> evidence_id;
        // The token is single use, so it is redeemed only after the form and the checklist have
        // passed; an ordinary input mistake does not spend it. What is checked is the data as
        // submitted and the task's version, not the merged request data, so the challenge has to
        // be opened over the same values.
        if (action->require_signature) {
            if (m_signatures == nullptr) {
                throw http::ApiError(401, "identity_not_confirmed",
                                     "Confirme sua identidade para assinar.");
            }
            evidence_id = m_signatures->redeem(
                connection,
                SignedAction{caller.organization_id, user_id, task.row.id, action->id,
                             task.row.version, call.data, call.signature_token},
                now);
        }

        merged = engine::storable(std::move(merged));
        // The merged data goes through storable first, so the comparison is made on the form that
        // is stored. Submitting the values the request already has writes nothing, keeps the
        // revision and adds no event.
        if (merged != request->data) {
            json changed = json::array();
            for (const auto& [key, value] : merged.items()) {
                // Lists both new keys and keys whose value differs, totals included. It has to run
                // before merged is moved into the request.
                if (!request->data.contains(key) || request->data[key] != value) {
                    changed.push_back(key);
                }
            }
            request->data = std::move(merged);
            ++request->data_revision;
            request->updated_at = now_text;
            store.update_request(*request);
            append_event(store, task, "data.changed", user_id,
                         json{{"revision", request->data_revision}, {"fields", changed}}, now_text);
        }

        engine::SqlDirectory directory(connection);
        try {
            // The completion carries no form data, so the update above has to reach the store
            // first. The version is passed along so the engine can refuse a task that changed. A
            // return target is given only for a return, even if another type of action has one
            // configured.
            m_engine->complete_task(
                store, directory,
                engine::TaskCompletion{
                    .task_id = task.row.id,
                    .actor_id = user_id,
                    .outcome = action->type,
                    .result = action->result,
                    .expected_version = task.row.version,
                    .return_to_element_id =
                        action->type == "return"
                            ? std::optional<std::string>{action->return_to_element_id}
                            : std::nullopt});
        } catch (const engine::Error& error) {
            // Leaves before the decision is inserted and before the commit, so a refused action is
            // not recorded as taken.
            throw engine_refusal(error);
        }

        DecisionRow decision{task.row.id,
                             action->id,
                             action->type,
                             action->label,
                             engine::storable(action->result).dump(),
                             call.justification,
                             user_id,
                             caller.principal.user.name,
                             evidence_id,
                             now_text};
        // The name in the decision is only for the reply; the insert stores the user's id.
        // evidence_id stays empty for an action without a signature.
        TaskRepository(connection).insert_decision(decision);
        // The task is read again because the completion may have changed its status and version,
        // and the reply must show the new ones. This happens before the commit, on the same
        // connection.
        ActionTaken taken{require_task(connection, caller, task_id), std::move(decision)};
        transaction.commit();
        return taken;
    });
}

TickResult TaskService::tick(const Caller& caller, std::string_view task_id,
                             std::string_view item_id, bool checked) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const std::string& user_id = caller.user_id();
        const TaskRecord task = require_task(connection, caller, task_id);
        if (!may_act(task, user_id)) {
            // Someone who took part learns that the task is closed; a stranger gets forbidden, as
            // does a candidate while the task is pending with another assignee.
            if (task.row.status != "pending" && took_part(task, user_id)) {
                throw not_pending();
            }
            throw http::forbidden();
        }
        const Step step = step_of(connection, task);
        std::vector<ChecklistEntry> checklist = checklist_of(connection, step, task.row.id);
        // Searching the step's own checklist keeps ticks for items it does not have out of the
        // database.
        const auto entry = std::ranges::find_if(
            checklist, [&](const ChecklistEntry& e) { return e.item.id == item_id; });
        if (entry == checklist.end()) {
            throw http::not_found();
        }
        std::int64_t version = task.row.version;
        // Asking for the state the item already has writes nothing and leaves the version alone,
        // so a repeated request is harmless and keeps the original author and time.
        if (entry->checked() != checked) {
            const std::string now_text = db::time_text(m_engine->now());
            TaskRepository repository(connection);
            repository.set_tick(task.row.id, item_id, checked, user_id, now_text);
            repository.raise_version(task.row.id, now_text);
            // Mirrors the increment just made in SQL, so the reply carries the version the next
            // action must send: 4 becomes 5.
            ++version;
            engine::SqlStore store(connection);
            append_event(store, task, "task.checklist", user_id,
                         json{{"itemId", entry->item.id}, {"checked", checked}}, now_text);
            // Puts the change into the entry in memory, so the reply shows the new tick without
            // reading it back.
            entry->tick = ChecklistTick{entry->item.id, checked, user_id,
                                        caller.principal.user.name, now_text};
        }
        TickResult result{std::move(*entry), version};
        transaction.commit();
        return result;
    });
}

}  // namespace requests::tasks
