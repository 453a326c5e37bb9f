#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/document_templates/docx.h"
#include "modelling/document_templates/repository.h"
#include "requests/files/store.h"

// The rules of document templates: who may list and write them, and how a DOCX becomes a new,
// immutable version of one.
namespace modelling::document_templates {

// The largest DOCX a version may be.
inline constexpr std::uint64_t k_max_docx = 32 * 1024 * 1024;
// The owner type of the file records that hold the versions' DOCX files.
inline constexpr std::string_view k_file_owner = "document_template";

struct DocumentTemplateListing {
    const auth::Principal* principal;
    DocumentTemplateFilters filters;
};

struct VersionListing {
    const auth::Principal* principal;
    std::string organization_id;
    std::string template_id;
};

// A DOCX as it arrived, with the name it came with.
struct UploadedDocx {
    std::string name;
    std::string content_type;
    std::string bytes;
};

// The lists need "model" anywhere.
std::vector<DocumentTemplateRow> list_document_templates(db::Connection& connection,
                                                         const DocumentTemplateListing& listing,
                                                         const http::PageWindow& window);
std::int64_t count_document_templates(db::Connection& connection,
                                      const DocumentTemplateListing& listing);
// 404 for a template of another organisation.
std::vector<TemplateVersionRow> list_template_versions(db::Connection& connection,
                                                       const VersionListing& listing,
                                                       const http::PageWindow& window);
std::int64_t count_template_versions(db::Connection& connection, const VersionListing& listing);

// Makes "/api/files/:id/download" serve the versions' files to whoever may model.
void register_file_access();

class DocumentTemplateService {
  public:
    DocumentTemplateService(db::Database& database, const requests::files::Store& store,
                            db::TimeSource clock)
        : m_database(&database), m_store(&store), m_clock(std::move(clock)) {}

    struct Detail {
        DocumentTemplateRow row;
        std::optional<TemplateVersionRow> version;
    };

    // Active templates whose name holds q, by name: at most 50.
    std::vector<DocumentTemplateRow> options(const auth::Principal& principal,
                                             std::string_view organization_id,
                                             const std::optional<std::string>& q) const;
    Detail detail(const auth::Principal& principal, std::string_view organization_id,
                  std::string_view id) const;
    DocumentTemplateRow create(const auth::Principal& principal, std::string_view organization_id,
                               const DocumentTemplateFields& fields) const;
    // Without active the template keeps its own.
    DocumentTemplateRow update(const auth::Principal& principal, std::string_view organization_id,
                               std::string_view id, const DocumentTemplateFields& fields,
                               std::optional<bool> active) const;
    // Whether the caller may add a version to the template: checked before its body is read.
    void admit_version(const auth::Principal& principal, std::string_view organization_id,
                       std::string_view id) const;
    // Reads the markers of the file, checks the mapping against them, stores the file and
    // records the version as the template's current one, all or nothing.
    TemplateVersionRow add_version(const auth::Principal& principal,
                                   std::string_view organization_id, std::string_view id,
                                   const TemplateMapping& mapping, const UploadedDocx& docx) const;

  private:
    db::Database* m_database;
    const requests::files::Store* m_store;
    db::TimeSource m_clock;
};

}  // namespace modelling::document_templates
