#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "requests/notifications/repository.h"

// A person's notifications in the session's organisation and their channel preferences.
namespace requests::notifications {

// What the list routes read from the query: the days are "YYYY-MM-DD" in the organisation's
// zone, checked as real dates.
struct ListQuery {
    std::string user_id;
    std::string organization_id;
    std::optional<bool> unread;
    std::optional<std::string> event;
    std::optional<std::string> from_day;
    std::optional<std::string> to_day;
};

// A person's channels for one event as the page shows them.
struct Preference {
    std::string event;
    std::string label;
    bool email = true;
    bool in_app = true;
    bool mandatory = false;
};

// The query values unread, event, from and to; 400 with field errors for a bad value.
ListQuery read_list_query(std::string user_id, std::string organization_id,
                          const std::optional<std::string>& unread,
                          const std::optional<std::string>& event,
                          const std::optional<std::string>& from,
                          const std::optional<std::string>& to);

// The query's days as instants of the organisation's zone: from the start of `from` to the
// start of the day after `to`.
NotificationFilters resolve_filters(db::Connection& connection, const ListQuery& query);

std::vector<NotificationRecord> list_notifications(db::Connection& connection,
                                                   const ListQuery& query,
                                                   const http::PageWindow& window);
std::int64_t count_notifications(db::Connection& connection, const ListQuery& query);

// { events: [ { event, email, inApp } ] }: every entry checked (400 with field errors for a bad
// one, an unknown event or an event sent twice).
std::vector<PreferenceRow> read_preference_changes(const nlohmann::json& body);

class NotificationService {
  public:
    NotificationService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    std::int64_t unread_count(std::string_view user_id, std::string_view organization_id) const;
    void read_all(std::string_view user_id, std::string_view organization_id) const;
    // Marks the person's notification read (once: a second call answers the first time) and
    // returns when; 404 for anyone else's.
    std::string read(std::string_view user_id, std::string_view organization_id,
                     std::string_view id) const;

    // Every event, in order, with the person's saved choices or the defaults.
    std::vector<Preference> preferences(std::string_view user_id,
                                        std::string_view organization_id) const;
    // Changes only the events given; a mandatory event with a channel off is refused with 409
    // mandatory_notification and nothing is stored. Returns the whole list.
    std::vector<Preference> save_preferences(std::string_view user_id,
                                             std::string_view organization_id,
                                             const std::vector<PreferenceRow>& changes) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

// The person's channels for an event: the saved row, else both on; a mandatory event always has
// both on.
PreferenceRow effective_preference(NotificationRepository& repository, std::string_view user_id,
                                   std::string_view organization_id, std::string_view event);

}  // namespace requests::notifications
