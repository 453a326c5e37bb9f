/*
 * Runs the SQL for document templates, their versions and one lookup of applications, on the
 * connection the repository was given. Queries name their columns, and read_row and read_version
 * turn the current row into a struct by those names. Formats are a list in the structs but one
 * comma-separated text in the table, converted by split_outputs and joined. Ids, version numbers
 * and times come from the caller, and no method here opens a transaction, so grouping several
 * writes is up to the caller.
 */
#include "modelling/document_templates/repository.h"

#include <utility>

namespace modelling::document_templates {
namespace {

// The trailing space is needed because callers append their WHERE directly. Every column that
// read_row asks for by name has to be listed here.
constexpr std::string_view k_select =
    "SELECT id, name, description, application_id, outputs, current_version, active, file_id,"
    " created_at, updated_at FROM document_templates ";

// ?1 organisation, ?2 q, ?3 active, ?4 application, ?5 format.
constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0"
    " OR instr(lower(description), lower(?2)) > 0) AND (?3 IS NULL OR active = ?3)"
    " AND (?4 IS NULL OR application_id = ?4)"
    " AND (?5 IS NULL OR instr(',' || outputs || ',', ',' || ?5 || ',') > 0) ";

// Undoes joined. For "pdf,docx" the first comma is at 3, giving "pdf" and leaving "docx"; then no
// comma is found, the whole rest is taken and the loop ends. Empty pieces are skipped, so "" gives
// no outputs and ",pdf" gives just pdf.
std::vector<std::string> split_outputs(std::string_view text) {
    std::vector<std::string> outputs;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        if (comma != 0) {
            outputs.emplace_back(text.substr(0, comma));
        }
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return outputs;
}

// Writes {"pdf", "docx"} as "pdf,docx", with no spaces, since the format filter looks for ",docx,"
// inside ",pdf,docx,". An output must not contain a comma itself, or it would be read back as two.
std::string joined(const std::vector<std::string>& outputs) {
    std::string text;
    for (const std::string& output : outputs) {
        text += text.empty() ? "" : ",";
        text += output;
    }
    return text;
}

// The values are matched to DocumentTemplateRow by position, so their order must follow the
// struct's. Two swapped text fields would still compile.
DocumentTemplateRow read_row(const db::Statement& row) {
    return DocumentTemplateRow{
        row.text("id"),
        row.text("name"),
        row.text("description"),
        row.optional_text("application_id"),
        split_outputs(row.text("outputs")),
        row.integer("current_version"),
        row.flag("active"),
        row.optional_text("file_id"),
        row.text("created_at"),
        row.text("updated_at"),
    };
}

// Also filled by position. The placeholders and tables columns stay JSON text here;
// template_version_json parses them.
TemplateVersionRow read_version(const db::Statement& row) {
    return TemplateVersionRow{
        row.text("id"),           row.text("template_id"),     row.integer("version"),
        row.text("file_id"),      row.integer("file_version"), row.text("sha256"),
        row.text("placeholders"), row.text("tables"),          row.text("created_by"),
        row.text("created_at"),
    };
}

constexpr std::string_view k_select_version =
    "SELECT id, template_id, version, file_id, file_version, sha256, placeholders, tables,"
    " created_by, created_at FROM document_template_versions ";

}  // namespace

// Both ids must match, so a template of another organisation gives nullopt, just like an unknown
// id. Inactive templates are found too.
std::optional<DocumentTemplateRow> DocumentTemplateRepository::find(
    std::string_view organization_id, std::string_view id) {
    db::Statement query =
        m_connection->prepare(std::string{k_select} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_row(query);
}

// A filter whose parameter is NULL drops out of the WHERE. Ordering by id after the name fixes the
// order of templates with equal names, so that they do not move between pages.
std::vector<DocumentTemplateRow> DocumentTemplateRepository::list(
    const DocumentTemplateFilters& filters, std::int64_t limit, std::int64_t offset) {
    db::Statement query =
        m_connection->prepare(std::string{k_select} + std::string{k_list_where} +
                              "ORDER BY name COLLATE NOCASE, id LIMIT ?6 OFFSET ?7");
    // The first five values follow the numbering of k_list_where, which count binds as well; limit
    // and offset come after them as ?6 and ?7. A new filter there shifts both.
    query.bind(filters.organization_id, filters.q, filters.active, filters.application_id,
               filters.format, limit, offset);
    std::vector<DocumentTemplateRow> rows;
    while (query.step()) {
        rows.push_back(read_row(query));
    }
    return rows;
}

// Uses the same WHERE as list but no limit or offset, so it gives the total over all pages for the
// same filters.
std::int64_t DocumentTemplateRepository::count(const DocumentTemplateFilters& filters) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM document_templates " + std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.active, filters.application_id,
               filters.format);
    // COUNT yields one row even when nothing matches, so the result of step needs no check.
    query.step();
    return query.integer("total");
}

