/*
 * Carries timeline events through to notification rows and outgoing mail. A run consumes batches
 * until one is short; within a batch, events are read after the stored cursor, drafts_of decides
 * who is told what, Lookups drops people who are not active members, and deliver writes the rows.
 * The cursor moves in the same transaction as those rows, which keeps the two in step. Mail is
 * first only stored in a table, and send_mail hands it over in a later step, outside the batch
 * transaction.
 */
#include "requests/notifications/producer.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "requests/notifications/events.h"
#include "requests/notifications/repository.h"
#include "requests/notifications/service.h"
#include "requests/notifications/wording.h"

namespace requests::notifications {
namespace {

using nlohmann::json;

// Names the row of timeline_cursors that holds how far this producer has read.
constexpr std::string_view k_cursor = "notifications";

// A timeline event joined with the organisation and number of its request, which the wording, the
// channels and the membership check need.
struct SourceEvent {
    std::int64_t position = 0;
    std::string id;
    std::string request_id;
    std::string type;
    std::string task_id;
    // Empty when no person is recorded as having caused the event; then nobody is left out as the
    // actor.
    std::optional<std::string> actor_id;
    json payload;
    std::string at;
    std::string organization_id;
    std::string request_number;
};

struct Recipient {
    std::string id;
    std::string name;
    std::string email;
};

// The task as it stands when the batch runs, which may differ from how it stood when the event was
// written.
struct TaskInfo {
    std::string title;
    std::string status;
    std::vector<std::string> holders;  // the assignee, else the candidates
};

// What one event gives one person, before the channels are applied.
struct Draft {
    std::string event;
    std::string title;
    std::string body;
    std::string link_type;
    std::string link_id;
    // The notification and the mail of a draft carry the same key, and each table checks it on its
    // own.
    std::string dedupe_key;
};

// Accepts one id or a list of them. Items that are not strings are skipped, any other value gives
// no ids, and order and duplicates are kept.
std::vector<std::string> user_ids(const json& value) {
    std::vector<std::string> ids;
    if (value.is_string()) {
        ids.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const json& item : value) {
            if (item.is_string()) {
                ids.push_back(item.get<std::string>());
            }
        }
    }
    return ids;
}

// Gives an empty string when the payload is no object, lacks the member or holds something other
// than text there, so callers need no check of their own.
std::string text_member(const json& payload, const char* name) {
    if (payload.is_object() && payload.contains(name) && payload.at(name).is_string()) {
        return payload.at(name).get<std::string>();
    }
    return {};
}

// The new holder(s) a creation or a move names: the assignee when there is one, else the
// candidates.
std::vector<std::string> named_holders(const json& payload, const char* assignee_key) {
    if (!payload.is_object()) {
        return {};
    }
    std::vector<std::string> holders = payload.contains(assignee_key)
                                           ? user_ids(payload.at(assignee_key))
                                           : std::vector<std::string>{};
    // A null assignee also yields no ids above, so a payload with a null assignee and two
    // candidates names both candidates.
    if (holders.empty() && payload.contains("candidates")) {
        holders = user_ids(payload.at("candidates"));
    }
    return holders;
}

// Joins the parts with '|', for example "u1|task.assigned|t7|e42". The discriminator decides what
// counts as a repeat: the same four parts give the same key, and a different last part allows a
// new notification about the same subject.
std::string dedupe_key(std::string_view recipient, std::string_view event, std::string_view subject,
                       std::string_view discriminator) {
    std::string key;
    for (const std::string_view part : {recipient, event, subject, discriminator}) {
        if (!key.empty()) {
            key += '|';
        }
        key += part;
    }
    return key;
}

// Only "task" leads to the task page; any other type is taken as a request. A task t7 gives
// "/tarefas/t7".
std::string link_path(std::string_view type, std::string_view id) {
    return std::string{type == "task" ? "/tarefas/" : "/solicitacoes/"} + std::string{id};
}

// What a batch looks up, read once per batch.
class Lookups {
  public:
    // Members, channels and zones are remembered for the life of this object, while names, tasks
    // and preferences are queried at each call. A new object per batch lets the next batch see
    // changed settings.
    explicit Lookups(db::Connection& connection)
        : m_connection(&connection), m_repository(connection) {}

