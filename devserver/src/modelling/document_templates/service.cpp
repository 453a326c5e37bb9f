/*
 * Carries out the template operations on the database and the file store, and checks who may do
 * them. Reading needs the model operation anywhere; writing needs it for the application named, or
 * with no application when there is none. Lookups by id are bound to the organization and come
 * before the permission check, so a foreign template answers as not found. For a new version the
 * upload is checked and received first; one transaction then writes the file record, the version
 * and the template's current version, and the file is kept just before the commit.
 */
#include "modelling/document_templates/service.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "modelling/document_templates/json.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"

namespace modelling::document_templates {
namespace {

namespace files = requests::files;
using nlohmann::json;

// An unknown id and an id of another organization give the same error, so the reply does not
// reveal that the id exists elsewhere. The write methods also use it to read back the row they
// have just written.
DocumentTemplateRow require_template(DocumentTemplateRepository& templates,
                                     std::string_view organization_id, std::string_view id) {
    std::optional<DocumentTemplateRow> row = templates.find(organization_id, id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

// Existence is tested before permission, so an application id that the organization does not have
// gives an error on the applicationId field and not a refusal. Without an application the
// operation is asked for with none named.
void require_application(db::Connection& connection, DocumentTemplateRepository& templates,
                         const auth::Principal& principal, std::string_view organization_id,
                         const std::optional<std::string>& application_id) {
    if (!application_id) {
        auth::require_operation(connection, principal, auth::Operation::model);
        return;
    }
    if (!templates.application_exists(organization_id, *application_id)) {
        throw http::invalid_fields(json{{"applicationId", "Aplicativo não encontrado."}});
    }
    auth::require_operation(connection, principal, auth::Operation::model, *application_id);
}

// The versions' files are read by whoever may model, and written only through a new version.
class TemplateFileAccess final : public files::OwnerAccess {
  public:
    // The order of the tests decides the answer: a template outside the caller's organization is
    // unknown even for a write, a write to a known one is refused to everybody, and only a read
    // gets as far as the permission check.
    files::OwnerAnswer may(db::Connection& connection, const files::Caller& caller,
                           std::string_view owner_id, files::Use use) const override {
        DocumentTemplateRepository templates(connection);
        const std::optional<DocumentTemplateRow> row =
            templates.find(caller.organization_id, owner_id);
        if (!row) {
            return files::OwnerAnswer::unknown;
        }
        if (use == files::Use::write) {
            return files::OwnerAnswer::refused;
        }
        // The check reports a missing permission by throwing, while this interface answers with a
        // value, so an ApiError becomes a refusal. Exceptions of other types pass through.
        try {
            auth::require_anywhere(connection, caller.principal, auth::Operation::model);
        } catch (const http::ApiError&) {
            return files::OwnerAnswer::refused;
        }
        return files::OwnerAnswer::allowed;
    }
    // No form version goes with a template's file, so the answer is the same for every caller and
    // owner.
    std::optional<std::string> form_version(db::Connection& /*connection*/,
                                            const files::Caller& /*caller*/,
                                            std::string_view /*owner_id*/) const override {
        return std::nullopt;
    }
};

// A name without an extension does not count as DOCX. Only the name is judged here; the content is
// left to read_docx_markers.
bool has_docx_extension(std::string_view name) {
    const std::optional<std::string> extension = files::extension_of(name);
    return extension && *extension == ".docx";
}

}  // namespace

std::vector<DocumentTemplateRow> list_document_templates(db::Connection& connection,
                                                         const DocumentTemplateListing& listing,
                                                         const http::PageWindow& window) {
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return DocumentTemplateRepository(connection)
        .list(listing.filters, window.limit, window.offset);
}

std::int64_t count_document_templates(db::Connection& connection,
                                      const DocumentTemplateListing& listing) {
    // The count makes the same check as the list, since each can be called without the other and a
    // total also tells something about the templates.
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return DocumentTemplateRepository(connection).count(listing.filters);
}

std::vector<TemplateVersionRow> list_template_versions(db::Connection& connection,
                                                       const VersionListing& listing,
                                                       const http::PageWindow& window) {
    DocumentTemplateRepository templates(connection);
    // list_versions takes only the template id, so this lookup is what ties the versions to the
    // caller's organization. Without it, the id of a foreign template would list that template's
    // versions.
    require_template(templates, listing.organization_id, listing.template_id);
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return templates.list_versions(listing.template_id, window.limit, window.offset);
}

std::int64_t count_template_versions(db::Connection& connection, const VersionListing& listing) {
    DocumentTemplateRepository templates(connection);
    // Needed as in the list, because count_versions takes no organization either.
    require_template(templates, listing.organization_id, listing.template_id);
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return templates.count_versions(listing.template_id);
}

void register_file_access() {
    // Static, so that the object handed over by reference stays valid after this function returns.
    // A second call registers the same object again.
    static const TemplateFileAccess k_access;
    files::register_owner_access(k_file_owner, k_access);
}

std::vector<DocumentTemplateRow> DocumentTemplateService::options(
    const auth::Principal& principal, std::string_view organization_id,
    const std::optional<std::string>& q) const {
    return m_database->read([&](db::Connection& connection) {
        auth::require_anywhere(connection, principal, auth::Operation::model);
        // The filters are, in order, organization, search text, active, application and format,
        // the last two left open. The final arguments are the limit and the offset.
        return DocumentTemplateRepository(connection)
            .list(DocumentTemplateFilters{std::string{organization_id}, q, true, std::nullopt,
                                          std::nullopt},
                  50, 0);
    });
}

DocumentTemplateService::Detail DocumentTemplateService::detail(const auth::Principal& principal,
                                                                std::string_view organization_id,
                                                                std::string_view id) const {
    return m_database->read([&](db::Connection& connection) {
        DocumentTemplateRepository templates(connection);
        DocumentTemplateRow row = require_template(templates, organization_id, id);
        auth::require_anywhere(connection, principal, auth::Operation::model);
        // A current_version of 0 means that nothing is published yet: the lookup is skipped and
        // the detail carries no version. find_version takes no organization and relies on
        // require_template having matched the id above.
        std::optional<TemplateVersionRow> version =
            row.current_version > 0 ? templates.find_version(id, row.current_version)
                                    : std::nullopt;
        return Detail{std::move(row), std::move(version)};
    });
}

DocumentTemplateRow DocumentTemplateService::create(const auth::Principal& principal,
                                                    std::string_view organization_id,
                                                    const DocumentTemplateFields& fields) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        DocumentTemplateRepository templates(connection);
        require_application(connection, templates, principal, organization_id,
                            fields.application_id);
        const std::string id = auth::new_id("dtp");
        // The input is const, so a copy is changed: a new template starts active even when the
        // fields say otherwise.
        DocumentTemplateFields created = fields;
        created.active = true;
        templates.insert(id, organization_id, created, db::time_text(m_clock()));
        // Read back before the commit, so the reply shows the row as stored and not the input.
        DocumentTemplateRow row = require_template(templates, organization_id, id);
        transaction.commit();
        return row;
    });
}

