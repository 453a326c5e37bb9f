/*
 * Changes who holds a task and lets people working on it ask colleagues for opinions. The four
 * changing methods share one sequence: open a write transaction, load the task or opinion through
 * the repository, check it, store the change, append to the timeline, commit. A refused check
 * throws an http::ApiError before the commit is reached. A move rests on the version loaded with
 * the task. Asking an opinion pauses the task's deadline, and the answer that leaves none pending
 * resumes it. The listing functions at the end only read, on the connection their caller passes.
 */
#include "requests/assignment/service.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "auth/permissions.h"
#include "engine/deadline.h"
#include "engine/sql_store.h"
#include "http/errors.h"
#include "requests/deadlines/repository.h"

namespace requests::assignment {
namespace {

using nlohmann::json;

std::string in_quotes(const std::string& text) {
    return "“" + text + "”";
}

// How messages name a task people can see.
std::string task_label(const TaskHolding& task) {
    // A task titled Conferir in request 17 reads: “Conferir” da solicitação 17.
    return in_quotes(task.title) + " da solicitação " + task.request_number;
}

// An assignee shuts out the candidates: with assignee u1 and candidates u1 and u2, u2 is no actor.
// The candidates count only while nobody is assigned, and with neither the task has no actor at
// all.
bool is_actor(const TaskHolding& task, const std::string& user_id) {
    if (task.assignee_id) {
        return *task.assignee_id == user_id;
    }
    return std::ranges::find(task.candidates, user_id) != task.candidates.end();
}

// Returned rather than thrown, so that a caller can still attach details, as redistribute does
// with the task's id. The field is the key under which the message is reported.
http::ApiError target_error(const std::string& field, const std::string& message) {
    return http::invalid_fields(json{{field, message}});
}

// The member's own permissions, judged as if they had signed in to the organisation.
bool may_execute(db::Connection& connection, const auth::OrganizationRecord& organization,
                 const Member& member, std::string_view application_id) {
    // Permissions are computed from a principal, and the target has no session here, so one is put
    // together from the member's record. Active is set outright because the callers pass only
    // members obtained from active_member.
    auth::Principal principal;
    principal.user.id = member.id;
    principal.user.active = true;
    principal.user.platform_admin = member.platform_admin;
    principal.organization = organization;
    principal.org_admin = member.org_admin;
    return auth::permissions_of(connection, principal)
        .holds(auth::Operation::execute, application_id);
}

// The task the actor works: 404 unknown, 403 someone else's, 409 no longer open.
TaskHolding worked_task(AssignmentRepository& repository, const Actor& actor,
                        std::string_view task_id) {
    // The order of the checks decides the answer: someone who is not an actor of a closed task
    // gets 403, not 409, and so does not learn its status.
    std::optional<TaskHolding> task = repository.find_task(actor.organization.id, task_id);
    if (!task) {
        throw http::not_found();
    }
    if (!is_actor(*task, actor.user_id())) {
        throw http::ApiError(403, "forbidden", "Esta tarefa não está atribuída a você.");
    }
    if (task->status != "pending") {
        throw http::ApiError(409, "task_not_pending", "A tarefa não está mais pendente.");
    }
    // The function returns a plain TaskHolding, so without the move the value inside the optional
    // would be copied.
    return std::move(*task);
}

// Writes through the caller's connection, so the event belongs to the caller's open transaction
// and is kept or dropped together with the change it describes.
void append_event(db::Connection& connection, const TaskHolding& task, const Actor& actor,
                  const std::string& type, json payload, const std::string& at) {
    engine::TimelineEvent event;
    event.id = auth::new_id("evt");
    event.request_id = task.request_id;
    event.type = type;
    event.element_id = task.element_id;
    event.task_id = task.id;
    event.actor_id = actor.user_id();
    event.payload = std::move(payload);
    event.at = at;
    engine::SqlStore(connection).append_event(event);
}

// A missing value becomes JSON null, so the key stays in the payload instead of vanishing.
json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json();
}

// Moves the task; the caller holds the write transaction, so the version read with the task
// is still the task's.
MovedTask move(AssignmentRepository& repository, const TaskHolding& task,
               std::optional<PersonRef> assignee, std::vector<std::string> candidates,
               const std::string& mode, const std::string& now) {
    // Copied out first because the assignee itself is moved into the result below.
    const std::optional<std::string> assignee_id =
        assignee ? std::optional{assignee->id} : std::nullopt;
    // The version goes along so that the update applies only to the task as it was read. A false
    // result becomes a 409, and the caller's commit is not reached. On success the result reports
    // the version read plus one: a task read at 4 is returned as 5.
    if (!repository.reassign(task.id, task.version, assignee_id, candidates, mode, now)) {
        throw http::ApiError(409, "task_changed", "A tarefa foi alterada por outra pessoa.");
    }
    return MovedTask{task.id, task.version + 1, std::move(assignee), std::move(candidates)};
}

}  // namespace

