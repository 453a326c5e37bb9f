/*
 * Checks query text and JSON bodies, then reads or writes notifications and preferences through a
 * NotificationRepository made for the connection at hand. A list request passes from
 * read_list_query to resolve_filters and on to the repository; its days stay text until
 * resolve_filters, which needs the database to learn the organisation's zone. Preference changes
 * must pass read_preference_changes before save_preferences, which unwraps each event's kind
 * without a check of its own. Saved preferences are laid over a default of both channels on, and a
 * mandatory event ignores what is stored.
 */
#include "requests/notifications/service.h"

#include <charconv>
#include <chrono>
#include <set>

#include "http/errors.h"
#include "requests/notifications/events.h"
#include "requests/notifications/repository.h"
#include "worktime/worktime.h"

namespace requests::notifications {
namespace {

using nlohmann::json;

// A real calendar date written "YYYY-MM-DD".
std::optional<std::chrono::year_month_day> parse_day(std::string_view text) {
    // The length is tested first, so the fixed offsets used from here on stay inside the text.
    // "2024-3-05" has nine characters and is refused here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const char* last = first + length;
        const auto [end, error] = std::from_chars(first, last, value);
        // from_chars stops quietly at the first character it cannot use, so the end is compared
        // too; otherwise "1a" would pass as 1.
        if (error != std::errc{} || end != last) {
            return std::nullopt;
        }
        return value;
    };
    // from_chars also accepts a minus sign, so each position must be a digit: "-001-01-01" has the
    // right length and dashes and would otherwise be read as year -1.
    for (const std::size_t at : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
        if (text[at] < '0' || text[at] > '9') {
            return std::nullopt;
        }
    }
    const std::optional<int> year = number(0, 4);
    const std::optional<int> month = number(5, 2);
    const std::optional<int> day = number(8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // Digits alone do not make a date: 2023-02-29 and 2024-13-01 get this far and are refused
    // here.
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

// The first instant of the day on the organisation's clock: its midnight, or, on a day whose
// clock skips midnight, the first quarter hour after it that exists. UTC days for a zone the
// time library does not know.
std::string day_start(std::string_view zone, std::chrono::year_month_day day) {
    if (worktime::is_zone(zone)) {
        const worktime::WallClock midnight{std::chrono::local_days{day}};
        // Tries 00:00, 00:15 and so on up to 23:45. If the clock jumps from 00:00 to 01:00, the
        // first four tries give no instant and the fifth, 01:00, is returned.
        for (std::chrono::minutes after{0}; after < std::chrono::hours{24};
             after += std::chrono::minutes{15}) {
            if (const std::optional<worktime::Instant> at =
                    worktime::instant_of_wall_clock(zone, midnight + after)) {
                return db::time_text(*at);
            }
        }
    }
    // Also reached for a known zone when none of the day's quarter hours exists there.
    return db::time_text(db::Clock::time_point{std::chrono::sys_days{day}});
}

// An empty result means either no filter or a bad value. Only the entry in errors tells them
// apart, so the caller has to look at errors before using the result.
std::optional<bool> read_unread(const std::optional<std::string>& text, json& errors) {
    if (!text) {
        return std::nullopt;
    }
    if (*text == "true") {
        return true;
    }
    if (*text == "false") {
        return false;
    }
    errors["unread"] = "Use true ou false.";
    return std::nullopt;
}

// An absent day is fine and adds no error. The name doubles as the key of the field error.
void check_day(const char* name, const std::optional<std::string>& text, json& errors) {
    if (text && !parse_day(*text)) {
        errors[name] = "Informe uma data no formato AAAA-MM-DD.";
    }
}

Preference preference_of(const EventKind& kind, const PreferenceRow& row) {
    return Preference{std::string{kind.event}, std::string{kind.label}, row.email, row.in_app,
                      kind.mandatory};
}

// The list of kinds drives the result, so its order is fixed and a saved row for an event outside
// that list is left out. The saved rows are fetched once and matched in memory.
std::vector<Preference> all_preferences(NotificationRepository& repository,
                                        std::string_view user_id,
                                        std::string_view organization_id) {
    const std::vector<PreferenceRow> saved = repository.preferences(user_id, organization_id);
    std::vector<Preference> preferences;
    for (const EventKind& kind : k_event_kinds) {
        PreferenceRow row{std::string{kind.event}, true, true};
        for (const PreferenceRow& stored : saved) {
            // A mandatory event keeps the default row even if a stored one has a channel off.
            if (stored.event == kind.event && !kind.mandatory) {
                row = stored;
            }
        }
        preferences.push_back(preference_of(kind, row));
    }
    return preferences;
}

}  // namespace

ListQuery read_list_query(std::string user_id, std::string organization_id,
                          const std::optional<std::string>& unread,
                          const std::optional<std::string>& event,
                          const std::optional<std::string>& from,
                          const std::optional<std::string>& to) {
    json errors = json::object();
    // The event goes in unchecked, so an unknown name is not an error here, unlike in
    // read_preference_changes.
    ListQuery query{std::move(user_id),
                    std::move(organization_id),
                    read_unread(unread, errors),
                    event,
                    from,
                    to};
    check_day("from", from, errors);
    check_day("to", to, errors);
    // Thrown after every check has run, so unread=maybe together with from=2024-13-01 is answered
    // with both errors at once.
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return query;
}

NotificationFilters resolve_filters(db::Connection& connection, const ListQuery& query) {
    NotificationFilters filters{query.user_id, query.organization_id, query.unread,
                                query.event,   std::nullopt,          std::nullopt};
    // The zone matters only for days, so a query without them is spared the lookup.
    if (!query.from_day && !query.to_day) {
        return filters;
    }
    const std::string zone =
        NotificationRepository(connection).organization_zone(query.organization_id);
    if (query.from_day) {
        // value() relies on read_list_query having accepted the day; a ListQuery filled by hand
        // with a bad one would throw here.
        filters.created_from = day_start(zone, parse_day(*query.from_day).value());
    }
    if (query.to_day) {
        // Adding the day on sys_days carries over month and year ends: to=2024-01-31 gives
        // 2024-02-01, and the exclusive bound then takes in the whole of the 31st. Asking
        // day_start for the next day, instead of adding 24 hours to this one, stays right when a
        // clock change makes the day 23 or 25 hours long.
        const std::chrono::year_month_day next{
            std::chrono::sys_days{parse_day(*query.to_day).value()} + std::chrono::days{1}};
        filters.created_before = day_start(zone, next);
    }
    return filters;
}

std::vector<NotificationRecord> list_notifications(db::Connection& connection,
                                                   const ListQuery& query,
                                                   const http::PageWindow& window) {
    return NotificationRepository(connection)
        .list(resolve_filters(connection, query), window.limit, window.offset);
}

// Resolves the query the same way as list_notifications, so the total and the pages cover the same
// rows.
std::int64_t count_notifications(db::Connection& connection, const ListQuery& query) {
    return NotificationRepository(connection).count(resolve_filters(connection, query));
}

// Errors are gathered over the whole list and keyed by position, so a second entry without inApp
// is reported as "events[1].inApp". An empty list is valid and gives no changes.
std::vector<PreferenceRow> read_preference_changes(const json& body) {
    const json* events = body.contains("events") ? &body.at("events") : nullptr;
    if (!events || !events->is_array()) {
        throw http::invalid_fields(json{{"events", "Envie a lista de eventos."}});
    }
    json errors = json::object();
    std::vector<PreferenceRow> changes;
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < events->size(); ++i) {
        const json& entry = (*events)[i];
        const std::string at = "events[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            errors[at] = "Envie o evento com os canais email e inApp.";
            continue;
        }
        // A missing event becomes a null value, which fails the string test below and gets the
        // same error as an unknown name.
        const json& event = entry.contains("event") ? entry.at("event") : json();
        // The order matters: the name is read only once it is known to be a string, and only known
        // events enter seen, so an unknown one sent twice is reported as unknown both times.
        if (!event.is_string() || !event_kind(event.get<std::string>())) {
            errors[at + ".event"] = "Evento de notificação desconhecido.";
        } else if (!seen.insert(event.get<std::string>()).second) {
            errors[at + ".event"] = "Este evento foi enviado mais de uma vez.";
        }
        for (const char* channel : {"email", "inApp"}) {
            if (!entry.contains(channel) || !entry.at(channel).is_boolean()) {
                errors[at + "." + channel] = "Use true ou false.";
            }
        }
        // With no errors so far, this entry has passed its checks and the get calls cannot meet a
        // wrong type. After the first error nothing more is collected, since the function will
        // throw anyway.
        if (errors.empty()) {
            changes.push_back(PreferenceRow{event.get<std::string>(), entry.at("email").get<bool>(),
                                            entry.at("inApp").get<bool>()});
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return changes;
}

// Applies the same rules as all_preferences but fetches a single row. An unknown event also gets
// both channels on, without a look at the store.
PreferenceRow effective_preference(NotificationRepository& repository, std::string_view user_id,
                                   std::string_view organization_id, std::string_view event) {
    const std::optional<EventKind> kind = event_kind(event);
    if (!kind || kind->mandatory) {
        return PreferenceRow{std::string{event}, true, true};
    }
    return repository.preference(user_id, organization_id, event)
        .value_or(PreferenceRow{std::string{event}, true, true});
}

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

std::string NotificationService::read(std::string_view user_id, std::string_view organization_id,
                                      std::string_view id) const {
    return m_database->write([&](db::Connection& connection) {
        // The lookup and the update share one transaction. The early exits below skip the commit,
        // as they have written nothing.
        db::Transaction transaction(connection);
        NotificationRepository repository(connection);
        // mark_read takes just the id, so this lookup is what ties the notification to the person
        // and organisation and has to come first.
        const std::optional<NotificationRecord> notification =
            repository.find(user_id, organization_id, id);
        if (!notification) {
            throw http::not_found();
        }
        if (notification->read_at) {
            return *notification->read_at;
        }
        std::string now = db::time_text(m_clock());
        repository.mark_read(id, now);
        transaction.commit();
        return now;
    });
}

std::vector<Preference> NotificationService::preferences(std::string_view user_id,
                                                         std::string_view organization_id) const {
    return m_database->read([&](db::Connection& connection) {
        NotificationRepository repository(connection);
        return all_preferences(repository, user_id, organization_id);
    });
}

std::vector<Preference> NotificationService::save_preferences(
    std::string_view user_id, std::string_view organization_id,
    const std::vector<PreferenceRow>& changes) const {
    // Every change is checked before the write begins, so one refused event stops the whole
    // request. A mandatory event sent with both channels on passes.
    for (const PreferenceRow& change : changes) {
        if (event_kind(change.event).value().mandatory && (!change.email || !change.in_app)) {
            throw http::ApiError(409, "mandatory_notification",
                                 "Este aviso é obrigatório e não pode ser desativado.")
                .with("event", change.event);
        }
    }
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        NotificationRepository repository(connection);
        const std::string now = db::time_text(m_clock());
        for (const PreferenceRow& change : changes) {
            repository.save_preference(user_id, organization_id, change, now);
        }
        // Read after the saves and on the same connection, so the returned list already holds the
        // new choices.
        std::vector<Preference> saved = all_preferences(repository, user_id, organization_id);
        transaction.commit();
        return saved;
    });
}

}  // namespace requests::notifications
