/*
 * Builds the JSON the page receives from notification records, unread counts and preferences.
 * Lists are assembled row by row in the order given, and absent values are written as null rather
 * than left out.
 */
#include "requests/notifications/json.h"

namespace requests::notifications {

using nlohmann::json;

json unread_count_json(std::int64_t count) {
    return json{{"count", count}};
}

json notification_json(const NotificationRecord& notification) {
    // Stays null unless both the type and the id are present, so a reader never gets half a link.
    json link = nullptr;
    if (notification.link_type && notification.link_id) {
        link = json{{"type", *notification.link_type}, {"id", *notification.link_id}};
    }
    // Both unread and readAt derive from read_at, so they cannot disagree: no read time gives true
    // and null.
    return json{{"id", notification.id},
                {"event", notification.event},
                {"title", notification.title},
                {"body", notification.body},
                {"createdAt", notification.created_at},
                {"unread", !notification.read_at.has_value()},
                {"readAt", notification.read_at ? json(*notification.read_at) : json()},
                {"link", std::move(link)},
                {"organizationId", notification.organization_id}};
}

json notifications_json(const std::vector<NotificationRecord>& notifications) {
    // Starts as an array so that no notifications gives [] and not null.
    json list = json::array();
    for (const NotificationRecord& notification : notifications) {
        list.push_back(notification_json(notification));
    }
    return list;
}

json preferences_json(const std::vector<Preference>& preferences) {
    json events = json::array();
    for (const Preference& preference : preferences) {
        events.push_back(json{{"event", preference.event},
                              {"label", preference.label},
                              {"email", preference.email},
                              {"inApp", preference.in_app},
                              {"mandatory", preference.mandatory}});
    }
    return json{{"events", std::move(events)}};
}

}  // namespace requests::notifications
