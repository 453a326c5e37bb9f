/*
 * Keeps the engine's records in vectors and maps inside one State value, which transact copies
 * beforehand and puts back when the work throws. Loads return copies, so a change to a loaded
 * record lasts only once it is handed to the matching update, which finds the row by id and
 * overwrites a fixed set of fields. Lookups in the vectors are linear scans. Nothing here takes a
 * lock, so calls from several threads need ordering from outside. MemoryDirectory keeps its own
 * data, outside that State, and answers who is active in an organisation, a team or a role.
 */
#include "engine/memory_store.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace engine {
namespace {

// The order the SQL store reads rows in.
template <typename Row>
void oldest_first(std::vector<Row>& rows) {
    // The id breaks ties, so rows created at the same instant still come back in a repeatable
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& left, const Row& right) {
        return std::tie(left.created_at, left.id) < std::tie(right.created_at, right.id);
    });
}

// The pointer leads into the vector itself: it allows changes in place, but holds only until the
// vector grows or loses rows.
template <typename Row, typename Match>
Row* find_row(std::vector<Row>& rows, Match match) {
    const auto found = std::find_if(rows.begin(), rows.end(), match);
    return found == rows.end() ? nullptr : &*found;
}

// Updating a row that was never inserted is a caller's mistake, so it throws instead of inserting;
// inside transact the exception also undoes the work done so far.
template <typename Row, typename Match>
Row& existing_row(std::vector<Row>& rows, Match match) {
    Row* row = find_row(rows, match);
    if (row == nullptr) {
        throw std::logic_error("engine store: no such row to update");
    }
    return *row;
}

// Changes only the ASCII letters A to Z, whatever the locale; the bytes of accented letters pass
// through as they are.
std::string lower_case(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

}  // namespace

// Stores the flow alone. Without put_version the id is unknown to load_version and is not
// considered by default_published_version.
void MemoryStore::put_flow(const std::string& version_id, json flow) {
    m_state.flows[version_id] = std::move(flow);
}

void MemoryStore::transact(Directory& directory, const Work& work) {
    // A full copy, so the cost of a transaction grows with everything stored, not with what the
    // work touches.
    State before = m_state;
    try {
        work(*this, directory);
    } catch (...) {
        // Restored before the exception goes on, so the caller that catches it already sees the
        // old state. Only this store is put back; the directory is not part of it.
        m_state = std::move(before);
        throw;
    }
}

// Appends without looking for a duplicate; find_application returns the first match, so an earlier
// entry with the same id wins.
void MemoryStore::put_application(const ApplicationRef& application) {
    m_state.applications.push_back(application);
}

void MemoryStore::put_version(const VersionRef& version, std::int64_t number, bool is_default,
                              json flow) {
    m_state.versions[version.id] = Version{version, number, is_default};
    m_state.flows[version.id] = std::move(flow);
}

std::optional<VersionRef> MemoryStore::load_version(const std::string& version_id) {
    const auto found = m_state.versions.find(version_id);
    if (found == m_state.versions.end()) {
        return std::nullopt;
    }
    return found->second.ref;
}

std::optional<ApplicationRef> MemoryStore::find_application(const std::string& organization_id,
                                                            const std::string& id,
                                                            const std::string& code) {
    // Only the wanted code is lowered. The stored one is compared as it stands, so it must be in
    // lower case to be found: "Reembolso" finds "reembolso".
    const std::string wanted = lower_case(code);
    if (const ApplicationRef* application =
            find_row(m_state.applications, [&](const ApplicationRef& a) {
                // The organisation must match in both cases. A non-empty id decides alone and the
                // code is then ignored.
                return a.organization_id == organization_id &&
                       (id.empty() ? a.code == wanted : a.id == id);
            })) {
        return *application;
    }
    return std::nullopt;
}