DocumentTemplateRow DocumentTemplateService::update(const auth::Principal& principal,
                                                    std::string_view organization_id,
                                                    std::string_view id,
                                                    const DocumentTemplateFields& fields,
                                                    std::optional<bool> active) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        DocumentTemplateRepository templates(connection);
        const DocumentTemplateRow current = require_template(templates, organization_id, id);
        require_application(connection, templates, principal, organization_id,
                            fields.application_id);
        DocumentTemplateFields changed = fields;
        // Without a value the stored flag stays: an inactive template remains inactive when active
        // is left out, and becomes active only when true is sent.
        changed.active = active.value_or(current.active);
        templates.update(organization_id, id, changed, db::time_text(m_clock()));
        DocumentTemplateRow row = require_template(templates, organization_id, id);
        transaction.commit();
        return row;
    });
}

void DocumentTemplateService::admit_version(const auth::Principal& principal,
                                            std::string_view organization_id,
                                            std::string_view id) const {
    m_database->read([&](db::Connection& connection) {
        DocumentTemplateRepository templates(connection);
        // Makes the same two checks as add_version, against the application of the stored row. The
        // answer can be out of date by the time the upload has arrived, so add_version does not
        // rely on it.
        const DocumentTemplateRow row = require_template(templates, organization_id, id);
        require_application(connection, templates, principal, organization_id, row.application_id);
        // The value is ignored: admission shows as a normal return, a refusal as an exception.
        return 0;
    });
}

