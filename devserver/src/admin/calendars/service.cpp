/*
 * Validates calendar and holiday JSON, then stores the result together with numbered revisions.
 * The read_ functions gather problems in an Errors object and throw them together, so code after
 * them works with checked, sorted input. Changes run in one write transaction that loads the row,
 * edits it, stores it and commits last. A change of zone, workdays or holidays raises
 * current_revision and stores a full snapshot under the new number; a change of name or active
 * flag only updates the row. The free functions take a connection, so they can join a transaction
 * the caller has already opened.
 */
#include "admin/calendars/service.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <utility>

#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "worktime/worktime.h"

namespace admin::calendars {
namespace {

using nlohmann::json;

constexpr std::size_t k_max_name = 80;
constexpr std::size_t k_max_holiday_name = 120;
// The message in read_periods spells this limit out as 6, and the one in read_holidays spells out
// 120 for holiday names; a new limit needs a new text too.
constexpr std::size_t k_max_periods = 6;
constexpr std::size_t k_max_zone = 64;

const std::regex k_zone_pattern{"[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9][A-Za-z0-9_+-]*){0,2}"};
// Two digits are required for the hour, and 23:59 is the latest time, so "8:00" and "24:00" are
// both refused.
const std::regex k_time_pattern{"([01][0-9]|2[0-3]):[0-5][0-9]"};
const std::regex k_date_pattern{"([0-9]{4})-([0-9]{2})-([0-9]{2})"};

// Collects one message per path; finish() raises them together.
class Errors {
  public:
    // The first message for a path wins and later ones are dropped. The path is a flat key:
    // "workdays[0].weekday" names one member of the object, not a nested one.
    void add(const std::string& path, std::string message) {
        if (!m_fields.contains(path)) {
            m_fields[path] = std::move(message);
        }
    }
    bool has(const std::string& path) const { return m_fields.contains(path); }
    // Does nothing when no message was added. Readers have to call it before returning, since
    // until then they may hold half-read values.
    void finish() const {
        if (!m_fields.empty()) {
            throw http::invalid_fields(m_fields);
        }
    }