std::optional<std::string> MemoryStore::default_published_version(
    const std::string& application_id) {
    const Version* chosen = nullptr;
    for (const auto& [id, version] : m_state.versions) {
        if (version.ref.application_id != application_id || !version.ref.published) {
            continue;
        }
        // The default flag is compared before the number: a default version 2 beats a plain
        // version 5, and among plain versions 3 and 5 the choice is 5.
        if (chosen == nullptr || std::tie(version.is_default, version.number) >
                                     std::tie(chosen->is_default, chosen->number)) {
            chosen = &version;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return chosen->ref.id;
}

std::optional<json> MemoryStore::load_flow(const std::string& version_id) {
    const auto found = m_state.flows.find(version_id);
    if (found == m_state.flows.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::int64_t MemoryStore::next_request_number(const std::string& organization_id, int year) {
    // A new pair of organisation and year starts from zero, so its first number is 1. The counter
    // is part of the state that transact restores, so a rolled-back request gives its number back.
    return ++m_state.counters[{organization_id, year}];
}

void MemoryStore::insert_request(const Request& request) {
    m_state.requests.push_back(request);
}

std::optional<Request> MemoryStore::load_request(const std::string& request_id) {
    if (const Request* request =
            find_row(m_state.requests, [&](const Request& r) { return r.id == request_id; })) {
        return *request;
    }
    return std::nullopt;
}

void MemoryStore::update_request(const Request& request) {
    Request& row =
        existing_row(m_state.requests, [&](const Request& r) { return r.id == request.id; });
    // Only these fields are taken over; a change made to another field of the request is dropped
    // without an error.
    row.status = request.status;
    row.data = request.data;
    row.data_revision = request.data_revision;
    row.updated_at = request.updated_at;
    row.completed_at = request.completed_at;
}

std::vector<Token> MemoryStore::load_live_tokens(const std::string& request_id) {
    std::vector<Token> live;
    for (const Token& token : m_state.tokens) {
        // Tokens that are done stay stored but are left out, so an empty result means that the
        // request has no token left to move or wait for.
        if (token.request_id == request_id && token.status != TokenStatus::done) {
            live.push_back(token);
        }
    }
    oldest_first(live);
    return live;
}

void MemoryStore::insert_token(const Token& token) {
    m_state.tokens.push_back(token);
}

void MemoryStore::update_token(const Token& token) {
    Token& row = existing_row(m_state.tokens, [&](const Token& t) { return t.id == token.id; });
    // The whole wait is overwritten, even when the caller meant to change only the status, so pass
    // a token that was loaded first. created_at is not copied, which keeps the token's place in
    // load_live_tokens.
    row.element_id = token.element_id;
    row.status = token.status;
    row.wait_kind = token.wait_kind;
    row.wait_ref = token.wait_ref;
    row.wait_key = token.wait_key;
    row.returns = token.returns;
    row.arrived_by = token.arrived_by;
    row.updated_at = token.updated_at;
}

std::vector<JoinArrival> MemoryStore::load_arrivals(const std::string& request_id) {
    std::vector<JoinArrival> arrivals;
    std::copy_if(m_state.arrivals.begin(), m_state.arrivals.end(), std::back_inserter(arrivals),
                 [&](const JoinArrival& a) { return a.request_id == request_id; });
    // This sort is not stable, so the order is fixed only while positions within a request differ.
    std::sort(arrivals.begin(), arrivals.end(),
              [](const JoinArrival& l, const JoinArrival& r) { return l.position < r.position; });
    return arrivals;
}

void MemoryStore::insert_arrival(const JoinArrival& arrival) {
    m_state.arrivals.push_back(arrival);
}

// Deleting for a token that has no arrival does nothing, unlike the updates, which throw when the
// row is missing.
void MemoryStore::delete_arrival(const std::string& token_id) {
    std::erase_if(m_state.arrivals, [&](const JoinArrival& a) { return a.token_id == token_id; });
}

void MemoryStore::insert_task(const Task& task) {
    Task row = task;
    // Sorted on the way in, so loaded tasks list their candidates in the same order however the
    // caller collected them. The caller's own task is left as it was.
    std::sort(row.candidates.begin(), row.candidates.end());
    m_state.tasks.push_back(std::move(row));
}

std::optional<Task> MemoryStore::load_task(const std::string& task_id) {
    if (const Task* task =
            find_row(m_state.tasks, [&](const Task& t) { return t.id == task_id; })) {
        return *task;
    }
    return std::nullopt;
}

std::vector<Task> MemoryStore::load_open_tasks(const std::string& request_id) {
    std::vector<Task> open;
    for (const Task& task : m_state.tasks) {
        // A task in waiting_return counts as open: it was sent back and can become pending again.
        if (task.request_id == request_id &&
            (task.status == TaskStatus::pending || task.status == TaskStatus::waiting_return)) {
            open.push_back(task);
        }
    }
    oldest_first(open);
    return open;
}

void MemoryStore::update_task(const Task& task) {
    Task& row = existing_row(m_state.tasks, [&](const Task& t) { return t.id == task.id; });
    // due_at and deadline are left out on purpose of this list: they go through
    // update_task_deadline. A caller that changed both sides of a task has to call both.
    row.status = task.status;
    row.assignee_id = task.assignee_id;
    row.version = task.version;
    row.updated_at = task.updated_at;
    row.completed_at = task.completed_at;
    row.completed_by = task.completed_by;
    row.outcome = task.outcome;
    row.result = task.result;
}


void MemoryStore::update_task_deadline(const Task& task) {
    Task& row = existing_row(m_state.tasks, [&](const Task& t) { return t.id == task.id; });
    // Leaves status, assignee and result alone, so moving a deadline can't undo a decision already
    // stored. The version is written as given, so the caller raises it.
    row.due_at = task.due_at;
    row.deadline = task.deadline;
    row.version = task.version;
    row.updated_at = task.updated_at;
}

std::optional<std::string> MemoryStore::last_due_at(const std::string& request_id,
                                                    const std::string& element_id) {
    const Task* latest = nullptr;
    for (const Task& task : m_state.tasks) {
        // Tasks without a due date are passed over even when they are newer: if the first two of
        // three tasks have one, the second's is returned. The <= lets the later inserted task win
        // when creation times are equal.
        if (task.request_id == request_id && task.element_id == element_id && task.due_at &&
            (latest == nullptr || latest->created_at <= task.created_at)) {
            latest = &task;
        }
    }
    return latest == nullptr ? std::nullopt : latest->due_at;
}

void MemoryStore::put_calendar(const std::string& organization_id, CalendarSnapshot calendar,
                               bool is_default) {
    if (is_default) {
        for (auto& [key, kept] : m_state.calendars) {
            // Clears the flag on this organisation's calendars and leaves other organisations'
            // flags as they are, so an organisation has at most one default.
            kept.is_default = kept.is_default && key.first != organization_id;
        }
    }
    KeptCalendar& kept = m_state.calendars[{organization_id, calendar.id}];
    // Storing a new revision with is_default false doesn't take the flag away from a calendar that
    // already had it.
    kept.is_default = is_default || kept.is_default;
    // Revisions are kept in the order they are put, and the last one is the current one, whatever
    // its number. The calendar is moved only here because its id is still needed for the key
    // above.
    kept.revisions.push_back(std::move(calendar));
}

void MemoryStore::put_organization_timezone(const std::string& organization_id,
                                            std::string timezone) {
    m_state.timezones[organization_id] = std::move(timezone);
}

std::optional<CalendarSnapshot> MemoryStore::current_calendar(const std::string& organization_id,
                                                              const std::string& calendar_id) {
    for (const auto& [key, kept] : m_state.calendars) {
        if (key.first == organization_id && !kept.revisions.empty() &&
            (calendar_id.empty() ? kept.is_default : key.second == calendar_id)) {
            return kept.revisions.back();
        }
    }
    return std::nullopt;
}

// Needs the exact revision and doesn't fall back to the nearest one. Older revisions stay readable
// after newer ones are put, so a result computed with one can be computed again.
std::optional<CalendarSnapshot> MemoryStore::calendar_at(const std::string& organization_id,
                                                         const std::string& calendar_id,
                                                         std::int64_t revision) {
    const auto found = m_state.calendars.find({organization_id, calendar_id});
    if (found == m_state.calendars.end()) {
        return std::nullopt;
    }
    for (const CalendarSnapshot& snapshot : found->second.revisions) {
        if (snapshot.revision == revision) {
            return snapshot;
        }
    }
    return std::nullopt;
}

std::string MemoryStore::organization_timezone(const std::string& organization_id) {
    const auto found = m_state.timezones.find(organization_id);
    return found == m_state.timezones.end() || found->second.empty() ? "UTC" : found->second;
}

std::int64_t MemoryStore::append_event(const TimelineEvent& event) {
    // Numbers run per request, one above the highest stored: after 1 and 2 comes 3, while another
    // request starts at 1. The sequence in the event passed in is ignored, so callers must use the
    // returned one.
    std::int64_t sequence = 1;
    for (const TimelineEvent& other : m_state.events) {
        if (other.request_id == event.request_id) {
            sequence = std::max(sequence, other.sequence + 1);
        }
    }
    TimelineEvent row = event;
    row.sequence = sequence;
    m_state.events.push_back(std::move(row));
    return sequence;
}

// Needs no sort: events are appended with rising numbers, so the order of storage is already the
// order of the sequence.
std::vector<TimelineEvent> MemoryStore::load_events(const std::string& request_id) {
    std::vector<TimelineEvent> events;
    std::copy_if(m_state.events.begin(), m_state.events.end(), std::back_inserter(events),
                 [&](const TimelineEvent& e) { return e.request_id == request_id; });
    return events;
}

void MemoryStore::insert_failure(const Failure& failure) {
    m_state.failures.push_back(failure);
}

std::vector<Failure> MemoryStore::load_failures(const std::string& request_id) {
    std::vector<Failure> failures;
    std::copy_if(m_state.failures.begin(), m_state.failures.end(), std::back_inserter(failures),
                 [&](const Failure& f) { return f.request_id == request_id; });
    std::stable_sort(failures.begin(), failures.end(), [](const Failure& l, const Failure& r) {
        return std::tie(l.at, l.id) < std::tie(r.at, r.id);
    });
    return failures;
}

std::vector<MessageWait> MemoryStore::message_waits(const std::string& organization_id,
                                                    const std::string& name,
                                                    const std::string& correlation) {
    std::vector<Token> waiting;
    for (const Token& token : m_state.tokens) {
        // The token's own fields are checked first because load_request copies a whole request.
        // The correlation is compared as text, so the waiting side and the sending side must write
        // the value in the same way.
        if (token.status != TokenStatus::waiting || token.wait_kind != WaitKind::message ||
            token.wait_ref != name || token.wait_key != correlation) {
            continue;
        }
        const std::optional<Request> request = load_request(token.request_id);
        // The organisation and the running state are read from the request, so a token still
        // marked as waiting in a request that has ended gets no message.
        if (request && request->organization_id == organization_id &&
            request->status == RequestStatus::running) {
            waiting.push_back(token);
        }
    }
    oldest_first(waiting);
    std::vector<MessageWait> waits;
    for (const Token& token : waiting) {
        // Only ids are handed back; the caller loads the token again before changing it.
        waits.push_back(MessageWait{token.request_id, token.id});
    }
    return waits;
}

void MemoryStore::insert_message(const Message& message) {
    // The empty second field marks the message as not yet taken.
    m_state.messages.push_back(KeptMessage{message, std::nullopt});
}

void MemoryStore::delete_expired_messages(const std::string& now) {
    std::erase_if(m_state.messages,
                  [&](const KeptMessage& kept) { return kept.message.expires_at <= now; });
}

std::optional<Message> MemoryStore::take_message(const std::string& organization_id,
                                                 const std::string& name,
                                                 const std::string& correlation,
                                                 const std::string& now,
                                                 const std::string& token_id) {
    KeptMessage* oldest = nullptr;
    for (KeptMessage& kept : m_state.messages) {
        const Message& message = kept.message;
        // A delivered message stays stored until it expires but is skipped here, so it is handed
        // to one token only.
        if (kept.delivered_to || message.organization_id != organization_id ||
            message.name != name || message.correlation != correlation ||
            message.expires_at <= now) {
            continue;
        }
        if (oldest == nullptr || std::tie(message.published_at, message.id) <
                                     std::tie(oldest->message.published_at, oldest->message.id)) {
            oldest = &kept;
        }
    }
    if (oldest == nullptr) {
        return std::nullopt;
    }
    // The mark belongs to the state that transact restores, so if the work fails later the message
    // can be taken again.
    oldest->delivered_to = token_id;
    return oldest->message;
}

void MemoryStore::insert_job(const Job& job) {
    m_state.jobs.push_back(job);
}

std::optional<Job> MemoryStore::load_job(const std::string& job_id) {
    if (const Job* job = find_row(m_state.jobs, [&](const Job& j) { return j.id == job_id; })) {
        return *job;
    }
    return std::nullopt;
}

void MemoryStore::update_job(const Job& job) {
    Job& row = existing_row(m_state.jobs, [&](const Job& j) { return j.id == job.id; });
    // due_jobs reads the status and run_at written here: a job put back to queued with a later
    // run_at is offered again from that time on.
    row.status = job.status;
    row.attempts = job.attempts;
    row.run_at = job.run_at;
    row.claimed_by = job.claimed_by;
    row.claimed_at = job.claimed_at;
    row.last_error = job.last_error;
    row.updated_at = job.updated_at;
}

std::vector<std::string> MemoryStore::due_jobs(const std::string& now, std::size_t limit) {
    // Pointers avoid copying whole jobs just to sort them; they hold because the job list doesn't
    // change during this call.
    std::vector<const Job*> due;
    for (const Job& job : m_state.jobs) {
        if (job.status == JobStatus::queued && job.run_at <= now) {
            due.push_back(&job);
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const Job* l, const Job* r) {
        return l->run_at != r->run_at ? l->run_at < r->run_at : l->id < r->id;
    });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < due.size() && i < limit; ++i) {
        // Listing claims nothing, so a job may be taken or cancelled before its turn; claim_job
        // has to succeed before it is run.
        ids.push_back(due[i]->id);
    }
    return ids;
}

bool MemoryStore::claim_job(const std::string& job_id, const std::string& now,
                            const std::string& claimant) {
    Job* job = find_row(m_state.jobs, [&](const Job& j) { return j.id == job_id; });
    // Checks again what due_jobs checked, since time may have passed between the two calls. False
    // is an ordinary answer, meaning that the job should be skipped.
    if (job == nullptr || job->status != JobStatus::queued || job->run_at > now) {
        return false;
    }
    job->status = JobStatus::running;
    // Counted at the claim and not at the end, so a run that never reports back still uses up an
    // attempt. A copy loaded before the claim has the old count.
    ++job->attempts;
    job->claimed_by = claimant;
    job->claimed_at = now;
    job->updated_at = now;
    return true;
}

std::vector<std::string> MemoryStore::cancel_jobs(const std::string& request_id,
                                                  const std::string& now) {
    std::vector<std::string> cancelled;
    for (Job& job : m_state.jobs) {
        // Jobs of kind "message" are left to run. A running job is only marked: its handler is not
        // stopped here, so an outcome may still arrive for a job already cancelled.
        if (job.request_id == request_id && job.kind != "message" &&
            (job.status == JobStatus::queued || job.status == JobStatus::running)) {
            job.status = JobStatus::cancelled;
            job.updated_at = now;
            cancelled.push_back(job.id);
        }
    }
    // Sorted by id, so the result doesn't depend on the order in which the jobs were inserted.
    std::sort(cancelled.begin(), cancelled.end());
    return cancelled;
}

void MemoryDirectory::add_member(const std::string& organization_id, const std::string& user_id,
                                 Status status) {
    // Adding the same person again replaces the status, which is how a member is made active or
    // inactive later.
    m_members[{organization_id, user_id}] = status;
}

void MemoryDirectory::add_team(const std::string& organization_id, const std::string& team_id,
                               const std::vector<std::string>& user_ids) {
    // Teams are keyed by their id alone, so adding the same id for another organisation replaces
    // the first team. The set drops repeated users, and membership is not checked until the team
    // is read.
    m_teams[team_id] = Group{organization_id, {user_ids.begin(), user_ids.end()}};
}

void MemoryDirectory::add_role(const std::string& organization_id, const std::string& role_id,
                               const std::vector<std::string>& user_ids) {
    m_roles[role_id] = Group{organization_id, {user_ids.begin(), user_ids.end()}};
}

bool MemoryDirectory::is_active_member(const std::string& organization_id,
                                       const std::string& user_id) {
    const auto found = m_members.find({organization_id, user_id});
    // A person unknown to the organisation gets the same answer as one who is not active.
    return found != m_members.end() && found->second == Status::active;
}

std::vector<std::string> MemoryDirectory::active_of(const std::string& organization_id,
                                                    const Group* group) {
    std::vector<std::string> people;
    // A group of another organisation gives the same empty list as an unknown one, so an id from
    // elsewhere reveals no people.
    if (group == nullptr || group->first != organization_id) {
        return people;
    }
    for (const std::string& user : group->second) {  // a set: sorted already
        // Checked on reading, so a change of status takes effect in teams and roles without
        // storing them again.
        if (is_active_member(organization_id, user)) {
            people.push_back(user);
        }
    }
    return people;
}

std::vector<std::string> MemoryDirectory::active_team_members(const std::string& organization_id,
                                                              const std::string& team_id) {
    const auto found = m_teams.find(team_id);
    // An unknown team is passed on as null, which active_of turns into an empty list.
    return active_of(organization_id, found == m_teams.end() ? nullptr : &found->second);
}

std::vector<std::string> MemoryDirectory::active_role_members(const std::string& organization_id,
                                                              const std::string& role_id) {
    const auto found = m_roles.find(role_id);
    return active_of(organization_id, found == m_roles.end() ? nullptr : &found->second);
}

}  // namespace engine