// Check order: the actor's hold on the task, then the target's membership, then the target's
// permission, then whether the target already has the task. The first to fail gives the error.
MovedTask AssignmentService::forward(const Actor& actor, std::string_view task_id,
                                     const Handover& handover) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        AssignmentRepository repository(connection);
        const TaskHolding task = worked_task(repository, actor, task_id);
        const std::optional<Member> target =
            repository.active_member(actor.organization.id, handover.to_user_id);
        if (!target) {
            throw target_error("toUserId", "Selecione uma pessoa ativa autorizada.");
        }
        if (!may_execute(connection, actor.organization, *target, task.application_id)) {
            throw target_error("toUserId",
                               target->name + " não pode executar tarefas deste aplicativo.");
        }
        // An unassigned task has an empty optional here, which equals no id. A candidate may
        // therefore name themselves and so become the assignee.
        if (task.assignee_id == target->id) {
            throw target_error("toUserId", "A tarefa já está com " + target->name + ".");
        }
        const std::string now = db::time_text(m_clock());
        // The empty candidate list is what ends the offer to the others; the mode is carried over
        // unchanged.
        MovedTask moved =
            move(repository, task, PersonRef{target->id, target->name}, {}, task.mode, now);
        // The task is still the copy read before the move, so fromUserId is the previous holder,
        // or null when the task was only offered to candidates.
        append_event(connection, task, actor, "task.forwarded",
                     json{{"taskId", task.id},
                          {"fromUserId", optional_text(task.assignee_id)},
                          {"toUserId", target->id},
                          {"message", handover.message}},
                     now);
        transaction.commit();
        return moved;
    });
}

// The task stays with its holder and its version is not touched. Unlike forward, the target needs
// no "execute" permission, only active membership, and must be someone other than the actor.
OpinionRow AssignmentService::ask_opinion(const Actor& actor, std::string_view task_id,
                                          const Handover& handover) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        AssignmentRepository repository(connection);
        const TaskHolding task = worked_task(repository, actor, task_id);
        const std::optional<Member> target =
            repository.active_member(actor.organization.id, handover.to_user_id);
        if (!target) {
            throw target_error("toUserId", "Selecione uma pessoa ativa autorizada.");
        }
        if (target->id == actor.user_id()) {
            throw target_error("toUserId", "Peça o parecer a outra pessoa.");
        }
        // One reading of the clock serves the opinion, the event and the pause, so all three carry
        // the same moment.
        const db::Clock::time_point at = m_clock();
        const std::string now = db::time_text(at);
        const std::string id = auth::new_id("opn");
        repository.insert_opinion(NewOpinion{id, actor.organization.id, task.id, actor.user_id(),
                                             target->id, handover.message, now});
        append_event(connection, task, actor, "task.opinion_requested",
                     json{{"taskId", task.id},
                          {"opinionId", id},
                          {"toUserId", target->id},
                          {"question", handover.message}},
                     now);
        engine::SqlStore store(connection);
        // Called for every opinion asked, also while an earlier one is pending. The matching
        // resume is in answer_opinion.
        engine::pause_deadline(store, task.id, at, actor.user_id(), auth::new_id);
        // Read back before the commit on the same connection, which sees the row just inserted;
        // the dereference below relies on that.
        std::optional<OpinionRow> opinion = repository.find_opinion(actor.organization.id, id);
        transaction.commit();
        return std::move(*opinion);
    });
}

// Does not go through worked_task: the person asked need not be an actor of the task, and the
// task's status is not checked.
OpinionRow AssignmentService::answer_opinion(const Actor& actor, std::string_view opinion_id,
                                             const std::string& answer) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        AssignmentRepository repository(connection);
        const std::optional<OpinionRow> asked =
            repository.find_opinion(actor.organization.id, opinion_id);
        if (!asked) {
            throw http::not_found();
        }
        if (asked->requested_to.id != actor.user_id()) {
            throw http::ApiError(403, "forbidden",
                                 "Somente a pessoa consultada pode responder a este parecer.");
        }
        const db::Clock::time_point at = m_clock();
        const std::string now = db::time_text(at);
        // The repository's result decides whether the opinion was still open, so a second answer
        // ends in 409 before any event is written.
        if (!repository.answer_opinion(asked->id, answer, now)) {
            throw http::ApiError(409, "opinion_already_answered",
                                 "Este parecer já foi respondido.");
        }
        // The opinion's task is of the organisation: the opinion was asked there.
        const std::optional<TaskHolding> task =
            repository.find_task(actor.organization.id, asked->task_id);
        // Without a task the answer is still stored, but no event is written and no deadline
        // resumed.
        if (task) {
            append_event(connection, *task, actor, "task.opinion_answered",
                         json{{"taskId", task->id}, {"opinionId", asked->id}, {"answer", answer}},
                         now);
            // Must come after the answer is stored, or this opinion would still count as pending.
            // With two opinions open, the first answer leaves the deadline paused and the second
            // resumes it.
            if (!deadlines::DeadlineRepository(connection).has_pending_opinions(task->id)) {
                engine::SqlStore store(connection);
                engine::resume_deadline(store, task->id, at, actor.user_id(),
                                        auth::new_id);
            }
        }
        // The row loaded at the start predates the answer, so it is read again for the caller.
        std::optional<OpinionRow> answered =
            repository.find_opinion(actor.organization.id, asked->id);
        transaction.commit();
        return std::move(*answered);
    });
}

