#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "requests/assignment/repository.h"

// Moving open tasks between people: forwarding by whoever works the task, redistribution by
// those who monitor the application, and the opinions people working a task ask of colleagues.
// Every change appends an event to the request's timeline in the same transaction.
namespace requests::assignment {

// Who acts, in the session's organisation.
struct Actor {
    const auth::Principal& principal;
    const auth::OrganizationRecord& organization;

    const std::string& user_id() const { return principal.user.id; }
};

// A forward or an opinion request: to whom, and what the timeline (or the question) says.
struct Handover {
    std::string to_user_id;
    std::string message;
};

// Exactly one of the two targets is set; the ids are distinct and not blank.
struct Redistribution {
    std::vector<std::string> task_ids;
    std::optional<std::string> to_user_id;
    std::optional<std::string> to_team_id;
};

// A task after it moved.
struct MovedTask {
    std::string id;
    std::int64_t version = 1;
    std::optional<PersonRef> assignee;    // none for a task shared with its candidates
    std::vector<std::string> candidates;  // sorted
};

class AssignmentService {
  public:
    AssignmentService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    // By the assignee, or a candidate of an unassigned task: the target becomes its assignee and
    // the task is no longer offered to candidates. 404 unknown task, 403 not an actor, 409
    // task_not_pending, 400 (toUserId) for a target that is not an active member holding
    // "execute" on the task's application, or already holds the task.
    MovedTask forward(const Actor& actor, std::string_view task_id, const Handover& handover) const;

    // By an actor of the open task (as forward), of another active member (400 toUserId).
    OpinionRow ask_opinion(const Actor& actor, std::string_view task_id,
                           const Handover& handover) const;
    // Only by the person asked (403), once (409 opinion_already_answered).
    OpinionRow answer_opinion(const Actor& actor, std::string_view opinion_id,
                              const std::string& answer) const;

    // All the tasks or none: each must be a task of the organisation (404), on an application
    // where the actor holds "monitor" (403), and open (409 task_not_pending); the person must
    // be an active member holding "execute" on every task's application, the team an active
    // team with active members (400). The errors name the task in `taskId`.
    std::vector<MovedTask> redistribute(const Actor& actor,
                                        const Redistribution& redistribution) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

std::vector<OpinionRow> list_opinions_asked(db::Connection& connection,
                                            const OpinionFilters& filters,
                                            const http::PageWindow& window);
std::int64_t count_opinions_asked(db::Connection& connection, const OpinionFilters& filters);

// The opinions asked about a task, oldest first, for its detail.
std::vector<OpinionRow> opinions_of_task(db::Connection& connection, std::string_view task_id);

}  // namespace requests::assignment