  private:
    json m_fields = json::object();
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month and day of a real "YYYY-MM-DD" date.
std::optional<std::pair<int, int>> month_day(const std::string& text) {
    std::smatch match;
    if (!std::regex_match(text, match, k_date_pattern)) {
        return std::nullopt;
    }
    // The pattern has fixed the digit counts, so stoi can neither fail nor overflow here.
    const int year = std::stoi(match[1]);
    const int month = std::stoi(match[2]);
    const int day = std::stoi(match[3]);
    static constexpr std::array<int, 12> k_days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    // "2024-02-29" gives last = 29 and passes; "2023-02-29" gives last = 28 and is refused. The
    // month was checked above, so the index stays within 0 to 11.
    const int last = month == 2 && is_leap(year) ? 29 : k_days[static_cast<std::size_t>(month - 1)];
    if (day > last) {
        return std::nullopt;
    }
    return std::pair{month, day};
}

// Minutes since midnight: "08:30" gives 8 * 60 + 30 = 510. The text must already match
// k_time_pattern, because substr and stoi throw on text that is too short or not numeric.
int minutes_of(const std::string& time) {
    return std::stoi(time.substr(0, 2)) * 60 + std::stoi(time.substr(3, 2));
}

// A missing member and one of another type both come back as nullopt, so callers give one message
// for the two cases.
std::optional<std::string> text_member(const json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string read_name(const json& body, Errors& errors) {
    const auto found = body.find("name");
    // A value of the wrong type gets its own message and ends the reading here, since
    // get<std::string>() would throw on it.
    if (found != body.end() && !found->is_null() && !found->is_string()) {
        errors.add("name", "Deve ser um texto.");
        return {};
    }
    const std::string name{
        found == body.end() || found->is_null() ? "" : http::trim(found->get<std::string>())};
    if (name.empty()) {
        errors.add("name", "Informe o nome do calendário.");
    } else if (const std::optional<std::string> error = http::name_error(name, k_max_name)) {
        errors.add("name", *error);
    }
    return name;
}

// Reads the periods of one day; "at" is the path of that day, such as "workdays[0]", and prefixes
// each message. Bad periods are reported and left out, so the result may be shorter than the
// input, but then an error is recorded and read_calendar throws before returning it.
std::vector<Period> read_periods(const json& day, const std::string& at, Errors& errors) {
    const auto found = day.find("periods");
    if (found == day.end() || !found->is_array() || found->empty()) {
        errors.add(at + ".periods", "Informe ao menos um período.");
        return {};
    }
    if (found->size() > k_max_periods) {
        errors.add(at + ".periods", "Informe no máximo 6 períodos.");
        return {};
    }
    std::vector<Period> periods;
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& item = (*found)[i];
        const std::string path = at + ".periods[" + std::to_string(i) + "]";
        const json empty = json::object();
        // An item that is not an object is read as an empty one, so it gets the ordinary messages
        // for start and end. Both operands are const json, so the reference binds without a copy.
        const json& object = item.is_object() ? item : empty;
        const std::optional<std::string> start = text_member(object, "start");
        const std::optional<std::string> end = text_member(object, "end");
        bool good = true;
        for (const auto& [key, value] : {std::pair{"start", &start}, std::pair{"end", &end}}) {
            if (!*value || !std::regex_match(**value, k_time_pattern)) {
                errors.add(path + "." + key, "Informe o horário no formato HH:mm.");
                good = false;
            }
        }
        if (!good) {
            // Skips the steps below, which dereference both times and need them well formed.
            continue;
        }
        const int from = minutes_of(*start);
        const int to = minutes_of(*end);
        // A period cannot be empty or run past midnight: 22:00 to 02:00 gives 1320 and 120 and is
        // refused.
        if (to <= from) {
            errors.add(path + ".end", "O fim do período deve ser depois do início.");
            continue;
        }
        for (const Period& earlier : periods) {
            // Ends are exclusive, so touching periods are fine. After 08:00-12:00 (480 to 720),
            // 12:00-18:00 fails the first test, 720 < 720, and is kept; 11:30-13:00 passes both,
            // 690 < 720 and 480 < 780, and is reported. Only periods accepted so far are compared.
            if (from < minutes_of(earlier.end) && minutes_of(earlier.start) < to) {
                errors.add(path, "O período sobrepõe outro período do mesmo dia.");
                good = false;
                break;
            }
        }
        if (good) {
            periods.push_back(Period{*start, *end});
        }
    }
    // Comparing the texts gives time order because hours and minutes are zero-padded. The order
    // also matters to update, which compares workdays with ==.
    std::ranges::sort(periods, {}, &Period::start);
    return periods;
}

// An empty array is accepted and means no working days. Paths use the position in the list as
// sent, which is why sorting waits until the loop is over.
std::vector<Workday> read_workdays(const json& list, Errors& errors) {
    if (!list.is_array()) {
        errors.add("workdays", "Informe a lista de dias de trabalho.");
        return {};
    }
    std::vector<Workday> workdays;
    std::set<int> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& item = list[i];
        const std::string at = "workdays[" + std::to_string(i) + "]";
        if (!item.is_object()) {
            errors.add(at + ".weekday", "Informe um dia da semana válido.");
            continue;
        }
        const auto weekday = item.find("weekday");
        // The type is tested before the value is read; a number written as 1.0 is a float in this
        // JSON library and is refused.
        if (weekday == item.end() || !weekday->is_number_integer() ||
            weekday->get<std::int64_t>() < 1 || weekday->get<std::int64_t>() > 7) {
            errors.add(at + ".weekday", "Informe um dia da semana válido.");
            continue;
        }
        const int day = weekday->get<int>();
        // The day is marked as seen before its periods are read, so a second entry for it is
        // reported even when the first one has bad periods.
        if (!seen.insert(day).second) {
            errors.add(at + ".weekday", "O dia da semana está repetido.");
            continue;
        }
        workdays.push_back(Workday{day, read_periods(item, at, errors)});
    }
    std::ranges::sort(workdays, {}, &Workday::weekday);
    return workdays;
}

// Builds the snapshot from the row as it stands, so current_revision must already hold the new
// number. The holidays come by value, so clearing their ids leaves the caller's list as it was.
CalendarRevision revision_of(const CalendarRow& calendar, std::vector<Holiday> holidays,
                             const std::string& now) {
    for (Holiday& holiday : holidays) {
        holiday.id.clear();
    }
    return CalendarRevision{calendar.id,       calendar.current_revision, calendar.timezone,
                            calendar.workdays, std::move(holidays),       now};
}

// Ids are ignored but order counts: the same holidays in another order are a different list, as
// are lists of different lengths.
bool same_holidays(const std::vector<Holiday>& a, const std::vector<Holiday>& b) {
    return std::ranges::equal(a, b, [](const Holiday& x, const Holiday& y) {
        return x.date == y.date && x.name == y.name && x.recurring == y.recurring;
    });
}

}  // namespace

bool is_time_zone(std::string_view name, const std::filesystem::path& zoneinfo) {
    if (name.empty() || name.size() > k_max_zone ||
        !std::regex_match(name.begin(), name.end(), k_zone_pattern)) {
        return false;
    }
    // Only a name that passed the pattern (no ".", no leading "/") becomes a path.
    const std::filesystem::path file = zoneinfo / std::filesystem::path(std::string{name});
    std::error_code error;
    // The overload with an error code returns false for a path that cannot be examined instead of
    // throwing. A folder of zones, such as "America", matches the pattern but stops here.
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    // Compiled zones start with "TZif"; the folder also holds tables and notes.
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> magic{};
    in.read(magic.data(), magic.size());
    // The count check turns away files shorter than four bytes, where magic would be only partly
    // filled.
    return in.gcount() == 4 && std::string_view(magic.data(), magic.size()) == "TZif";
}

CalendarInput read_calendar(const json& body) {
    Errors errors;
    CalendarInput input;
    input.name = read_name(body, errors);
    // An explicit null counts as not sent, here and for workdays and active, so on an update it
    // keeps the stored value. The name has no such way out and is needed each time.
    if (const auto zone = body.find("timezone"); zone != body.end() && !zone->is_null()) {
        const std::string text =
            zone->is_string() ? std::string{http::trim(zone->get<std::string>())} : "";
        // Also one the time library counts working time in.
        if (!is_time_zone(text) || !worktime::is_zone(text)) {
            errors.add("timezone", "Informe um fuso horário IANA válido.");
        }
        // Stored even after an error; finish() below throws before the input can leave the
        // function.
        input.timezone = text;
    }
    if (const auto workdays = body.find("workdays");
        workdays != body.end() && !workdays->is_null()) {
        input.workdays = read_workdays(*workdays, errors);
    }
    if (const auto active = body.find("active"); active != body.end() && !active->is_null()) {
        if (!active->is_boolean()) {
            errors.add("active", "Use verdadeiro ou falso.");
        } else {
            input.active = active->get<bool>();
        }
    }
    errors.finish();
    return input;
}

// An empty list is valid and clears the calendar's holidays. Entries keep the order in which they
// were sent, and none is given an id here.
std::vector<Holiday> read_holidays(const json& body) {
    const auto list = body.find("holidays");
    if (list == body.end() || !list->is_array()) {
        throw http::invalid_fields(json{{"holidays", "Informe a lista de feriados."}});
    }
    Errors errors;
    std::vector<Holiday> holidays;
    // The dates and month-days already taken by earlier holidays of the list.
    std::set<std::string> dates;
    struct Placed {
        std::pair<int, int> day;
        bool recurring;
    };
    // Holds accepted dates only, so a holiday that was itself refused cannot cause a clash for a
    // later one.
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        const std::string at = "holidays[" + std::to_string(i) + "]";
        const json empty = json::object();
        const json& object = item.is_object() ? item : empty;
        Holiday holiday;
        holiday.date = text_member(object, "date").value_or("");
        holiday.name = std::string{http::trim(text_member(object, "name").value_or(""))};
        const auto recurring = object.find("recurring");
        if (recurring != object.end() && !recurring->is_null() && !recurring->is_boolean()) {
            errors.add(at + ".recurring", "Use verdadeiro ou falso.");
        }
        // Tests the type again because a wrong one was only reported above, and get<bool>() would
        // throw on it.
        holiday.recurring =
            recurring != object.end() && recurring->is_boolean() && recurring->get<bool>();

        if (holiday.name.empty()) {
            errors.add(at + ".name", "Informe a descrição do feriado.");
        } else if (http::character_count(holiday.name) > k_max_holiday_name) {
            // Length is tested ahead of name_error so that a long description gets this message;
            // add() would keep whichever came first.
            errors.add(at + ".name", "A descrição deve ter no máximo 120 caracteres.");
        } else if (const std::optional<std::string> error = http::name_error(
                       holiday.name, k_max_holiday_name, http::LetterOrDigit::not_required)) {
            errors.add(at + ".name", *error);
        }

        const std::optional<std::pair<int, int>> day = month_day(holiday.date);
        if (!day) {
            errors.add(at + ".date", "Informe uma data válida no formato AAAA-MM-DD.");
        } else if (holiday.recurring && *day == std::pair{2, 29}) {
            errors.add(at + ".date", "Um feriado anual não pode cair em 29 de fevereiro.");
        } else {
            // Two on the same date, or a recurring one on the month and day of another.
            bool clash = dates.contains(holiday.date);
            for (const Placed& other : placed) {
                // With 2024-12-25 recurring, 2025-12-25 shares {12, 25} and clashes, whichever of
                // the two comes first. If neither recurs, the month and day may repeat across
                // years, and only the full date in "dates" has to be unique.
                clash = clash || ((holiday.recurring || other.recurring) && other.day == *day);
            }
            if (clash) {
                errors.add(at + ".date", "Já existe um feriado nesta data do calendário.");
            } else {
                dates.insert(holiday.date);
                placed.push_back(Placed{*day, holiday.recurring});
            }
        }
        holidays.push_back(std::move(holiday));
    }
    errors.finish();
    return holidays;
}

