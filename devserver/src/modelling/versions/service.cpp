/*
 * Joins version rows with their audiences into records, and creates drafts. The free functions
 * work on a connection whose unit of work is already running, so they can be combined inside a
 * larger one; the VersionService methods open the read or write themselves. A lookup goes from
 * find_record to require_record, which turns none into a 404, and create_draft ends with that same
 * lookup to answer with what was stored.
 */
#include "modelling/versions/service.h"

#include "auth/crypto.h"
#include "http/errors.h"
#include "modelling/publishing/audiences.h"
#include "modelling/versions/access.h"

namespace modelling::versions {
namespace {

using nlohmann::json;

VersionRecord record_of(db::Connection& connection, VersionRow row) {
    // The audiences have to be read before the row is moved: the braces below evaluate left to
    // right, so a call placed there would see the id of a moved-from row.
    json audiences = publishing::audiences_json(connection, row.id);
    return VersionRecord{std::move(row), std::move(audiences)};
}

}  // namespace

std::optional<VersionRecord> find_record(db::Connection& connection,
                                         std::string_view organization_id,
                                         std::string_view version_id) {
    std::optional<VersionRow> row = VersionRepository(connection).find(organization_id, version_id);
    if (!row) {
        return std::nullopt;
    }
    return record_of(connection, std::move(*row));
}

VersionRecord require_record(db::Connection& connection, std::string_view organization_id,
                             std::string_view version_id) {
    std::optional<VersionRecord> record = find_record(connection, organization_id, version_id);
    if (!record) {
        throw http::not_found();
    }
    return std::move(*record);
}

std::vector<VersionRecord> list_versions(db::Connection& connection, const VersionFilter& filter,
                                         const http::PageWindow& window) {
    // Without this check an unknown application would look like one with an empty list.
    require_application(connection, filter.organization_id, filter.application_id);
    std::vector<VersionRecord> records;
    // The audiences are fetched once per row, so the page limit also bounds the number of these
    // lookups.
    for (VersionRow& row :
         VersionRepository(connection).list(filter, window.limit, window.offset)) {
        records.push_back(record_of(connection, std::move(row)));
    }
    return records;
}

std::int64_t count_versions(db::Connection& connection, const VersionFilter& filter) {
    require_application(connection, filter.organization_id, filter.application_id);
    return VersionRepository(connection).count(filter);
}

VersionRecord VersionService::version(std::string_view organization_id,
                                      std::string_view version_id) const {
    return m_database->read([&](db::Connection& connection) {
        return require_record(connection, organization_id, version_id);
    });
}

VersionRecord VersionService::create_draft(const NewDraft& draft) const {
    return m_database->write([&](db::Connection& connection) {
        require_application(connection, draft.organization_id, draft.application_id);
        VersionRepository repository(connection);
        // Opened before next_number, so that choosing the number, inserting the row and copying
        // what belongs to it are committed as one.
        db::Transaction transaction(connection);
        // The status and the default flag keep their initial values, draft and false, whatever the
        // source has.
        NewVersion version;
        version.id = auth::new_id("ver");
        version.application_id = draft.application_id;
        version.organization_id = draft.organization_id;
        version.number = repository.next_number(draft.application_id);
        version.change_description = draft.change_description;
        version.based_on_version_id = draft.based_on_version_id;
        version.created_by = draft.created_by;
        version.created_at = db::time_text(m_clock());
        // Without a source the documents keep the StoredDocuments defaults: a form with empty
        // lists, an empty flow, no fill rules, and revisions at 0.
        if (draft.based_on_version_id) {
            std::optional<StoredDocuments> source = repository.stored_documents(
                draft.organization_id, draft.application_id, *draft.based_on_version_id);
            if (!source) {
                throw http::invalid_fields(
                    json{{"basedOnVersionId", "Versão de origem não encontrada."}});
            }
            // A copy is a new document: it has not been saved since it was made.
            source->form_updated_at.reset();
            // Only the times are cleared; the form and flow revisions carry over with their texts.
            source->fill_rules_updated_at.reset();
            version.documents = std::move(*source);
        }
        repository.insert(version);
        if (draft.based_on_version_id) {
            repository.copy_step_field_states(*draft.based_on_version_id, version.id);
            publishing::copy_publication(connection, *draft.based_on_version_id, version.id);
        }
        // Read after the copies so that the audiences are in the answer, and before the commit so
        // that a failure here leaves the draft uncommitted.
        VersionRecord record = require_record(connection, draft.organization_id, version.id);
        transaction.commit();
        return record;
    });
}

}  // namespace modelling::versions
