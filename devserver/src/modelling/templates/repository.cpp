/*
 * Runs the SQL behind templates and maps rows to TemplateRow, with kinds stored as text through
 * one name table. Lookups, lists and edits of templates carry the organisation in their WHERE
 * clause, so a template of another organisation looks the same as one that does not exist. Writes
 * report nothing back about matched rows and no permission is checked here; TemplateService does
 * both lookups and checks around these calls, inside its own transaction.
 */
#include "modelling/templates/repository.h"

#include <array>
#include <utility>

#include "db/names.h"

namespace modelling::templates {
namespace {

// These texts are stored in the kind column, answered in the JSON and accepted in bodies and
// filters. Changing one would leave existing rows with a kind that parse_kind no longer knows.
constexpr db::NameTable<TemplateKind, 3> k_kinds{{
    {TemplateKind::application, "application"},
    {TemplateKind::flow, "flow"},
    {TemplateKind::form, "form"},
}};

// has_payload is computed in SQL so that the drawing's text is not loaded for a list. A row with a
// version_id but no payload_json still counts as having one. The trailing space lets callers
// append their WHERE clause directly.
constexpr std::string_view k_select =
    "SELECT id, name, description, kind, active, application_id, version_id,"
    " payload_json IS NOT NULL OR version_id IS NOT NULL AS has_payload, created_at, updated_at"
    " FROM templates ";

// ?1 organisation, ?2 q, ?3 kind, ?4 active.
constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0"
    " OR instr(lower(description), lower(?2)) > 0)"
    " AND (?3 IS NULL OR kind = ?3) AND (?4 IS NULL OR active = ?4) ";

// Reads by column name, so the names must match k_select, aliases included. A stored kind that is
// not in k_kinds reads as application instead of failing the whole list.
TemplateRow read_row(const db::Statement& row) {
    return TemplateRow{
        row.text("id"),
        row.text("name"),
        row.text("description"),
        parse_kind(row.text("kind")).value_or(TemplateKind::application),
        row.flag("active"),
        row.optional_text("application_id"),
        row.optional_text("version_id"),
        row.flag("has_payload"),
        row.text("created_at"),
        row.text("updated_at"),
    };
}

std::optional<std::string_view> kind_text(const std::optional<TemplateKind>& kind) {
    return kind ? std::optional{kind_name(*kind)} : std::nullopt;
}

}  // namespace

std::string_view kind_name(TemplateKind kind) {
    return db::name_in(k_kinds, kind);
}

// Gives nullopt for an unknown name and leaves the meaning to the caller: the request body and the
// kind filter reject it, read_row falls back.
std::optional<TemplateKind> parse_kind(std::string_view name) {
    return db::value_in(k_kinds, name);
}

std::optional<TemplateRow> TemplateRepository::find(std::string_view organization_id,
                                                    std::string_view id) {
    db::Statement query =
        m_connection->prepare(std::string{k_select} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_row(query);
}

std::vector<TemplateRow> TemplateRepository::list(const TemplateFilters& filters,
                                                  std::int64_t limit, std::int64_t offset) {
    // The id breaks ties between names that are equal ignoring case; without it the order of such
    // rows could differ between queries, and pages cut by LIMIT and OFFSET could repeat or lose a
    // template.
    db::Statement query =
        m_connection->prepare(std::string{k_select} + std::string{k_list_where} +
                              "ORDER BY name COLLATE NOCASE, id LIMIT ?5 OFFSET ?6");
    // The values follow the numbers ?1 to ?6. The first four belong to k_list_where and must keep
    // the same order in count; an unset filter arrives as NULL, which switches its condition off.
    query.bind(filters.organization_id, filters.q, kind_text(filters.kind), filters.active, limit,
               offset);
    std::vector<TemplateRow> rows;
    while (query.step()) {
        rows.push_back(read_row(query));
    }
    return rows;
}

std::int64_t TemplateRepository::count(const TemplateFilters& filters) {
    // Shares k_list_where with list, so the total covers the same rows the pages are cut from. A
    // condition added to only one of them would make the two disagree.
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM templates " +
                                                std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, kind_text(filters.kind), filters.active);
    // COUNT without GROUP BY yields one row even for an empty table, so the result of step needs
    // no check.
    query.step();
    return query.integer("total");
}

// ?10 is bound once but used twice, which is how updated_at starts equal to created_at. Eleven
// columns are therefore filled from ten bound values.
void TemplateRepository::insert(const TemplateRecord& record) {
    m_connection
        ->prepare(
            "INSERT INTO templates (id, organization_id, name, description, kind, active,"
            " application_id, version_id, payload_json, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)")
        .bind(record.id, record.organization_id, record.name, record.description,
              kind_name(record.kind), record.active, record.application_id, record.version_id,
              record.payload_json, record.created_at)
        .run();
}

// COALESCE keeps the stored drawing when ?7 is NULL, which also means an edit cannot set
// payload_json back to NULL. The application and version the template was saved from are not
// touched. An id that matches nothing changes no row and raises no error here, so the caller looks
// the template up first.
void TemplateRepository::update(std::string_view organization_id, std::string_view id,
                                const TemplateChange& change) {
    m_connection
        ->prepare(
            "UPDATE templates SET name = ?3, description = ?4, kind = ?5, active = ?6,"
            " payload_json = COALESCE(?7, payload_json), updated_at = ?8"
            " WHERE id = ?1 AND organization_id = ?2")
        .bind(id, organization_id, change.name, change.description, kind_name(change.kind),
              change.active, change.payload_json, change.updated_at)
        .run();
}

// Clears only the flag, so the row stays findable and an update with active true brings it back.
// Repeating the call just moves updated_at.
void TemplateRepository::deactivate(std::string_view organization_id, std::string_view id,
                                    std::string_view updated_at) {
    m_connection
        ->prepare(
            "UPDATE templates SET active = 0, updated_at = ?3 WHERE id = ?1"
            " AND organization_id = ?2")
        .bind(id, organization_id, updated_at)
        .run();
}

bool TemplateRepository::application_exists(std::string_view organization_id,
                                            std::string_view application_id) {
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1 AND organization_id = ?2)"
        " AS found");
    query.bind(application_id, organization_id);
    // SELECT EXISTS yields one row holding 0 or 1, so step is not checked.
    query.step();
    return query.flag("found");
}

// A default sorts first because 1 comes before 0 in descending order. With versions 1, 2 and 3 and
// 1 as the default, the result is 1; with no default it is 3. The status is not considered, so a
// draft can be chosen. No organisation is asked for: the caller must have confirmed the
// application with application_exists.
std::optional<std::string> TemplateRepository::source_version(std::string_view application_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id FROM app_versions WHERE application_id = ?1"
        " ORDER BY is_default DESC, number DESC LIMIT 1");
    query.bind(application_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text("id");
}

}  // namespace modelling::templates
