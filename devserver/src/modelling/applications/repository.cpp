/*
 * Reads and writes applications, their maintainers and the ids of their published versions through
 * one borrowed connection. Reads that return a full record work in two stages: a joined query
 * gives the row and category name, then complete() runs two more queries for the maintainers and
 * versions. list() and count() share one WHERE text and bind the same first six values, so a page
 * and its total follow the same filters. insert() and update() leave maintainers alone; those are
 * written by replace_maintainers().
 */
#include "modelling/applications/repository.h"

#include <array>
#include <utility>

#include "db/names.h"

#include <nlohmann/json.hpp>

namespace modelling::applications {
namespace {

// Read in both directions, by status_name() when writing and parse_status() when reading. These
// strings are what the database stores, so changing one would leave existing rows unreadable by
// that name.
constexpr db::NameTable<ApplicationStatus, 3> k_statuses{{
    {ApplicationStatus::draft, "draft"},
    {ApplicationStatus::published, "published"},
    {ApplicationStatus::unpublished, "unpublished"},
}};

// Used like k_statuses, for the version_selection column.
constexpr db::NameTable<VersionSelection, 2> k_selections{{
    {VersionSelection::default_version, "default"},
    {VersionSelection::explicit_choice, "explicit"},
}};

// The LEFT JOIN keeps applications that have no category, which an inner join would drop. The text
// ends in a space so that a WHERE clause can be appended directly, and read_record() looks the
// columns up by these names, aliases included.
constexpr std::string_view k_record_columns =
    "SELECT a.id, a.organization_id, COALESCE(a.code, '') AS code, a.name, a.description,"
    " a.category_id, c.name AS category_name, a.status, a.version_selection,"
    " a.pending_config_json, a.template_id, a.created_at, a.updated_at"
    " FROM applications a LEFT JOIN categories c ON c.id = a.category_id ";

// ?1 organisation, ?2 text, ?3 status, ?4 category, ?5 maintainer, ?6 ids (a JSON list).
constexpr std::string_view k_list_where =
    "WHERE a.organization_id = ?1"
    " AND (?2 IS NULL OR instr(lower(a.name), lower(?2)) > 0"
    " OR instr(lower(COALESCE(a.code, '')), lower(?2)) > 0)"
    " AND (?3 IS NULL OR a.status = ?3) AND (?4 IS NULL OR a.category_id = ?4)"
    " AND (?5 IS NULL OR EXISTS (SELECT 1 FROM application_maintainers m"
    " WHERE m.application_id = a.id AND m.user_id = ?5))"
    " AND (?6 IS NULL OR a.id IN (SELECT value FROM json_each(?6))) ";

// The values fill ApplicationRow by position, so their order must follow the order of its fields;
// several neighbours are strings, and a swap would still compile. The two empty lists at the end
// are left for complete() to fill.
ApplicationRecord read_record(const db::Statement& row) {
    // The columns' CHECK constraints admit only the names parsed here.
    return ApplicationRecord{
        ApplicationRow{
            row.text("id"),
            row.text("organization_id"),
            row.text("code"),
            row.text("name"),
            row.text("description"),
            row.optional_text("category_id"),
            parse_status(row.text("status")).value_or(ApplicationStatus::draft),
            parse_selection(row.text("version_selection"))
                .value_or(VersionSelection::default_version),
            row.text("pending_config_json"),
            row.optional_text("template_id"),
            row.text("created_at"),
            row.text("updated_at"),
        },
        row.text("category_name"),
        {},
        {}};
}

// None stays none and is bound as NULL, which switches the status filter off in k_list_where.
std::optional<std::string> status_text(const std::optional<ApplicationStatus>& status) {
    return status ? std::optional<std::string>{status_name(*status)} : std::nullopt;
}

// Gives json_each() a list to unpack: ids a1 and b2 become ["a1","b2"]. No list and an empty list
// differ: none becomes NULL and lifts the limit, while an empty one becomes [] and matches no
// application.
std::optional<std::string> ids_text(const std::optional<std::vector<std::string>>& ids) {
    return ids ? std::optional{nlohmann::json(*ids).dump()} : std::nullopt;
}

}  // namespace

std::string_view status_name(ApplicationStatus status) {
    return db::name_in(k_statuses, status);
}

std::optional<ApplicationStatus> parse_status(std::string_view name) {
    return db::value_in(k_statuses, name);
}

std::string_view selection_name(VersionSelection selection) {
    return db::name_in(k_selections, selection);
}

std::optional<VersionSelection> parse_selection(std::string_view name) {
    return db::value_in(k_selections, name);
}

// Skips complete(), and so its two extra queries, for callers that need only the row itself.
std::optional<ApplicationRow> ApplicationRepository::find(std::string_view organization_id,
                                                          std::string_view application_id) {
    std::optional<ApplicationRecord> record = find_row(organization_id, application_id);
    return record ? std::optional{std::move(record->row)} : std::nullopt;
}

// Same lookup as find(), but with maintainers and published versions filled in.
std::optional<ApplicationRecord> ApplicationRepository::find_record(
    std::string_view organization_id, std::string_view application_id) {
    std::optional<ApplicationRecord> record = find_row(organization_id, application_id);
    return record ? std::optional{complete(std::move(*record))} : std::nullopt;
}

// Text is matched with instr(), so % and _ in the search are ordinary characters, unlike in LIKE.
// The id as second sort key gives applications with equal names a fixed order, without which one
// could appear on two pages or on none.
std::vector<ApplicationRecord> ApplicationRepository::list(const ApplicationFilters& filters,
                                                           const http::PageWindow& window) {
    db::Statement query =
        m_connection->prepare(std::string{k_record_columns} + std::string{k_list_where} +
                              "ORDER BY a.name COLLATE NOCASE, a.id LIMIT ?7 OFFSET ?8");
    // The order follows ?1 to ?8: six filter values, then the page's limit and offset. An absent
    // filter is bound as NULL and so accepts every row.
    query.bind(filters.organization_id, filters.q, status_text(filters.status), filters.category_id,
               filters.maintainer_id, ids_text(filters.among), window.limit, window.offset);
    std::vector<ApplicationRecord> records;
    while (query.step()) {
        records.push_back(read_record(query));
    }
    // Runs once the rows are all read. complete() makes two queries per record, so a page of 20
    // costs 1 + 40 = 41 queries.
    for (ApplicationRecord& record : records) {
        record = complete(std::move(record));
    }
    return records;
}

// Needs no join with categories because k_list_where refers only to the alias a; a condition on c
// added there would break this query. The page window plays no part, so the result is the total
// over all pages.
std::int64_t ApplicationRepository::count(const ApplicationFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM applications a " +
                                                std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, status_text(filters.status), filters.category_id,
               filters.maintainer_id, ids_text(filters.among));
    // COUNT without GROUP BY returns exactly one row, even when nothing matches, so the result of
    // step() needs no check.
    query.step();
    return query.integer("total");
}