    // Finds the person only if their account is active and they belong to the organisation. The
    // key holds both ids, because the same person may be a member of one organisation and not of
    // another.
    std::optional<Recipient> member(const std::string& organization_id,
                                    const std::string& user_id) {
        const auto key = std::make_pair(organization_id, user_id);
        auto found = m_members.find(key);
        if (found == m_members.end()) {
            db::Statement query = m_connection->prepare(
                "SELECT u.id, u.name, u.email FROM users u JOIN memberships m"
                " ON m.user_id = u.id AND m.organization_id = ?2"
                " WHERE u.id = ?1 AND u.status = 'active'");
            query.bind(user_id, organization_id);
            std::optional<Recipient> recipient;
            if (query.step()) {
                recipient = Recipient{query.text("id"), query.text("name"), query.text("email")};
            }
            // An absent person is stored too, as an empty optional, so repeated mentions of a
            // non-member cost one query.
            found = m_members.emplace(key, std::move(recipient)).first;
        }
        return found->second;
    }

    // Asks for neither membership nor an active account, so someone who has since left can still
    // be named as the author or sender.
    std::string name_of(const std::optional<std::string>& user_id) {
        if (!user_id) {
            return {};
        }
        db::Statement query = m_connection->prepare("SELECT name FROM users WHERE id = ?1");
        query.bind(*user_id);
        return query.step() ? query.text("name") : std::string{};
    }

    std::optional<TaskInfo> task(const std::string& task_id) {
        db::Statement query =
            m_connection->prepare("SELECT title, status, assignee_id FROM tasks WHERE id = ?1");
        query.bind(task_id);
        if (!query.step()) {
            return std::nullopt;
        }
        TaskInfo info{query.text("title"), query.text("status"), {}};
        // An assignee ends the search: the candidates are not read, since the task is then held by
        // that one person.
        if (const std::optional<std::string> assignee = query.optional_text("assignee_id")) {
            info.holders.push_back(*assignee);
            return info;
        }
        db::Statement candidates = m_connection->prepare(
            "SELECT user_id FROM task_candidates WHERE task_id = ?1 ORDER BY user_id");
        candidates.bind(task_id);
        while (candidates.step()) {
            info.holders.push_back(candidates.text("user_id"));
        }
        return info;
    }

    Channels channels(const std::string& organization_id) {
        auto found = m_channels.find(organization_id);
        if (found == m_channels.end()) {
            found =
                m_channels.emplace(organization_id, m_repository.channels(organization_id)).first;
        }
        return found->second;
    }

    std::string zone(const std::string& organization_id) {
        auto found = m_zones.find(organization_id);
        if (found == m_zones.end()) {
            found =
                m_zones.emplace(organization_id, m_repository.organization_zone(organization_id))
                    .first;
        }
        return found->second;
    }

    PreferenceRow preference(const std::string& user_id, const std::string& organization_id,
                             const std::string& event) {
        return effective_preference(m_repository, user_id, organization_id, event);
    }

    NotificationRepository& repository() { return m_repository; }