// Uses the caller's connection, so inside a write it reads within the same transaction that will
// change the row.
CalendarRow require_calendar(db::Connection& connection, std::string_view organization_id,
                             std::string_view calendar_id) {
    std::optional<CalendarRow> row =
        CalendarRepository(connection).find(organization_id, calendar_id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

std::vector<CalendarRow> list_calendars(db::Connection& connection, const CalendarFilters& filters,
                                        const http::PageWindow& window) {
    return CalendarRepository(connection).list(filters, window);
}

std::int64_t count_calendars(db::Connection& connection, const CalendarFilters& filters) {
    return CalendarRepository(connection).count(filters);
}

std::optional<CalendarRevision> calendar_revision(db::Connection& connection,
                                                  std::string_view organization_id,
                                                  std::string_view calendar_id,
                                                  std::int64_t revision) {
    return CalendarRepository(connection).revision(organization_id, calendar_id, revision);
}

CalendarRow create_calendar(db::Connection& connection, std::string_view organization_id,
                            const CalendarInput& input, const std::string& now, bool is_default,
                            std::string id) {
    CalendarRepository repository(connection);
    // The values follow the field order of CalendarRow: the 1 is current_revision, and "now" fills
    // both created_at and updated_at.
    const CalendarRow row{id.empty() ? auth::new_id("cal") : std::move(id),
                          std::string{organization_id},
                          input.name,
                          input.timezone.value_or(std::string{k_default_timezone}),
                          input.workdays.value_or(std::vector<Workday>{}),
                          input.active.value_or(true),
                          is_default,
                          1,
                          now,
                          now};
    repository.insert(row);
    // Revision 1 starts with no holidays; they are added later through save_holidays, which writes
    // revision 2.
    repository.insert_revision(revision_of(row, {}, now));
    return row;
}

// Opens no transaction of its own. The list, the row and the revision are three separate writes,
// so the caller has to wrap them in one for them to succeed or fail together.
CalendarRow save_holidays(db::Connection& connection, const CalendarRow& calendar,
                          const std::vector<Holiday>& holidays, const std::string& now) {
    CalendarRepository repository(connection);
    CalendarRow row = calendar;
    // An unchanged list writes nothing: the stored ids, updated_at and the revision number all
    // stay as they are.
    if (same_holidays(repository.all_holidays(row.id), holidays)) {
        return row;
    }
    // Once anything differs, the whole list is stored anew, so holidays that come without ids get
    // fresh ones even if they themselves did not change.
    std::vector<Holiday> saved = holidays;
    for (Holiday& holiday : saved) {
        if (holiday.id.empty()) {
            holiday.id = auth::new_id("hol");
        }
    }
    repository.replace_holidays(row.id, saved);
    // Raised before both writes below, so that the row and its snapshot carry the same number:
    // from revision 3, both say 4.
    row.current_revision += 1;
    row.updated_at = now;
    repository.update(row);
    repository.insert_revision(revision_of(row, saved, now));
    return row;
}

std::vector<CalendarOption> CalendarService::options(std::string_view organization_id) const {
    return m_database->read([&](db::Connection& connection) {
        return CalendarRepository(connection).active_options(organization_id);
    });
}

CalendarRow CalendarService::create(std::string_view organization_id,
                                    const CalendarInput& input) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        CalendarRow row = create_calendar(connection, organization_id, input, now());
        transaction.commit();
        return row;
    });
}

