#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for the notifications people receive in an organisation, their channel preferences and
// the organisation's channels.
namespace requests::notifications {

struct NotificationRecord {
    std::string id;
    std::string organization_id;
    std::string user_id;
    std::string event;
    std::string title;
    std::string body;
    std::optional<std::string> link_type;
    std::optional<std::string> link_id;
    std::string created_at;
    std::optional<std::string> read_at;     // none while unread
    std::optional<std::string> dedupe_key;  // none for one written by hand
};

// One person's list in one organisation. created_from and created_before bound created_at as
// instant texts (from inclusive, before exclusive).
struct NotificationFilters {
    std::string user_id;
    std::string organization_id;
    std::optional<bool> unread;
    std::optional<std::string> event;
    std::optional<std::string> created_from;
    std::optional<std::string> created_before;
};

struct PreferenceRow {
    std::string event;
    bool email = true;
    bool in_app = true;
};

struct Channels {
    bool email = true;
    bool in_app = true;
};

class NotificationRepository {
  public:
    explicit NotificationRepository(db::Connection& connection) : m_connection(&connection) {}

    std::int64_t unread_count(std::string_view user_id, std::string_view organization_id);
    // Marks every unread one as read at read_at.
    void mark_all_read(std::string_view user_id, std::string_view organization_id,
                       std::string_view read_at);
    // Newest first.
    std::vector<NotificationRecord> list(const NotificationFilters& filters, std::int64_t limit,
                                         std::int64_t offset);
    std::int64_t count(const NotificationFilters& filters);
    // The person's own notification in the organisation; none for anyone else's.
    std::optional<NotificationRecord> find(std::string_view user_id,
                                           std::string_view organization_id, std::string_view id);
    // Sets read_at on it when it is still unread.
    void mark_read(std::string_view id, std::string_view read_at);

    void insert(const NotificationRecord& notification);
    // Writes it unless its dedupe key is already taken; true when it was written.
    bool insert_once(const NotificationRecord& notification);

    // The rows the person saved; events without one are not listed.
    std::vector<PreferenceRow> preferences(std::string_view user_id,
                                           std::string_view organization_id);
    std::optional<PreferenceRow> preference(std::string_view user_id,
                                            std::string_view organization_id,
                                            std::string_view event);
    void save_preference(std::string_view user_id, std::string_view organization_id,
                         const PreferenceRow& preference, std::string_view now);

    // The organisation's time zone name; empty for an unknown organisation.
    std::string organization_zone(std::string_view organization_id);

    // Both on for an organisation that never set them.
    Channels channels(std::string_view organization_id);
    void save_channels(std::string_view organization_id, const Channels& channels,
                       std::string_view now);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::notifications