  private:
    db::Connection* m_connection;
    NotificationRepository m_repository;
    std::map<std::pair<std::string, std::string>, std::optional<Recipient>> m_members;
    std::map<std::string, Channels, std::less<>> m_channels;
    std::map<std::string, std::string, std::less<>> m_zones;
};

// Writes what the drafts give through the channels that are on; a key already taken writes
// nothing again.
void deliver(db::Connection& connection, Lookups& lookups, const SourceEvent& source,
             const Recipient& recipient, const Draft& draft) {
    // A channel needs both switches on, the organisation's and the person's. The two channels are
    // independent: with in-app off and mail on, the person gets the mail and no notification row.
    const Channels channels = lookups.channels(source.organization_id);
    const PreferenceRow preference =
        lookups.preference(recipient.id, source.organization_id, draft.event);
    if (channels.in_app && preference.in_app) {
        // Uses the time of the event rather than of the run, so notifications written late still
        // sort by when things happened. An already taken key makes insert_once do nothing.
        lookups.repository().insert_once(NotificationRecord{
            auth::new_id("ntf"), source.organization_id, recipient.id, draft.event, draft.title,
            draft.body, draft.link_type, draft.link_id, source.at, std::nullopt, draft.dedupe_key});
    }
    // A person without an address gets no mail row, though the notification above may still be
    // written. The link is stored as a path; send_mail puts the page origin before it.
    if (channels.email && preference.email && !recipient.email.empty()) {
        connection
            .prepare(
                "INSERT INTO notification_emails (id, dedupe_key, organization_id, user_id,"
                " to_address, subject, body, link, created_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (dedupe_key) DO NOTHING")
            .bind(auth::new_id("eml"), draft.dedupe_key, source.organization_id, recipient.id,
                  recipient.email, draft.title, draft.body,
                  link_path(draft.link_type, draft.link_id), source.at)
            .run();
    }
}

// The notifications one event gives, each with its recipient.
std::vector<std::pair<std::string, Draft>> drafts_of(Lookups& lookups, const SourceEvent& source) {
    std::vector<std::pair<std::string, Draft>> drafts;
    const auto for_each = [&](const std::vector<std::string>& people, const auto& make) {
        for (const std::string& person : people) {
            drafts.emplace_back(person, make(person));
        }
    };
    // The event's own task column comes first, and the payload's taskId is used only when that
    // column is empty.
    const std::string task_id =
        source.task_id.empty() ? text_member(source.payload, "taskId") : source.task_id;

    if (source.type == "task.created" || source.type == "task.forwarded" ||
        source.type == "task.redistributed") {
        std::optional<TaskInfo> task = lookups.task(task_id);
        if (!task) {
            return drafts;
        }
        const bool created = source.type == "task.created";
        // The people come from the payload and not from the task, so a task that has moved on
        // since still notifies those this event named. A creation names its assignee under
        // assigneeId, a move under toUserId.
        const std::vector<std::string> people =
            named_holders(source.payload, created ? "assigneeId" : "toUserId");
        // Several people can only come from a list, such as the candidates; the wording for a new
        // task takes this into account.
        const bool shared = people.size() > 1;
        const std::string actor = created ? std::string{} : lookups.name_of(source.actor_id);
        const std::string event{created ? k_task_assigned : k_task_transferred};
        for_each(people, [&](const std::string& person) {
            const Wording wording =
                created ? assigned_wording(task->title, source.request_number, shared)
                        : transferred_wording(task->title, source.request_number, actor);
            // The event's id is the discriminator: forwarding the same task to the same person
            // twice notifies twice, while reading one event again does not. It also folds a person
            // listed twice into one notification.
            return Draft{event,  wording.title, wording.body,
                         "task", task_id,       dedupe_key(person, event, task_id, source.id)};
        });
        // Someone who moves a task to themselves is not told of it. This holds for moves only; a
        // created task still notifies an assignee who is also the actor.
        if (!created && source.actor_id) {
            std::erase_if(drafts,
                          [&](const auto& draft) { return draft.first == *source.actor_id; });
        }
    } else if (source.type == k_deadline_approaching || source.type == k_deadline_overdue) {
        std::optional<TaskInfo> task = lookups.task(task_id);
        // A task closed between the signal and this run gives nothing, as its deadline no longer
        // matters to anyone.
        if (!task || task->status != "pending") {
            return drafts;
        }
        const std::string due_at = text_member(source.payload, "dueAt");
        // The stored time is worded in the organisation's time zone, while the raw value goes into
        // the key below.
        const std::string due = due_text(lookups.zone(source.organization_id), due_at);
        const bool overdue = source.type == k_deadline_overdue;
        // A deadline event names no people, so unlike the branch above this one asks the task for
        // its present holders.
        for_each(task->holders, [&](const std::string& person) {
            const Wording wording =
                overdue ? overdue_wording(task->title, source.request_number, due)
                        : approaching_wording(task->title, source.request_number, due);
            // The due date is the discriminator, so a person hears once per kind and date, and a
            // changed due date notifies again.
            return Draft{source.type,  wording.title,
                         wording.body, "task",
                         task_id,      dedupe_key(person, source.type, task_id, due_at)};
        });
    } else if (source.type == "comment.created" && source.payload.is_object() &&
               source.payload.contains("mentions")) {
        std::vector<std::string> people = user_ids(source.payload.at("mentions"));
        // std::unique removes only neighbouring equals, so the sort has to come first.
        std::ranges::sort(people);
        people.erase(std::unique(people.begin(), people.end()), people.end());
        // Authors who mention themselves are not notified.
        if (source.actor_id) {
            std::erase(people, *source.actor_id);
        }
        const std::string author = lookups.name_of(source.actor_id);
        for_each(people, [&](const std::string& person) {
            const Wording wording = mention_wording(author, source.request_number);
            // A mention links to the request and not to a task. The event's id in the key lets
            // each further comment on the same request notify again.
            return Draft{std::string{k_mention},
                         wording.title,
                         wording.body,
                         "request",
                         source.request_id,
                         dedupe_key(person, k_mention, source.request_id, source.id)};
        });
    }
    return drafts;
}

// The event types a notification can come from.
constexpr std::string_view k_source_events =
    " AND e.type IN ('task.created', 'task.forwarded', 'task.redistributed',"
    " 'deadline.approaching', 'deadline.overdue', 'comment.created')";

}  // namespace

