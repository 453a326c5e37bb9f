/*
 * Reads and writes the notification tables: the notifications themselves, each person's
 * preferences and each organisation's channels. Listing and counting share one filter text, so a
 * page and its total follow the same conditions. Reads return plain records, and settings that
 * were never saved come back as absent or as defaults for the caller to interpret. No method opens
 * a transaction, so a caller that needs several calls to hold together must provide one.
 */
#include "requests/notifications/repository.h"

namespace requests::notifications {
namespace {

// read_row fetches these columns by name, so a column it reads has to be listed here too.
constexpr std::string_view k_columns =
    "id, organization_id, user_id, event, title, body, link_type, link_id, created_at, read_at,"
    " dedupe_key";

// ?1 person, ?2 organisation, ?3 unread (1, 0 or NULL), ?4 event, ?5 from, ?6 before.
constexpr std::string_view k_filtered =
    " FROM notifications WHERE user_id = ?1 AND organization_id = ?2"
    " AND (?3 IS NULL OR (CASE WHEN read_at IS NULL THEN 1 ELSE 0 END) = ?3)"
    " AND (?4 IS NULL OR event = ?4)"
    " AND (?5 IS NULL OR created_at >= ?5)"
    " AND (?6 IS NULL OR created_at < ?6)";

NotificationRecord read_row(const db::Statement& row) {
    return NotificationRecord{row.text("id"),
                              row.text("organization_id"),
                              row.text("user_id"),
                              row.text("event"),
                              row.text("title"),
                              row.text("body"),
                              row.optional_text("link_type"),
                              row.optional_text("link_id"),
                              row.text("created_at"),
                              row.optional_text("read_at"),
                              row.optional_text("dedupe_key")};
}

// Three states become a parameter: no filter gives NULL, unread gives 1 and read gives 0, matching
// the CASE in k_filtered.
std::optional<std::int64_t> unread_value(const NotificationFilters& filters) {
    if (!filters.unread) {
        return std::nullopt;
    }
    return *filters.unread ? 1 : 0;
}

}  // namespace

std::int64_t NotificationRepository::unread_count(std::string_view user_id,
                                                  std::string_view organization_id) {
    // Answered from notifications_by_recipient alone.
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM notifications WHERE user_id = ?1"
        " AND organization_id = ?2 AND read_at IS NULL");
    query.bind(user_id, organization_id);
    // COUNT without grouping yields exactly one row, even over no notifications, so the result of
    // the step needs no check.
    query.step();
    return query.integer("total");
}

// The condition on read_at leaves notifications that were already read with their first read time.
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

std::vector<NotificationRecord> NotificationRepository::list(const NotificationFilters& filters,
                                                             std::int64_t limit,
                                                             std::int64_t offset) {
    // Several notifications can share a created_at, so the id breaks ties; without it, rows of
    // equal time could repeat or go missing between pages.
    db::Statement query = m_connection->prepare(
        std::string{"SELECT "} + std::string{k_columns} + std::string{k_filtered} +
        " ORDER BY created_at DESC, id DESC LIMIT ?7 OFFSET ?8");
    // The order must follow the numbering: ?1 to ?6 belong to k_filtered, ?7 and ?8 to the limit
    // and offset. A NULL parameter switches its condition off. The start of the period is included
    // and its end is not, so adjoining periods share no notification.
    query.bind(filters.user_id, filters.organization_id, unread_value(filters), filters.event,
               filters.created_from, filters.created_before, limit, offset);
    std::vector<NotificationRecord> rows;
    while (query.step()) {
        rows.push_back(read_row(query));
    }
    return rows;
}

// Binds the same six filter values as list but no limit, so it gives the total over all pages.
std::int64_t NotificationRepository::count(const NotificationFilters& filters) {
    db::Statement query =
        m_connection->prepare(std::string{"SELECT COUNT(*) AS total"} + std::string{k_filtered});
    query.bind(filters.user_id, filters.organization_id, unread_value(filters), filters.event,
               filters.created_from, filters.created_before);
    query.step();
    return query.integer("total");
}

