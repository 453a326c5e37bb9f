#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for who holds a task (its assignee or candidates) and for the opinions asked about tasks.
namespace requests::assignment {

// A task of a request, with what decides who may move it.
struct TaskHolding {
    std::string id;
    std::string organization_id;
    std::string request_id;
    std::string request_number;
    std::string application_id;
    std::string element_id;
    std::string title;  // the step's name
    std::string status;
    std::string mode;  // shared, individual: how its step hands out tasks
    std::optional<std::string> assignee_id;
    std::vector<std::string> candidates;  // sorted
    std::int64_t version = 1;
};

// An active member of an organisation, with the flags that give every operation there.
struct Member {
    std::string id;
    std::string name;
    bool platform_admin = false;
    bool org_admin = false;
};

struct PersonRef {
    std::string id;
    std::string name;
};

struct OpinionRow {
    std::string id;
    std::string organization_id;
    std::string task_id;
    std::string request_id;
    std::string request_number;
    std::string step_name;
    std::optional<PersonRef> requested_by;  // none once that person's record is gone
    PersonRef requested_to;
    std::string question;
    std::optional<std::string> answer;
    std::string status;  // pending, answered
    std::string requested_at;
    std::optional<std::string> answered_at;
};

struct NewOpinion {
    std::string id;
    std::string organization_id;
    std::string task_id;
    std::string requested_by;
    std::string requested_to;
    std::string question;
    std::string requested_at;
};

// The opinions asked of one person in one organisation; status "pending" or "answered", none
// for all.
struct OpinionFilters {
    std::string organization_id;
    std::string user_id;
    std::optional<std::string> status;
};

class AssignmentRepository {
  public:
    explicit AssignmentRepository(db::Connection& connection) : m_connection(&connection) {}

    // Only tasks of requests of the organisation.
    std::optional<TaskHolding> find_task(std::string_view organization_id,
                                         std::string_view task_id);
    std::optional<Member> active_member(std::string_view organization_id, std::string_view user_id);
    // The name of an active team of the organisation.
    std::optional<std::string> active_team_name(std::string_view organization_id,
                                                std::string_view team_id);

    // Gives the task to the assignee, or (none) shares it with the candidates, and raises its
    // version; false when the version was no longer `expected_version`.
    bool reassign(std::string_view task_id, std::int64_t expected_version,
                  const std::optional<std::string>& assignee_id,
                  const std::vector<std::string>& candidates, std::string_view mode,
                  std::string_view now);

    void insert_opinion(const NewOpinion& opinion);
    std::optional<OpinionRow> find_opinion(std::string_view organization_id,
                                           std::string_view opinion_id);
    // Only a pending opinion takes an answer: false when it was answered already.
    bool answer_opinion(std::string_view opinion_id, std::string_view answer, std::string_view now);
    // Newest first.
    std::vector<OpinionRow> opinions_asked(const OpinionFilters& filters, std::int64_t limit,
                                           std::int64_t offset);
    std::int64_t count_opinions_asked(const OpinionFilters& filters);
    // Oldest first.
    std::vector<OpinionRow> opinions_of_task(std::string_view task_id);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::assignment
