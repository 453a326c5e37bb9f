#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

// SQL for the notifications people receive in an organisation.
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
    std::optional<std::string> read_at;  // none while unread
};

class NotificationRepository {
  public:
    explicit NotificationRepository(db::Connection& connection) : m_connection(&connection) {}

    std::int64_t unread_count(std::string_view user_id, std::string_view organization_id);
    // Marks every unread one as read at read_at.
    void mark_all_read(std::string_view user_id, std::string_view organization_id,
                       std::string_view read_at);
    void insert(const NotificationRecord& notification);

  private:
    db::Connection* m_connection;
};

}  // namespace requests::notifications
