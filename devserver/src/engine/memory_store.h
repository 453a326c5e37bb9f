/*
 * Implements the Store and Directory interfaces over standard containers, so the engine's calls
 * are answered without a database. The put_ and add_ methods are not part of those interfaces: a
 * caller holding the concrete types fills the objects first, then hands them to the engine as
 * ports. All the store's data sits in one State value, while the directory keeps its own maps of
 * members and groups. Work run by transact() gets both objects, but the Directory interface only
 * answers questions, so what it writes through the ports lands in the store.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/ports.h"

// The engine's ports held in memory: for the simulator, which must write nothing, and for tests.
// Not safe across threads; transact() gives the all-or-nothing of a transaction.
namespace engine {

class MemoryStore : public Store {
  public:
    // Takes a flow with no application, organisation or published state; a version that must be
    // found through its application goes in by put_version.
    void put_flow(const std::string& version_id, json flow);
    void put_application(const ApplicationRef& application);
    // A version of an application put before, with its flow; `number` orders the published
    // ones when none is the default.
    void put_version(const VersionRef& version, std::int64_t number, bool is_default, json flow);

    // A revision of a calendar of the organisation (the latest put is its current one);
    // is_default makes it the organisation's default.
    void put_calendar(const std::string& organization_id, CalendarSnapshot calendar,
                      bool is_default = false);
    void put_organization_timezone(const std::string& organization_id, std::string timezone);

    // Runs work on this store and the directory, undoing everything it wrote when it throws.
    void transact(Directory& directory, const Work& work);

    std::optional<json> load_flow(const std::string& version_id) override;
    std::optional<VersionRef> load_version(const std::string& version_id) override;
    // A non-empty id decides alone: with a wrong id and a right code the answer is none, because
    // the code counts only when the id is empty.
    std::optional<ApplicationRef> find_application(const std::string& organization_id,
                                                   const std::string& id,
                                                   const std::string& code) override;
    // With published versions 1 and 3, the answer is 1 if that one is marked default, and 3 if
    // neither is.
    std::optional<std::string> default_published_version(
        const std::string& application_id) override;
    std::int64_t next_request_number(const std::string& organization_id, int year) override;
    void insert_request(const Request& request) override;
    std::optional<Request> load_request(const std::string& request_id) override;
    void update_request(const Request& request) override;
    std::vector<Token> load_live_tokens(const std::string& request_id) override;
    void insert_token(const Token& token) override;
    void update_token(const Token& token) override;
    std::vector<JoinArrival> load_arrivals(const std::string& request_id) override;
    void insert_arrival(const JoinArrival& arrival) override;
    void delete_arrival(const std::string& token_id) override;
    void insert_task(const Task& task) override;
    std::optional<Task> load_task(const std::string& task_id) override;
    std::vector<Task> load_open_tasks(const std::string& request_id) override;
    void update_task(const Task& task) override;
    // Kept apart from update_task, which leaves due_at and the deadline record as stored; a change
    // to both sides of a task needs both calls.
    void update_task_deadline(const Task& task) override;
    // Completed and cancelled tasks count too, and a later task without a due date is passed over:
    // after one task with a date and a newer one without, the first one's date is returned.
    std::optional<std::string> last_due_at(const std::string& request_id,
                                           const std::string& element_id) override;
    std::optional<CalendarSnapshot> current_calendar(const std::string& organization_id,
                                                     const std::string& calendar_id) override;
    // A task's deadline records the calendar id and revision it was counted with, so older
    // revisions must stay readable after a newer one is put.
    std::optional<CalendarSnapshot> calendar_at(const std::string& organization_id,
                                                const std::string& calendar_id,
                                                std::int64_t revision) override;
    std::string organization_timezone(const std::string& organization_id) override;
    // The sequence inside the given event is not used; the event is const, so the caller learns
    // the assigned number only from the return value.
    std::int64_t append_event(const TimelineEvent& event) override;
    std::vector<TimelineEvent> load_events(const std::string& request_id) override;
    void insert_failure(const Failure& failure) override;
    std::vector<Failure> load_failures(const std::string& request_id) override;
    // A Token names no organisation, so that and the running status have to come from its Request.
    // For message waits, the name is matched with wait_ref and the correlation with wait_key.
    std::vector<MessageWait> message_waits(const std::string& organization_id,
                                           const std::string& name,
                                           const std::string& correlation) override;
    void insert_message(const Message& message) override;
    void delete_expired_messages(const std::string& now) override;
    // Expiry is judged against `now` here as well, so the result does not depend on
    // delete_expired_messages having run before.
    std::optional<Message> take_message(const std::string& organization_id, const std::string& name,
                                        const std::string& correlation, const std::string& now,
                                        const std::string& token_id) override;
    void insert_job(const Job& job) override;
    std::optional<Job> load_job(const std::string& job_id) override;
    void update_job(const Job& job) override;
    std::vector<std::string> due_jobs(const std::string& now, std::size_t limit) override;
    bool claim_job(const std::string& job_id, const std::string& now,
                   const std::string& claimant) override;
    std::vector<std::string> cancel_jobs(const std::string& request_id,
                                         const std::string& now) override;

  private:
    struct Version {
        VersionRef ref;
        std::int64_t number = 0;
        bool is_default = false;
    };
    // delivered_to holds the id of the token that took the message; while it is empty the message
    // can still be taken.
    struct KeptMessage {
        Message message;
        std::optional<std::string> delivered_to;
    };
    struct KeptCalendar {
        bool is_default = false;
        std::vector<CalendarSnapshot> revisions;  // oldest first
    };
    // One copyable value, so the whole store can be saved and put back at once. A new container
    // belongs in here: beside m_state, a copy of the state would miss it.
    struct State {
        std::map<std::string, json> flows;
        std::vector<ApplicationRef> applications;
        std::map<std::string, Version> versions;
        std::vector<KeptMessage> messages;
        // Keyed by organisation and year, so each organisation's numbering starts again from 1 in
        // a new year.
        std::map<std::pair<std::string, int>, std::int64_t> counters;
        std::vector<Request> requests;
        std::vector<Token> tokens;
        std::vector<JoinArrival> arrivals;
        std::vector<Task> tasks;
        std::vector<TimelineEvent> events;
        std::vector<Failure> failures;
        std::vector<Job> jobs;
        // Keyed by organisation and calendar id; the default mark belongs to the calendar, not to
        // a single revision.
        std::map<std::pair<std::string, std::string>, KeptCalendar> calendars;
        std::map<std::string, std::string> timezones;
    };
    State m_state;
};

// People, teams and roles of organisations, in memory.
class MemoryDirectory : public Directory {
  public:
    enum class Status { active, inactive };

    void add_member(const std::string& organization_id, const std::string& user_id,
                    Status status = Status::active);
    void add_team(const std::string& organization_id, const std::string& team_id,
                  const std::vector<std::string>& user_ids);
    void add_role(const std::string& organization_id, const std::string& role_id,
                  const std::vector<std::string>& user_ids);

    bool is_active_member(const std::string& organization_id, const std::string& user_id) override;
    std::vector<std::string> active_team_members(const std::string& organization_id,
                                                 const std::string& team_id) override;
    std::vector<std::string> active_role_members(const std::string& organization_id,
                                                 const std::string& role_id) override;

  private:
    using Group = std::pair<std::string, std::set<std::string>>;  // organisation, members
    // Shared by teams and roles. The set already gives sorted ids without duplicates, so users u3,
    // u1, u3 become u1, u3, and just u1 when u3 is inactive. The group's organisation has to match
    // the one asked for, or the answer is empty.
    std::vector<std::string> active_of(const std::string& organization_id, const Group* group);

    // Keyed by organisation and user, so one person can be active in one organisation and inactive
    // in another.
    std::map<std::pair<std::string, std::string>, Status> m_members;
    // Keyed by team id alone, so an id can belong to one organisation at a time.
    std::map<std::string, Group> m_teams;
    std::map<std::string, Group> m_roles;
};

}  // namespace engine