// Keeps plain pointers to the database and the mailbox, so both must outlive the producer.
NotificationProducer::NotificationProducer(db::Database& database, mail::Mailbox& mailbox,
                                           std::string claimant, std::function<std::string()> page,
                                           std::size_t batch)
    : m_database(&database),
      m_mailbox(&mailbox),
      m_claimant(std::move(claimant)),
      m_page(std::move(page)),
      m_batch(batch) {}

std::size_t NotificationProducer::run(db::Clock::time_point now) const {
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t batch = consume_batch(now);
        consumed += batch;
        // A batch short of full has taken the cursor past every committed event.
        if (batch < m_batch) {
            break;
        }
    }
    // Runs even when no event was consumed, so mail stored by an earlier run and still unsent goes
    // out now.
    send_mail(now);
    return consumed;
}

std::size_t NotificationProducer::consume_batch(db::Clock::time_point now) const {
    return m_database->write([&](db::Connection& connection) -> std::size_t {
        db::Transaction transaction(connection);
        std::int64_t position = 0;
        {
            db::Statement cursor =
                connection.prepare("SELECT position FROM timeline_cursors WHERE name = ?1");
            cursor.bind(k_cursor);
            // Without its cursor row nothing is consumed; the row is not created here and must
            // already exist.
            if (!cursor.step()) {
                return 0;
            }
            position = cursor.integer("position");
        }
        // Only the instance whose update finds the position it read goes on.
        connection
            .prepare(
                "UPDATE timeline_cursors SET claimed_by = ?3, updated_at = ?4"
                " WHERE name = ?1 AND position = ?2")
            .bind(k_cursor, position, m_claimant, db::time_text(now))
            .run();
        // No row changed means the position moved on after it was read, so this batch belongs to
        // someone else and is left alone.
        if (connection.changes() != 1) {
            return 0;
        }

        std::vector<SourceEvent> events;
        {
            // Only the types in k_source_events count towards the limit. The join supplies the
            // organisation and number, and leaves out an event whose request does not exist.
            db::Statement query = connection.prepare(
                std::string{"SELECT e.position, e.id, e.request_id, e.type, e.task_id, e.actor_id,"
                            " e.payload_json, e.at, r.organization_id, r.number"
                            " FROM timeline_events e JOIN requests r ON r.id = e.request_id"
                            " WHERE e.position > ?1"} +
                std::string{k_source_events} + " ORDER BY e.position LIMIT ?2");
            query.bind(position, static_cast<std::int64_t>(m_batch));
            while (query.step()) {
                // Parses without exceptions: a payload that is not valid JSON becomes an empty
                // object, so one bad event cannot stop the cursor for all later ones.
                json payload = json::parse(query.text("payload_json"), nullptr, false);
                events.push_back(SourceEvent{
                    query.integer("position"), query.text("id"), query.text("request_id"),
                    query.text("type"), query.text("task_id"), query.optional_text("actor_id"),
                    payload.is_discarded() ? json::object() : payload, query.text("at"),
                    query.text("organization_id"), query.text("number")});
            }
        }
        // A full batch ends at its last event; a shorter one covers every event committed so
        // far, since nothing committed later can take a lower position.
        std::int64_t next = position;
        if (events.size() == m_batch) {
            next = events.back().position;
        } else {
            db::Statement last = connection.prepare(
                "SELECT COALESCE(MAX(position), 0) AS last FROM timeline_events");
            last.step();
            // The last position counts events of every type. With the cursor at 40 and only
            // unrelated events up to 47, the cursor goes to 47 and they are not scanned again. The
            // max keeps it from moving back, as when the table is empty and the query gives 0.
            next = std::max(position, last.integer("last"));
        }
        // Equal only when no event lies after the cursor, so there is nothing to write.
        if (next == position) {
            return 0;
        }

        Lookups lookups(connection);
        for (const SourceEvent& source : events) {
            for (const auto& [person, draft] : drafts_of(lookups, source)) {
                // The drafts name people by id alone; this is where those who are not active
                // members of the request's organisation drop out.
                if (const std::optional<Recipient> recipient =
                        lookups.member(source.organization_id, person)) {
                    deliver(connection, lookups, source, *recipient, draft);
                }
            }
        }
        // Moves the cursor and releases the claim in one update, after the rows are written and
        // before the commit, so rows and position become visible together.
        connection
            .prepare("UPDATE timeline_cursors SET position = ?2, claimed_by = NULL WHERE name = ?1")
            .bind(k_cursor, next)
            .run();
        transaction.commit();
        // Counts the events read and not the positions passed: a batch that only skipped unrelated
        // events returns 0, and run then stops.
        return events.size();
    });
}