std::vector<MovedTask> AssignmentService::redistribute(const Actor& actor,
                                                       const Redistribution& redistribution) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        AssignmentRepository repository(connection);

        // Every check runs on every task before anything moves, each kind of refusal in turn,
        // so that the answer names the first task that stops the whole move.
        std::vector<TaskHolding> tasks;
        // The ids must be distinct: a repeated one would be loaded twice with the same version and
        // moved twice. The order given is kept through to the result.
        for (const std::string& id : redistribution.task_ids) {
            std::optional<TaskHolding> task = repository.find_task(actor.organization.id, id);
            if (!task) {
                throw http::ApiError(404, "not_found", "A tarefa " + id + " não foi encontrada.")
                    .with("taskId", id);
            }
            tasks.push_back(std::move(*task));
        }
        // Computed once for the whole batch. The actor needs "monitor" on each application but
        // need not hold the tasks.
        const auth::Permissions permissions = auth::permissions_of(connection, actor.principal);
        // A separate pass from the status check: if the first task is closed and the second is not
        // monitored, the answer is a 403 naming the second.
        for (const TaskHolding& task : tasks) {
            if (!permissions.holds(auth::Operation::monitor, task.application_id)) {
                throw http::ApiError(
                    403, "forbidden",
                    "Você não pode redistribuir a tarefa " + task_label(task) + ".")
                    .with("taskId", task.id);
            }
        }
        for (const TaskHolding& task : tasks) {
            if (task.status != "pending") {
                throw http::ApiError(409, "task_not_pending",
                                     "A tarefa " + task_label(task) + " não está mais pendente.")
                    .with("taskId", task.id);
            }
        }

        std::optional<PersonRef> assignee;
        std::vector<std::string> candidates;
        // Fills either the assignee or the candidates; the other stays empty, and the moves below
        // tell the two cases apart by whether there is an assignee.
        if (redistribution.to_user_id) {
            const std::optional<Member> target =
                repository.active_member(actor.organization.id, *redistribution.to_user_id);
            if (!target) {
                throw target_error("toUserId", "Selecione uma pessoa ativa autorizada.");
            }
            for (const TaskHolding& task : tasks) {
                // Checked for each task, since the tasks may belong to different applications. A
                // person who already holds one of them is not refused here, unlike in forward.
                if (!may_execute(connection, actor.organization, *target, task.application_id)) {
                    throw target_error("toUserId", target->name + " não pode executar a tarefa " +
                                                       task_label(task) + ".")
                        .with("taskId", task.id);
                }
            }
            assignee = PersonRef{target->id, target->name};
        } else {
            // With no person given a team is required: value() throws when both targets are
            // missing.
            const std::string& team_id = redistribution.to_team_id.value();
            if (!repository.active_team_name(actor.organization.id, team_id)) {
                throw target_error("toTeamId", "Selecione uma equipe ativa.");
            }
            // The members are taken as they are now and stored as the task's candidates. An empty
            // team is refused because nobody could then act on the task.
            candidates = engine::SqlDirectory(connection)
                             .active_team_members(actor.organization.id, team_id);
            if (candidates.empty()) {
                throw target_error("toTeamId", "A equipe não tem pessoas ativas.");
            }
        }

        const std::string now = db::time_text(m_clock());
        std::vector<MovedTask> moved;
        // Assignee and candidates are copied into each move, as the next task needs them again. If
        // one move is refused, the exception skips the commit, so the earlier ones do not stand
        // alone.
        for (const TaskHolding& task : tasks) {
            // A task shared with a team is one task for all of them, whatever its step does.
            moved.push_back(move(repository, task, assignee, candidates,
                                 assignee ? task.mode : std::string{"shared"}, now));
            // For a person, toTeamId is null and candidates is an empty array; for a team,
            // toUserId is null and candidates lists the members chosen above.
            append_event(connection, task, actor, "task.redistributed",
                         json{{"taskId", task.id},
                              {"fromUserId", optional_text(task.assignee_id)},
                              {"toUserId", assignee ? json(assignee->id) : json()},
                              {"toTeamId", optional_text(redistribution.to_team_id)},
                              {"candidates", candidates}},
                         now);
        }
        transaction.commit();
        return moved;
    });
}

std::vector<OpinionRow> list_opinions_asked(db::Connection& connection,
                                            const OpinionFilters& filters,
                                            const http::PageWindow& window) {
    return AssignmentRepository(connection).opinions_asked(filters, window.limit, window.offset);
}

std::int64_t count_opinions_asked(db::Connection& connection, const OpinionFilters& filters) {
    return AssignmentRepository(connection).count_opinions_asked(filters);
}

// Takes no organisation, unlike the look-ups above, so the caller has to establish that the task
// may be shown.
std::vector<OpinionRow> opinions_of_task(db::Connection& connection, std::string_view task_id) {
    return AssignmentRepository(connection).opinions_of_task(task_id);
}

}  // namespace requests::assignment
