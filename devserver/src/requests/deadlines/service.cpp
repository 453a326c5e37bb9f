/*
 * Changes a task's due date, by hand or by counting it again, and lists the deadline issues a
 * caller may see. Both changes follow one path inside a write transaction: check the task and the
 * caller, validate the input, update the task, add a history row, resolve deadline failures where
 * that applies, append a timeline event and commit last. An exception on the way leaves before the
 * commit is reached. The engine supplies the clock, and the task's version ties a manual change to
 * the state its author saw.
 */
#include "requests/deadlines/service.h"

#include <algorithm>
#include <cmath>

#include "auth/crypto.h"
#include "auth/permissions.h"
#include "engine/deadline.h"
#include "engine/flow.h"
#include "engine/sql_store.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "requests/tasks/repository.h"

namespace requests::deadlines {
namespace {

using nlohmann::json;

// The task as the engine keeps it, with the application it belongs to.
struct Held {
    engine::Task task;
    std::string application_id;
};

// 404, 403 without monitor on the task's application, 409 for a closed task.
Held require_monitored_open_task(db::Connection& connection, const Caller& caller,
                                 std::string_view task_id) {
    const std::optional<tasks::TaskRecord> record =
        tasks::TaskRepository(connection).find(caller.organization_id, task_id, caller.user_id());
    // A record without a request id yields no engine task and ends in the same 404 as an unknown
    // id.
    std::optional<engine::Task> task = record && record->row.request_id
                                           ? engine::SqlStore(connection).load_task(record->row.id)
                                           : std::nullopt;
    // The organization is compared again on the engine's copy, because load_task is given only the
    // task id. Absent and foreign tasks share one answer, so the reply does not reveal that
    // another organization has such a task.
    if (!task || task->organization_id != caller.organization_id) {
        throw http::not_found();
    }
    // A record with no application falls back to an empty id, which still goes through the
    // permission check instead of skipping it.
    const std::string application = record->row.application_id.value_or("");
    if (!auth::permissions_of(connection, caller.principal)
             .holds(auth::Operation::monitor, application)) {
        throw http::ApiError(403, "forbidden",
                             "Somente quem monitora o aplicativo pode alterar o prazo da tarefa.");
    }
    // Tested after the permission, so a caller without monitor gets 403 and does not learn that
    // the task is closed. Any status other than these two counts as closed.
    if (task->status != engine::TaskStatus::pending &&
        task->status != engine::TaskStatus::waiting_return) {
        throw http::ApiError(409, "task_not_pending",
                             "A tarefa foi encerrada; o prazo não pode mais ser alterado.");
    }
    return Held{std::move(*task), application};
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "ação" takes
// 6 bytes but counts as 4, so accented text does not use up the limit faster.
std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Records at most one message and returns instead of throwing, so change() can report all bad
// fields together. The text returned is usable only if errors stayed empty, since one over the
// limit is returned too. Null is treated as a missing text, while a number gets the type message.
std::string justification_of(const json& value, json& errors) {
    if (!value.is_null() && !value.is_string()) {
        errors["justification"] = "Deve ser um texto.";
        return {};
    }
    const std::string text =
        value.is_string() ? std::string{http::trim(value.get_ref<const std::string&>())} : "";
    if (text.empty()) {
        errors["justification"] = "Informe a justificativa da alteração do prazo.";
    } else if (code_points(text) > k_max_justification) {
        errors["justification"] = "A justificativa deve ter no máximo " +
                                  std::to_string(k_max_justification) + " caracteres.";
    }
    return text;
}

// Accepts a whole number however the JSON wrote it: 3 and 3.0 both give 3, while 3.5, "3" and null
// give none.
std::optional<std::int64_t> version_of(const json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // A double holds every whole number exactly only up to 2^53, about 9.007e15. The bound stays
    // below that and also keeps the cast within the range of int64.
    if (value.is_number_float() && std::isfinite(value.get<double>()) &&
        std::trunc(value.get<double>()) == value.get<double>() &&
        std::abs(value.get<double>()) < 9.0e15) {
        return static_cast<std::int64_t>(value.get<double>());
    }
    return std::nullopt;
}

json text_or_null(const std::optional<std::string>& text) {
    return text ? json(*text) : json();
}

// The time is passed in rather than read here, so the event carries the same instant as the
// history row and the task.
void append_event(engine::Store& store, const engine::Task& task, const std::string& type,
                  const std::string& actor_id, json payload, const std::string& at) {
    store.append_event(engine::TimelineEvent{auth::new_id("evt"), task.request_id, 0, type,
                                             task.element_id, task.id, actor_id, std::move(payload),
                                             at});
}

}  // namespace

DeadlineSet DeadlineService::change(const Caller& caller, std::string_view task_id,
                                    const DeadlineInput& input) const {
    return m_database->write([&](db::Connection& connection) {
        // Opened before the task is read, so the version check and the update that relies on it
        // belong to one transaction.
        db::Transaction transaction(connection);
        Held held = require_monitored_open_task(connection, caller, task_id);
        engine::Task& task = held.task;

        // Read once, so the test that the date lies ahead and the timestamps written below share
        // one instant.
        const db::Clock::time_point now = m_engine->now();
        json errors = json::object();
        std::optional<db::Clock::time_point> due;
        // The is_string test must come first, because get_ref throws on a value of another type.
        if (!input.due_at.is_string() ||
            http::trim(input.due_at.get_ref<const std::string&>()).empty()) {
            errors["dueAt"] = "Informe o novo prazo.";
        } else {
            // A date equal to now is refused as well: at 10:00:00, a due date of 10:00:00 fails
            // and 10:00:01 passes.
            due = engine::parse_instant(http::trim(input.due_at.get_ref<const std::string&>()));
            if (!due) {
                errors["dueAt"] = "Informe uma data e hora válidas.";
            } else if (*due <= now) {
                errors["dueAt"] = "O novo prazo deve ser depois de agora.";
            }
        }
        const std::string justification = justification_of(input.justification, errors);
        const std::optional<std::int64_t> version = version_of(input.version);
        if (!version) {
            errors["version"] = "Informe a versão da tarefa.";
        }
        // Field errors are thrown before versions are compared, so a bad date sent with an old
        // version gets the 400 and not the 409.
        if (!errors.empty()) {
            throw http::invalid_fields(std::move(errors));
        }
        // If the caller saw version 4 and another change has raised it to 5, the 4 in the body is
        // refused instead of overwriting that change.
        if (*version != task.version) {
            throw http::ApiError(
                409, "task_changed",
                "A tarefa mudou desde que foi aberta. Recarregue e tente de novo.");
        }

        const std::string now_text = db::time_text(now);
        const std::optional<std::string> previous = task.due_at;
        task.due_at = db::time_text(*due);
        // The rest of the deadline record, such as paused_seconds and the calendar fields, keeps
        // its values.
        task.deadline.origin = "manual";
        task.deadline.computed_at = now_text;
        task.deadline.issue = engine::DeadlineIssue{};
        if (task.deadline.paused_at) {
            // The date given holds from now: only the rest of the pause moves it.
            task.deadline.paused_at = now_text;
        }
        // Raised before the store writes the task, so the number saved is also the one returned,
        // which the caller needs for its next change.
        ++task.version;
        task.updated_at = now_text;
        engine::SqlStore store(connection);
        store.update_task_deadline(task);
        DeadlineRepository repository(connection);
        repository.insert_change(DeadlineChange{task.id, ChangeKind::changed, previous, task.due_at,
                                                justification, caller.user_id(), std::nullopt,
                                                now_text});
        repository.resolve_deadline_failures(task.id);
        append_event(store, task, "task.deadline_changed", caller.user_id(),
                     json{{"taskId", task.id},
                          {"previousDueAt", text_or_null(previous)},
                          {"dueAt", *task.due_at},
                          {"justification", justification}},
                     now_text);
        DeadlineSet set{task.due_at, task.version};
        transaction.commit();
        return set;
    });
}

// Loads the request and its flow, hands the step's deadline setting to compute_deadline, carries
// the pause over and replaces the task's deadline with the result. No version is asked for,
// because the new date depends on stored data and not on what the caller saw.
DeadlineSet DeadlineService::recalculate(const Caller& caller, std::string_view task_id,
                                         const json& justification_value) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        Held held = require_monitored_open_task(connection, caller, task_id);
        engine::Task& task = held.task;
        json errors = json::object();
        const std::string justification = justification_of(justification_value, errors);
        if (!errors.empty()) {
            throw http::invalid_fields(std::move(errors));
        }