// Searches name and code as list() does, but reads only id and name and skips complete(), so it
// stays a single query whatever the limit.
std::vector<ApplicationOption> ApplicationRepository::options(std::string_view organization_id,
                                                              const std::optional<std::string>& q,
                                                              std::int64_t limit) {
    db::Statement query = m_connection->prepare(
        "SELECT id, name FROM applications WHERE organization_id = ?1"
        " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0"
        " OR instr(lower(COALESCE(code, '')), lower(?2)) > 0)"
        " ORDER BY name COLLATE NOCASE, id LIMIT ?3");
    query.bind(organization_id, q, limit);
    std::vector<ApplicationOption> list;
    while (query.step()) {
        list.push_back(ApplicationOption{query.text("id"), query.text("name")});
    }
    return list;
}

// The code is compared as given, with no lower() as in the searches, so the caller passes it in
// the same normalised form that insert() stores. The check covers one organisation; another may
// use the same code.
bool ApplicationRepository::code_taken(std::string_view organization_id, std::string_view code) {
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE organization_id = ?1 AND code = ?2)"
        " AS taken");
    query.bind(organization_id, code);
    // SELECT EXISTS yields one row holding 0 or 1, so one step is enough.
    query.step();
    return query.flag("taken");
}

bool ApplicationRepository::is_member(std::string_view organization_id, std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM memberships WHERE user_id = ?1 AND organization_id = ?2)"
        " AS member");
    // The user is ?1 and the organisation ?2 here, the reverse of the parameter order.
    query.bind(user_id, organization_id);
    query.step();
    return query.flag("member");
}