std::size_t NotificationProducer::send_mail(db::Clock::time_point now) const {
    struct Outgoing {
        std::string to;
        std::string subject;
        std::string body;
        std::string link;
    };
    // Taken and marked in one statement: two senders never hand the same mail to the mailbox.
    const std::vector<Outgoing> outgoing = m_database->write([&](db::Connection& connection) {
        std::vector<Outgoing> taken;
        db::Statement query = connection.prepare(
            "UPDATE notification_emails SET sent_at = ?1 WHERE sent_at IS NULL"
            " RETURNING to_address, subject, body, link");
        query.bind(db::time_text(now));
        while (query.step()) {
            taken.push_back(Outgoing{query.text("to_address"), query.text("subject"),
                                     query.text("body"), query.text("link")});
        }
        return taken;
    });
    // Asked once per call, after the write has ended, so all mail of this call shares one origin.
    // Without a page function the links remain bare paths.
    const std::string page = m_page ? m_page() : std::string{};
    for (const Outgoing& mail : outgoing) {
        const std::string address = page + mail.link;
        // The full address appears twice: at the end of the text for the reader, and as a separate
        // list entry of the message.
        m_mailbox->send(mail::Message{{},
                                      mail.to,
                                      mail.subject,
                                      mail.body + "\n\nAbrir: " + address,
                                      {address},
                                      db::time_text(now)});
    }
    return outgoing.size();
}

}  // namespace requests::notifications