// current_version and file_id are not named, so a new template gets the table's defaults for them
// until publish sets them. ?8 is used twice, which makes created_at and updated_at equal at first.
void DocumentTemplateRepository::insert(std::string_view id, std::string_view organization_id,
                                        const DocumentTemplateFields& fields,
                                        std::string_view now) {
    m_connection
        ->prepare(
            "INSERT INTO document_templates (id, organization_id, name, description,"
            " application_id, outputs, active, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)")
        .bind(id, organization_id, fields.name, fields.description, fields.application_id,
              joined(fields.outputs), fields.active, now)
        .run();
}

// Replaces all editable fields at once, so the caller passes the full set, including those that
// did not change. The published version, its file and created_at stay as they are. When no row
// matches, nothing is written and the caller is not told.
void DocumentTemplateRepository::update(std::string_view organization_id, std::string_view id,
                                        const DocumentTemplateFields& fields,
                                        std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE document_templates SET name = ?3, description = ?4, application_id = ?5,"
            " outputs = ?6, active = ?7, updated_at = ?8 WHERE id = ?1 AND organization_id = ?2")
        .bind(id, organization_id, fields.name, fields.description, fields.application_id,
              joined(fields.outputs), fields.active, now)
        .run();
}

// Stores the number as given; find_version can resolve it only once insert_version has written a
// row with that number for the template.
void DocumentTemplateRepository::publish(std::string_view id, std::int64_t version,
                                         std::string_view file_id, std::string_view now) {
    m_connection
        ->prepare(
            "UPDATE document_templates SET current_version = ?2, file_id = ?3, updated_at = ?4"
            " WHERE id = ?1")
        .bind(id, version, file_id, now)
        .run();
}

bool DocumentTemplateRepository::application_exists(std::string_view organization_id,
                                                    std::string_view application_id) {
    // EXISTS gives one row holding 0 or 1, so step has a row to read either way. An application of
    // another organisation counts as not found.
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1 AND organization_id = ?2)"
        " AS found");
    query.bind(application_id, organization_id);
    query.step();
    return query.flag("found");
}

// The version queries know a template by its id alone; the tie between template and organisation
// is checked by find.
std::optional<TemplateVersionRow> DocumentTemplateRepository::find_version(
    std::string_view template_id, std::int64_t version) {
    db::Statement query = m_connection->prepare(std::string{k_select_version} +
                                                "WHERE template_id = ?1 AND version = ?2");
    query.bind(template_id, version);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_version(query);
}

// With versions 1 to 5, limit 2 and offset 2 give versions 3 and 2.
std::vector<TemplateVersionRow> DocumentTemplateRepository::list_versions(
    std::string_view template_id, std::int64_t limit, std::int64_t offset) {
    db::Statement query =
        m_connection->prepare(std::string{k_select_version} +
                              "WHERE template_id = ?1 ORDER BY version DESC LIMIT ?2 OFFSET ?3");
    query.bind(template_id, limit, offset);
    std::vector<TemplateVersionRow> rows;
    while (query.step()) {
        rows.push_back(read_version(query));
    }
    return rows;
}

std::int64_t DocumentTemplateRepository::count_versions(std::string_view template_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM document_template_versions WHERE template_id = ?1");
    query.bind(template_id);
    query.step();
    return query.integer("total");
}

// MAX over no rows is NULL, which COALESCE turns into 0 for a template without versions. This is
// the highest number, not the count: versions 1 and 3 give 3 here but 2 from count_versions.
std::int64_t DocumentTemplateRepository::last_version(std::string_view template_id) {
    db::Statement query = m_connection->prepare(
        "SELECT COALESCE(MAX(version), 0) AS last FROM document_template_versions"
        " WHERE template_id = ?1");
    query.bind(template_id);
    query.step();
    return query.integer("last");
}

// Nothing is generated here: the caller fills all ten fields, id and created_at included. The two
// mapping texts must be JSON arrays for template_version_json to show them.
void DocumentTemplateRepository::insert_version(const TemplateVersionRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO document_template_versions (id, template_id, version, file_id,"
            " file_version, sha256, placeholders, tables, created_by, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(row.id, row.template_id, row.version, row.file_id, row.file_version, row.sha256,
              row.placeholders_json, row.tables_json, row.created_by, row.created_at)
        .run();
}

}  // namespace modelling::document_templates
