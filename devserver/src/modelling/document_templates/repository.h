/*
 * Declares the structs that carry template data in and out of the database, and the repository
 * that runs the SQL on a borrowed connection. The row structs are what queries return, while the
 * filters and fields structs are what callers fill in. Editing goes through
 * DocumentTemplateFields, which has no version or file, so those change only through publish.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// SQL for document templates and their versions.
namespace modelling::document_templates {

// read_row fills this by position, so the order of the members is part of its contract.
struct DocumentTemplateRow {
    std::string id;
    std::string name;
    std::string description;
    // Unset for a general template, one tied to no application.
    std::optional<std::string> application_id;
    // Kept in the table as one text joined by commas.
    std::vector<std::string> outputs;
    std::int64_t current_version = 0;
    bool active = true;
    std::optional<std::string> file_id;
    std::string created_at;
    std::string updated_at;
};

// Also filled by position, in read_version.
struct TemplateVersionRow {
    std::string id;
    std::string template_id;
    std::int64_t version = 0;
    std::string file_id;
    // The version within the file named by file_id, stored separately from the template's own
    // version number above.
    std::int64_t file_version = 0;
    std::string sha256;
    // This and tables_json are raw JSON text, parsed only when template_version_json builds the
    // response.
    std::string placeholders_json;
    std::string tables_json;
    std::string created_by;
    std::string created_at;
};

// q matches the name or the description ignoring case; format is "pdf" or "docx".
struct DocumentTemplateFilters {
    // The one filter that is not optional: list and count stay within a single organisation.
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<bool> active;
    std::optional<std::string> application_id;
    std::optional<std::string> format;
};

// What a create or an edit writes.
struct DocumentTemplateFields {
    std::string name;
    std::string description;
    std::optional<std::string> application_id;
    std::vector<std::string> outputs;
    bool active = true;
};

class DocumentTemplateRepository {
  public:
    // Borrows the connection, which must outlive the repository.
    explicit DocumentTemplateRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<DocumentTemplateRow> find(std::string_view organization_id, std::string_view id);
    // By name ignoring case, then id.
    std::vector<DocumentTemplateRow> list(const DocumentTemplateFilters& filters,
                                          std::int64_t limit, std::int64_t offset);
    std::int64_t count(const DocumentTemplateFilters& filters);

    void insert(std::string_view id, std::string_view organization_id,
                const DocumentTemplateFields& fields, std::string_view now);
    void update(std::string_view organization_id, std::string_view id,
                const DocumentTemplateFields& fields, std::string_view now);
    // Makes the version current and remembers the file that holds the versions.
    void publish(std::string_view id, std::int64_t version, std::string_view file_id,
                 std::string_view now);

    bool application_exists(std::string_view organization_id, std::string_view application_id);

    std::optional<TemplateVersionRow> find_version(std::string_view template_id,
                                                   std::int64_t version);
    // Newest first.
    std::vector<TemplateVersionRow> list_versions(std::string_view template_id, std::int64_t limit,
                                                  std::int64_t offset);
    std::int64_t count_versions(std::string_view template_id);
    // Gives 0 when the template has no versions yet.
    std::int64_t last_version(std::string_view template_id);
    void insert_version(const TemplateVersionRow& row);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::document_templates
