/*
 * Puts the engine's Store and Directory ports on a database connection and declares the functions
 * that wrap work in transactions. Both classes hold nothing but a reference to a connection, so
 * what they know is in the database, and an object must not outlive the connection it was built
 * on. When a SqlStore and a SqlDirectory share one connection, they work inside the same
 * transaction and read what it has written so far. Ids, the year and the current time come in as
 * arguments.
 */
#pragma once

#include "db/database.h"
#include "engine/ports.h"

// The engine's ports on the server's database. They run their statements on the connection they
// are given and open no transaction: the caller's one holds everything a call writes.
namespace engine {

class SqlStore : public Store {
  public:
    // Explicit, so a connection is not turned into a store by an implicit conversion. Building one
    // runs no statement, which makes a short-lived store per unit of work cheap.
    explicit SqlStore(db::Connection& connection) : m_connection(connection) {}

    std::optional<json> load_flow(const std::string& version_id) override;
    std::optional<VersionRef> load_version(const std::string& version_id) override;
    std::optional<ApplicationRef> find_application(const std::string& organization_id,
                                                   const std::string& id,
                                                   const std::string& code) override;
    std::optional<std::string> default_published_version(
        const std::string& application_id) override;
    // The caller gives the year, since the call takes no clock; it has to be the year the number
    // is meant to belong to, not one this class works out.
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
    void update_task_deadline(const Task& task) override;
    std::optional<std::string> last_due_at(const std::string& request_id,
                                           const std::string& element_id) override;
    std::optional<CalendarSnapshot> current_calendar(const std::string& organization_id,
                                                     const std::string& calendar_id) override;
    std::optional<CalendarSnapshot> calendar_at(const std::string& organization_id,
                                                const std::string& calendar_id,
                                                std::int64_t revision) override;
    std::string organization_timezone(const std::string& organization_id) override;
    std::int64_t append_event(const TimelineEvent& event) override;
    std::vector<TimelineEvent> load_events(const std::string& request_id) override;
    void insert_failure(const Failure& failure) override;
    std::vector<Failure> load_failures(const std::string& request_id) override;
    std::vector<MessageWait> message_waits(const std::string& organization_id,
                                           const std::string& name,
                                           const std::string& correlation) override;
    void insert_message(const Message& message) override;
    void delete_expired_messages(const std::string& now) override;
    // The correlation is matched as text, so the waiting side and the sending side need the same
    // conversion of a JSON value, the one correlation_text makes.
    std::optional<Message> take_message(const std::string& organization_id, const std::string& name,
                                        const std::string& correlation, const std::string& now,
                                        const std::string& token_id) override;
    void insert_job(const Job& job) override;
    std::optional<Job> load_job(const std::string& job_id) override;
    void update_job(const Job& job) override;
    std::vector<std::string> due_jobs(const std::string& now, std::size_t limit) override;
    // due_jobs hands out ids, so a job can change between that call and this one; the result must
    // be checked before the job is run.
    bool claim_job(const std::string& job_id, const std::string& now,
                   const std::string& claimant) override;
    std::vector<std::string> cancel_jobs(const std::string& request_id,
                                         const std::string& now) override;

  private:
    std::vector<std::string> candidates_of(const std::string& task_id);

    // Being a reference, it cannot be pointed at another connection later, and destroying the
    // store leaves the connection as it was.
    db::Connection& m_connection;
};

// Its interface only asks questions about membership, each limited to one organization by the id
// it is given.
class SqlDirectory : public Directory {
  public:
    explicit SqlDirectory(db::Connection& connection) : m_connection(connection) {}

    bool is_active_member(const std::string& organization_id, const std::string& user_id) override;
    std::vector<std::string> active_team_members(const std::string& organization_id,
                                                 const std::string& team_id) override;
    std::vector<std::string> active_role_members(const std::string& organization_id,
                                                 const std::string& role_id) override;

  private:
    db::Connection& m_connection;
};

// Each unit of work in a write transaction of its own on the database's writer.
Transact sql_transact(db::Database& database);
// The same on one connection, for a caller that owns it (tests on ":memory:").
Transact sql_transact(db::Connection& connection);

}  // namespace engine
