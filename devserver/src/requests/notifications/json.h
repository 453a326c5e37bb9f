#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "requests/notifications/repository.h"
#include "requests/notifications/service.h"

namespace requests::notifications {

// { count }
nlohmann::json unread_count_json(std::int64_t count);

// { id, event, title, body, createdAt, unread, readAt, link: { type, id } | null,
//   organizationId }
nlohmann::json notification_json(const NotificationRecord& notification);
nlohmann::json notifications_json(const std::vector<NotificationRecord>& notifications);

// { events: [ { event, label, email, inApp, mandatory } ] }
nlohmann::json preferences_json(const std::vector<Preference>& preferences);

}  // namespace requests::notifications
