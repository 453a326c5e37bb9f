#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/database.h"
#include "engine/engine.h"
#include "requests/deadlines/repository.h"

// The due dates of tasks as monitors handle them: a date given by hand, a recalculation with the
// step's deadline and the calendar as it is now, and the open tasks whose deadline has a problem.
// Each change is kept in the task's deadline history and appended to the request's timeline.
namespace requests::deadlines {

inline constexpr std::size_t k_max_justification = 1000;
// The deadline problems listed at once.
inline constexpr std::int64_t k_max_issue_rows = 500;

// Who calls, in which organisation (the session's).
struct Caller {
    const auth::Principal& principal;
    std::string organization_id;

    const std::string& user_id() const { return principal.user.id; }
};

// A due date given by hand, as the body carried it; checked by the service.
struct DeadlineInput {
    nlohmann::json due_at;
    nlohmann::json justification;
    nlohmann::json version;
};

struct DeadlineSet {
    std::optional<std::string> due_at;
    std::int64_t version = 1;
};

class DeadlineService {
  public:
    DeadlineService(db::Database& database, const engine::Engine& engine)
        : m_database(&database), m_engine(&engine) {}

    // Checks, in this order: 404 for a task that is not the organisation's; 403 without the
    // monitor operation on its application; 409 task_not_pending for a closed task; 400 with the
    // fields dueAt (an instant after now), justification (trimmed, required, at most
    // k_max_justification characters) and version; 409 task_changed for another version. The
    // task's deadline becomes manual, its issue is cleared and its deadline failures count as
    // handled; its version goes up.
    DeadlineSet change(const Caller& caller, std::string_view task_id,
                       const DeadlineInput& input) const;

    // The same checks (no version): the due date counted again from the task's creation with
    // its step's deadline and the calendar's current revision, plus the time it was paused.
    DeadlineSet recalculate(const Caller& caller, std::string_view task_id,
                            const nlohmann::json& justification) const;

    // The open tasks of the organisation with a deadline issue, on the applications the caller
    // monitors.
    std::vector<IssueRow> issues(const Caller& caller) const;

  private:
    db::Database* m_database;
    const engine::Engine* m_engine;
};

}  // namespace requests::deadlines