// The person and the organisation are part of the search, so an id that belongs to someone else
// looks the same as one that does not exist.
std::optional<NotificationRecord> NotificationRepository::find(std::string_view user_id,
                                                               std::string_view organization_id,
                                                               std::string_view id) {
    db::Statement query = m_connection->prepare(
        std::string{"SELECT "} + std::string{k_columns} +
        " FROM notifications WHERE id = ?1 AND user_id = ?2 AND organization_id = ?3");
    query.bind(id, user_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_row(query);
}

// Matches by id alone; find is what ties an id to a person and an organisation. Marking again
// changes nothing, because the row no longer has a NULL read_at.
void NotificationRepository::mark_read(std::string_view id, std::string_view read_at) {
    m_connection->prepare("UPDATE notifications SET read_at = ?2 WHERE id = ?1 AND read_at IS NULL")
        .bind(id, read_at)
        .run();
}

// Has no conflict clause, so a dedupe_key already in the table makes the statement fail;
// insert_once is the variant that tolerates it. Records without a key never clash with each other,
// since SQLite treats NULLs in a unique index as distinct.
void NotificationRepository::insert(const NotificationRecord& notification) {
    m_connection
        ->prepare(
            "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
            " link_type, link_id, created_at, read_at, dedupe_key)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(notification.id, notification.organization_id, notification.user_id,
              notification.event, notification.title, notification.body, notification.link_type,
              notification.link_id, notification.created_at, notification.read_at,
              notification.dedupe_key)
        .run();
}

// Only a clash on dedupe_key is passed over; a repeated id is still an error. The conflict clause
// depends on a unique index over dedupe_key.
bool NotificationRepository::insert_once(const NotificationRecord& notification) {
    m_connection
        ->prepare(
            "INSERT INTO notifications (id, organization_id, user_id, event, title, body,"
            " link_type, link_id, created_at, read_at, dedupe_key)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
            " ON CONFLICT (dedupe_key) DO NOTHING")
        .bind(notification.id, notification.organization_id, notification.user_id,
              notification.event, notification.title, notification.body, notification.link_type,
              notification.link_id, notification.created_at, notification.read_at,
              notification.dedupe_key)
        .run();
    // Must be read straight after the insert, before another write on this connection replaces the
    // count. True means the row is new, false that its key was taken.
    return m_connection->changes() == 1;
}

// Returns only what was saved, in no set order; an event the person never changed has no row here.
std::vector<PreferenceRow> NotificationRepository::preferences(std::string_view user_id,
                                                               std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT event, email, in_app FROM notification_preferences"
        " WHERE user_id = ?1 AND organization_id = ?2");
    query.bind(user_id, organization_id);
    std::vector<PreferenceRow> rows;
    while (query.step()) {
        rows.push_back(
            PreferenceRow{query.text("event"), query.flag("email"), query.flag("in_app")});
    }
    return rows;
}

std::optional<PreferenceRow> NotificationRepository::preference(std::string_view user_id,
                                                                std::string_view organization_id,
                                                                std::string_view event) {
    db::Statement query = m_connection->prepare(
        "SELECT event, email, in_app FROM notification_preferences"
        " WHERE user_id = ?1 AND organization_id = ?2 AND event = ?3");
    query.bind(user_id, organization_id, event);
    // An absent row means no choice was saved, which differs from a saved choice with both
    // channels off.
    if (!query.step()) {
        return std::nullopt;
    }
    return PreferenceRow{query.text("event"), query.flag("email"), query.flag("in_app")};
}

// The first save inserts and later ones overwrite both channels together, so the caller passes the
// full preference and not just the changed half. The conflict target requires person, organisation
// and event to be unique together.
void NotificationRepository::save_preference(std::string_view user_id,
                                             std::string_view organization_id,
                                             const PreferenceRow& preference,
                                             std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO notification_preferences (user_id, organization_id, event, email,"
            " in_app, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
            " ON CONFLICT (user_id, organization_id, event) DO UPDATE SET"
            " email = excluded.email, in_app = excluded.in_app, updated_at = excluded.updated_at")
        .bind(user_id, organization_id, preference.event, preference.email, preference.in_app, now)
        .run();
}

// An unknown organisation gives an empty string rather than an error, so the caller has to cope
// with having no zone name.
std::string NotificationRepository::organization_zone(std::string_view organization_id) {
    db::Statement query = m_connection->prepare("SELECT timezone FROM organizations WHERE id = ?1");
    query.bind(organization_id);
    return query.step() ? query.text("timezone") : std::string{};
}

Channels NotificationRepository::channels(std::string_view organization_id) {
    db::Statement query = m_connection->prepare(
        "SELECT email_enabled, in_app_enabled FROM organization_notification_channels"
        " WHERE organization_id = ?1");
    query.bind(organization_id);
    // An organisation that never saved its channels gets the defaults of Channels, without a row
    // being written.
    if (!query.step()) {
        return Channels{};
    }
    return Channels{query.flag("email_enabled"), query.flag("in_app_enabled")};
}

// Keeps one row per organisation, replacing both switches and the update time on each later save.
void NotificationRepository::save_channels(std::string_view organization_id,
                                           const Channels& channels, std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO organization_notification_channels (organization_id, email_enabled,"
            " in_app_enabled, updated_at) VALUES (?1, ?2, ?3, ?4)"
            " ON CONFLICT (organization_id) DO UPDATE SET email_enabled = excluded.email_enabled,"
            " in_app_enabled = excluded.in_app_enabled, updated_at = excluded.updated_at")
        .bind(organization_id, channels.email, channels.in_app, now)
        .run();
}

}  // namespace requests::notifications
