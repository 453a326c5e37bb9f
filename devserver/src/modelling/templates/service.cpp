/*
 * Applies the permission and copying rules of templates on top of TemplateRepository. Each write
 * opens a transaction, looks up what it depends on, checks "model", changes the row, reads it back
 * and commits last, so an exception on the way skips the commit. The read-back uses the same
 * connection, which sees its own uncommitted change, and supplies computed values such as
 * has_payload.
 */
#include "modelling/templates/service.h"

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "modelling/templates/drawing.h"

namespace modelling::templates {
namespace {

// Turns a missing row into a 404. The writes use it twice: before a change to prove the template
// exists, and afterwards to fetch the answer.
TemplateRow require_template(TemplateRepository& templates, std::string_view organization_id,
                             std::string_view id) {
    std::optional<TemplateRow> row = templates.find(organization_id, id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

}  // namespace

std::vector<TemplateRow> list_templates(db::Connection& connection, const TemplateListing& listing,
                                        const http::PageWindow& window) {
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return TemplateRepository(connection).list(listing.filters, window.limit, window.offset);
}

// Repeats the check of list_templates because it is called separately, and a total would also tell
// something about the templates.
std::int64_t count_templates(db::Connection& connection, const TemplateListing& listing) {
    auth::require_anywhere(connection, *listing.principal, auth::Operation::model);
    return TemplateRepository(connection).count(listing.filters);
}

TemplateRow TemplateService::create(const auth::Principal& principal,
                                    std::string_view organization_id,
                                    const TemplateInput& input) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        TemplateRepository templates(connection);
        std::optional<std::string> version_id;
        std::optional<std::string> payload = input.payload_json;
        if (input.application_id) {
            // Comes before the permission check, so an application outside the organisation is a
            // field error on applicationId and not a refusal. It also makes source_version, which
            // knows no organisation, fit to call.
            if (!templates.application_exists(organization_id, *input.application_id)) {
                throw http::invalid_fields(
                    nlohmann::json{{"applicationId", "Aplicativo não encontrado."}});
            }
            auth::require_operation(connection, principal, auth::Operation::model,
                                    *input.application_id);
            // Recorded even when the caller sends a drawing of their own. It is nullopt when the
            // application has no versions; the template is then saved without one, and without a
            // payload unless one was sent.
            version_id = templates.source_version(*input.application_id);
            // A sent drawing wins over the version's. Otherwise the version's is copied as text
            // now, so the template does not follow later changes to that version.
            if (!payload && version_id) {
                payload = drawing_payload(version_drawing(connection, *version_id)).dump();
            }
        } else {
            auth::require_operation(connection, principal, auth::Operation::model);
        }
        const std::string id = auth::new_id("tpl");
        // The record is filled by position, so a reordered field in TemplateRecord must be
        // reordered here too. A template is active unless the body says false.
        templates.insert(TemplateRecord{id, std::string{organization_id}, input.name,
                                        input.description, input.kind, input.active.value_or(true),
                                        input.application_id, version_id, payload,
                                        db::time_text(m_clock())});
        TemplateRow created = require_template(templates, organization_id, id);
        transaction.commit();
        return created;
    });
}

TemplateRow TemplateService::update(const auth::Principal& principal,
                                    std::string_view organization_id, std::string_view id,
                                    const TemplateInput& input) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        TemplateRepository templates(connection);
        // Looked up before the permission check, so an unknown id gives 404 even to a caller
        // without "model". The row also supplies the active flag when the body has none: an
        // inactive template edited without "active" stays inactive.
        const TemplateRow current = require_template(templates, organization_id, id);
        // No application is passed, unlike in create, so "model" on the source application alone
        // is not what is asked for here.
        auth::require_operation(connection, principal, auth::Operation::model);
        templates.update(organization_id, id,
                         TemplateChange{input.name, input.description, input.kind,
                                        input.active.value_or(current.active), input.payload_json,
                                        db::time_text(m_clock())});
        TemplateRow updated = require_template(templates, organization_id, id);
        transaction.commit();
        return updated;
    });
}

TemplateRow TemplateService::deactivate(const auth::Principal& principal,
                                        std::string_view organization_id,
                                        std::string_view id) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        TemplateRepository templates(connection);
        // The row itself is not needed; the call is there so that an unknown id ends in 404 before
        // the permission check.
        require_template(templates, organization_id, id);
        auth::require_operation(connection, principal, auth::Operation::model);
        templates.deactivate(organization_id, id, db::time_text(m_clock()));
        TemplateRow deactivated = require_template(templates, organization_id, id);
        transaction.commit();
        return deactivated;
    });
}

}  // namespace modelling::templates