        engine::SqlStore store(connection);
        const std::optional<engine::Request> request = store.load_request(task.request_id);
        // Loaded by the request's own version_id, so the step's deadline comes from the flow
        // version this request runs on.
        const std::optional<json> document =
            request ? store.load_flow(request->version_id) : std::nullopt;
        const std::optional<db::Clock::time_point> created = db::parse_time_text(task.created_at);
        // Without the request, its flow or a readable creation time there is nothing to count
        // from.
        if (!request || !document || !created) {
            throw http::not_found();
        }
        const engine::Flow flow(*document);
        const engine::FlowElement* element = flow.element(task.element_id);
        // A step not found in the flow is no error: the setting becomes null and the task's title
        // stands in for the label below.
        const json config = element == nullptr ? json::object() : element->config;
        // The contains test guards the lookup, since operator[] on a const json must not be given
        // a missing key.
        const json deadline =
            config.is_object() && config.contains("deadline") ? config["deadline"] : json();

        const db::Clock::time_point now = m_engine->now();
        const std::string now_text = db::time_text(now);
        engine::DeadlineResult counted = engine::compute_deadline(
            store, deadline, request->data,
            engine::DeadlineSubject{task.organization_id, task.request_id, task.element_id,
                                    element == nullptr ? task.title : element->label(), *created,
                                    now});
        // The time the deadline already waited for opinions still counts as paused.
        counted.record.paused_at = task.deadline.paused_at;
        counted.record.paused_seconds = task.deadline.paused_seconds;
        // The pause is not among the inputs of compute_deadline, so its date is moved here, after
        // the pause fields are back in the record that moved_due receives. With no date counted,
        // the task ends up without one.
        if (counted.due) {
            counted.due = engine::moved_due(store, task.organization_id, counted.record,
                                            *counted.due, task.deadline.paused_seconds);
        }
        const std::optional<std::string> previous = task.due_at;
        task.due_at = counted.due ? std::optional{db::time_text(*counted.due)} : std::nullopt;
        // Replaces the whole record, so nothing of an earlier manual date stays except the pause
        // fields copied above.
        task.deadline = counted.record;
        ++task.version;
        task.updated_at = now_text;
        store.update_task_deadline(task);

