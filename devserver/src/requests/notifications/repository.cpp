#include "requests/notifications/repository.h"

namespace requests::notifications {

std::int64_t NotificationRepository::unread_count(std::string_view user_id,
                                                  std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM notifications WHERE user_id = ?1"
        " AND organization_id = ?2 AND read_at IS NULL");
    query.bind(user_id, organization_id);
    query.step();
    return query.integer("total");
}

void NotificationRepository::mark_all_read(std::string_view user_id,
                                           std::string_view organization_id,
                                           std::string_view read_at) {
    m_connection
        ->prepare(
            "UPDATE notifications SET read_at = ?3 WHERE user_id = ?1"
            " AND organization_id = ?2 AND read_at IS NULL")
        .bind(user_id, organization_id, read_at)
        .run();
}

void NotificationRepository::insert(const NotificationRecord& notification) {
    m_connection
        ->prepare(
            "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
            " link_type, link_id, created_at, read_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(notification.id, notification.organization_id, notification.user_id,
              notification.event, notification.title, notification.body, notification.link_type,
              notification.link_id, notification.created_at, notification.read_at)
        .run();
}

}  // namespace requests::notifications