TemplateVersionRow DocumentTemplateService::add_version(const auth::Principal& principal,
                                                        std::string_view organization_id,
                                                        std::string_view id,
                                                        const TemplateMapping& mapping,
                                                        const UploadedDocx& docx) const {
    // The cheap checks of name and size come before the file is parsed. All checks that need only
    // the upload run outside the write below, so the database is not held while a large DOCX is
    // read.
    if (!has_docx_extension(docx.name)) {
        throw http::invalid_fields(json{{"file", "Envie um arquivo .docx."}});
    }
    // Covers callers that do not come through VersionForm. Exactly 33,554,432 bytes still pass.
    if (docx.bytes.size() > k_max_docx) {
        throw http::invalid_fields(
            json{{"file", "O modelo do documento excede o limite de 32 MB."}});
    }
    // Gives either the markers or an error, whose message goes to the user on the file field. The
    // std::get below relies on the error case having thrown.
    auto read = read_docx_markers(docx.bytes);
    if (const auto* error = std::get_if<DocxError>(&read)) {
        throw http::invalid_fields(json{{"file", error->message}});
    }
    const std::vector<DocxMarker>& markers = std::get<std::vector<DocxMarker>>(read);
    // A value here is the message for the user, and none means that mapping and markers agree. It
    // is reported on the mapping field, as the file itself could be read.
    if (const std::optional<std::string> mismatch = mapping_mismatch(markers, mapping)) {
        throw http::invalid_fields(json{{"mapping", *mismatch}});
    }

    // The bytes go to the store before the transaction opens, and finish gives the size and hash
    // that the records need. The file is not yet kept at this point: that takes the call to keep
    // further down.
    files::Store::Incoming incoming = m_store->receive();
    incoming.write(docx.bytes);
    const files::Received& received = incoming.finish();

    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        DocumentTemplateRepository templates(connection);
        // Checked again inside the write, because the template or its application may have changed
        // since admit_version ran.
        const DocumentTemplateRow row = require_template(templates, organization_id, id);
        require_application(connection, templates, principal, organization_id, row.application_id);
        // A single time for all the records, so the file, its version and the template version of
        // one upload agree.
        const std::string now = db::time_text(m_clock());

        files::FileVersion file_version;
        file_version.name = files::clean_file_name(docx.name);
        file_version.size = static_cast<std::int64_t>(received.size);
        file_version.content_type = files::clean_content_type(docx.content_type);
        file_version.sha256 = received.sha256;
        file_version.uploaded_by.id = principal.user.id;
        file_version.uploaded_at = now;
        // A template that already has a file gets a further version of it. The first upload has no
        // file_id, and next_version may also give no number; both cases start a new file record.
        std::optional<std::int64_t> number =
            row.file_id ? files::repository::next_version(connection, organization_id, *row.file_id,
                                                          file_version.name)
                        : std::nullopt;
        if (number) {
            file_version.file_id = *row.file_id;
            file_version.version = *number;
        } else {
            files::FileRecord file;
            file.id = auth::new_id("fil");
            file.organization_id = std::string{organization_id};
            // The owner type is the one that register_file_access registers, so requests for this
            // file are answered by TemplateFileAccess.
            file.owner = files::Owner{std::string{k_file_owner}, row.id};
            file.name = file_version.name;
            file.current_version = 1;
            file.created_by = principal.user.id;
            file.created_at = now;
            // The file goes in before its version, which refers to it by id.
            files::repository::insert_file(connection, file);
            file_version.file_id = file.id;
            file_version.version = 1;
        }
        files::repository::insert_version(connection, file_version);

        // Filled by position, so the values must follow the field order of TemplateVersionRow. The
        // template's numbering is separate from the file's: if the last template version is 3 and
        // a new file had to be started, this one is version 4 with file version 1.
        TemplateVersionRow version{auth::new_id("dtv"),
                                   row.id,
                                   templates.last_version(row.id) + 1,
                                   file_version.file_id,
                                   file_version.version,
                                   received.sha256,
                                   placeholders_json(mapping.placeholders).dump(),
                                   tables_json(mapping.tables).dump(),
                                   principal.user.id,
                                   now};
        templates.insert_version(version);
        // In the same transaction as the insert, so the template cannot end up pointing at a
        // version whose row was not saved.
        templates.publish(row.id, version.version, file_version.file_id, now);

        // Kept before the commit, so a committed version has its file in the store. The other
        // order could leave a recorded version with nothing to download.
        const files::Store::Kept kept = m_store->keep(incoming);
        try {
            transaction.commit();
        } catch (...) {
            // After a failed commit the file is removed only if this call added it. Otherwise the
            // same content was there before, and other versions may still use it. The exception
            // then goes on to the caller.
            if (kept == files::Store::Kept::added) {
                m_store->remove(received.sha256);
            }
            throw;
        }
        return version;
    });
}

}  // namespace modelling::document_templates