        DeadlineRepository repository(connection);
        repository.insert_change(DeadlineChange{task.id, ChangeKind::recalculated, previous,
                                                task.due_at, justification, caller.user_id(),
                                                std::nullopt, now_text});
        // A new count can itself end in a blocking issue, and then the failures stay open.
        // change() clears the issue first and needs no such test.
        if (!task.deadline.issue.blocking) {
            repository.resolve_deadline_failures(task.id);
        }
        json payload{{"taskId", task.id},
                     {"previousDueAt", text_or_null(previous)},
                     {"dueAt", text_or_null(task.due_at)},
                     {"origin", task.deadline.origin},
                     {"calendarId", task.deadline.calendar_id},
                     {"calendarRevision", task.deadline.calendar_revision},
                     {"timezone", task.deadline.timezone},
                     {"fallback", task.deadline.fallback},
                     {"justification", justification}};
        // The note is added for any issue the count left, blocking or not.
        if (!task.deadline.issue.code.empty()) {
            payload["deadlineNote"] = task.deadline.issue.message;
        }
        append_event(store, task, "task.deadline_recalculated", caller.user_id(),
                     std::move(payload), now_text);
        DeadlineSet set{task.due_at, task.version};
        transaction.commit();
        return set;
    });
}

// The query selects by organization only, so permissions are applied to its rows afterwards. The
// row limit counts rows read, before that filter: of 500 read, a caller who monitors the
// applications of 120 gets 120.
std::vector<IssueRow> DeadlineService::issues(const Caller& caller) const {
    return m_database->read([&](db::Connection& connection) {
        const auth::Permissions permissions = auth::permissions_of(connection, caller.principal);
        std::vector<IssueRow> rows =
            DeadlineRepository(connection).open_issues(caller.organization_id, k_max_issue_rows);
        std::erase_if(rows, [&](const IssueRow& row) {
            return !permissions.holds(auth::Operation::monitor, row.application_id);
        });
        return rows;
    });
}

}  // namespace requests::deadlines
