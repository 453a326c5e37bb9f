#include "requests/notifications/service.h"

#include "requests/notifications/repository.h"

namespace requests::notifications {

std::int64_t NotificationService::unread_count(std::string_view user_id,
                                               std::string_view organization_id) const {
    return m_database->read([&](db::Connection& connection) {
        return NotificationRepository(connection).unread_count(user_id, organization_id);
    });
}

void NotificationService::read_all(std::string_view user_id,
                                   std::string_view organization_id) const {
    m_database->write([&](db::Connection& connection) {
        NotificationRepository(connection)
            .mark_all_read(user_id, organization_id, db::time_text(m_clock()));
    });
}

}  // namespace requests::notifications
