/*
 * Gathers the checks and document lookups that work on application versions shares across its
 * routes. A failed check throws, so control returning to the caller means the condition held at
 * that moment. The functions given a connection join whatever read or write the caller has open,
 * whereas require_version_access opens a read of its own.
 */
#include "modelling/versions/access.h"

#include "auth/checks.h"
#include "http/errors.h"
#include "modelling/versions/json.h"
#include "modelling/versions/service.h"

namespace modelling::versions {

using nlohmann::json;

json require_version(db::Connection& connection, std::string_view organization_id,
                     std::string_view version_id) {
    return version_json(require_record(connection, organization_id, version_id));
}

void require_application(db::Connection& connection, std::string_view organization_id,
                         std::string_view application_id) {
    if (!VersionRepository(connection).application_exists(organization_id, application_id)) {
        throw http::not_found();
    }
}

void require_model(db::Connection& connection, const auth::Principal& principal,
                   const std::string& application_id) {
    auth::require_operation(connection, principal, auth::Operation::model, application_id);
}

namespace {

http::ApiError not_draft() {
    return http::ApiError(409, "version_not_draft", "Só é possível alterar versões em rascunho.");
}

}  // namespace

void require_draft(const json& version) {
    // Works on the JSON made by version_json. A missing status reads as empty text and so counts
    // as not being a draft.
    if (version.value("status", "") != "draft") {
        throw not_draft();
    }
}

void require_draft(const VersionRow& version) {
    if (version.status != VersionStatus::draft) {
        throw not_draft();
    }
}

// Existence is settled before permission because the application to check comes from the version
// row. The returned row is a snapshot: a write started afterwards runs separately, so a rule such
// as require_draft has to be checked again inside it.
VersionRow require_version_access(db::Database& database, const auth::Principal& principal,
                                  std::string_view organization_id, std::string_view version_id,
                                  auth::Operation operation) {
    return database.read([&](db::Connection& connection) {
        std::optional<VersionRow> version =
            VersionRepository(connection).find(organization_id, version_id);
        if (!version) {
            throw http::not_found();
        }
        auth::require_operation(connection, principal, operation, version->application_id);
        return std::move(*version);
    });
}

json stored_object(const std::string& text) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object. So broken text, "[1]" and "null" all end as {}.
    json document = json::parse(text, nullptr, false);
    return document.is_object() ? document : json::object();
}

// Searches by version id alone, which is why the organisation must be checked beforehand. Both
// documents are moved out of the parsed result to avoid copying them.
VersionDocuments load_documents(db::Connection& connection, std::string_view version_id) {
    std::optional<ParsedDocuments> documents = VersionRepository(connection).documents(version_id);
    if (!documents) {
        throw http::not_found();
    }
    return VersionDocuments{std::move(documents->form), std::move(documents->flow)};
}

json step_field_states(db::Connection& connection, std::string_view version_id,
                       std::string_view step_id) {
    // A step without stored states gives {} and not null, so callers can look up fields without a
    // separate case.
    return VersionRepository(connection)
        .step_field_states(version_id, step_id)
        .value_or(json::object());
}

}  // namespace modelling::versions