// Writes the complete row, including code, pending configuration, template and creation time,
// which update() never changes. Id and timestamps come from the caller.
void ApplicationRepository::insert(const ApplicationRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO applications (id, organization_id, code, name, description, category_id,"
            " status, version_selection, pending_config_json, template_id, created_at,"
            " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        .bind(row.id, row.organization_id, row.code, row.name, row.description, row.category_id,
              status_name(row.status), selection_name(row.version_selection),
              row.pending_config_json, row.template_id, row.created_at, row.updated_at)
        .run();
}

// The status is left out on purpose of the columns set here: a changed row.status has no effect
// until set_status() is called. Id and organisation must both match, otherwise no row is changed.
void ApplicationRepository::update(const ApplicationRow& row) {
    m_connection
        ->prepare(
            "UPDATE applications SET name = ?3, description = ?4, category_id = ?5,"
            " version_selection = ?6, updated_at = ?7 WHERE id = ?1 AND organization_id = ?2")
        .bind(row.id, row.organization_id, row.name, row.description, row.category_id,
              selection_name(row.version_selection), row.updated_at)
        .run();
}

// Matches on the id alone, unlike update(), which also requires the organisation.
void ApplicationRepository::set_status(std::string_view application_id, ApplicationStatus status,
                                       std::string_view updated_at) {
    m_connection->prepare("UPDATE applications SET status = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(application_id, status_name(status), updated_at)
        .run();
}

// Removes the old rows first, so people who stay on the list are inserted afresh with their new
// position. An empty list leaves the application without maintainers. No transaction is opened
// here, so a caller that needs the delete and the inserts to succeed or fail together must open
// one.
void ApplicationRepository::replace_maintainers(std::string_view application_id,
                                                const std::vector<std::string>& user_ids) {
    m_connection->prepare("DELETE FROM application_maintainers WHERE application_id = ?1")
        .bind(application_id)
        .run();
    // The index becomes the stored position: for u7, u2 the rows get 0 and 1, and complete() sorts
    // by it to return u7 first.
    for (std::size_t position = 0; position < user_ids.size(); ++position) {
        m_connection
            ->prepare(
                "INSERT INTO application_maintainers (application_id, user_id, position)"
                " VALUES (?1, ?2, ?3)")
            .bind(application_id, user_ids[position], position)
            .run();
    }
}

// An application of another organisation gives none, just like an unknown id.
std::optional<ApplicationRecord> ApplicationRepository::find_row(std::string_view organization_id,
                                                                 std::string_view application_id) {
    db::Statement query = m_connection->prepare(std::string{k_record_columns} +
                                                "WHERE a.id = ?1 AND a.organization_id = ?2");
    query.bind(application_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_record(query);
}

// Appends to both lists, so the record must come straight from read_record(); completing it twice
// would double the entries.
ApplicationRecord ApplicationRepository::complete(ApplicationRecord record) {
    db::Statement people = m_connection->prepare(
        "SELECT u.id, u.name FROM application_maintainers m JOIN users u ON u.id = m.user_id"
        " WHERE m.application_id = ?1 ORDER BY m.position");
    people.bind(record.row.id);
    while (people.step()) {
        record.maintainers.push_back(Maintainer{people.text("id"), people.text("name")});
    }
    // Drafts and other statuses are filtered out. Versions numbered 1, 2 and 4, with 2
    // unpublished, give the ids of 4 and then 1.
    db::Statement versions = m_connection->prepare(
        "SELECT id FROM app_versions WHERE application_id = ?1 AND status = 'published'"
        " ORDER BY number DESC");
    versions.bind(record.row.id);
    while (versions.step()) {
        record.published_version_ids.push_back(versions.text("id"));
    }
    return record;
}

}  // namespace modelling::applications