CalendarRow CalendarService::update(std::string_view organization_id, std::string_view calendar_id,
                                    const CalendarInput& input) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        CalendarRepository repository(connection);
        CalendarRow row = require_calendar(connection, organization_id, calendar_id);
        // An absent active flag does not equal false, so the default calendar can still be renamed
        // or given other hours. The check comes before any write.
        if (row.is_default && input.active == false) {
            throw http::ApiError(
                409, "calendar_in_use",
                "Este é o calendário padrão da organização e não pode ser desativado.");
        }
        // Read once so that the row and its revision share the same time. The "this->" is needed
        // because the local variable hides the method of that name.
        const std::string now = this->now();
        // Has to be worked out before the row is overwritten below. An absent member is no change,
        // and neither is one equal to the stored value; workdays compare equal only in the same
        // order, which the sorting in the readers provides.
        const bool timing_changed = (input.timezone && *input.timezone != row.timezone) ||
                                    (input.workdays && *input.workdays != row.workdays);
        row.name = input.name;
        row.timezone = input.timezone.value_or(row.timezone);
        row.workdays = input.workdays.value_or(row.workdays);
        row.active = input.active.value_or(row.active);
        row.updated_at = now;
        if (timing_changed) {
            row.current_revision += 1;
            // The zone or hours changed but not the holidays, so the current ones are copied in to
            // keep each revision complete on its own.
            repository.insert_revision(revision_of(row, repository.all_holidays(row.id), now));
        }
        // Runs for every update, as a new name or active flag has to be stored even when no
        // revision is written.
        repository.update(row);
        transaction.commit();
        return row;
    });
}

std::pair<CalendarRow, std::vector<Holiday>> CalendarService::replace_holidays(
    std::string_view organization_id, std::string_view calendar_id,
    const std::vector<Holiday>& holidays) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const CalendarRow calendar = require_calendar(connection, organization_id, calendar_id);
        CalendarRow row = save_holidays(connection, calendar, holidays, now());
        // save_holidays returns only the row, so the list is read back, inside the same
        // transaction and before the commit. It then shows exactly what this call stored, or the
        // existing entries with their old ids if nothing changed.
        std::vector<Holiday> saved = CalendarRepository(connection).all_holidays(row.id);
        transaction.commit();
        return std::pair{std::move(row), std::move(saved)};
    });
}

}  // namespace admin::calendars
