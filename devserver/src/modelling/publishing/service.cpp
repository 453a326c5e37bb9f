/*
 * Carries out the changes to a version's publication. A method runs inside one database read or
 * write callback, loads the version by organisation and id, checks its status and what else the
 * change depends on, and only then writes. Methods that make several writes wrap them in a
 * Transaction and read the resulting record before the commit. Publishing and withdrawing also
 * settle the application's default version, after the status has changed.
 */
#include "modelling/publishing/service.h"

#include "http/errors.h"
#include "logic/flow_validation.h"
#include "modelling/publishing/audiences.h"
#include "modelling/publishing/repository.h"
#include "modelling/versions/access.h"

namespace modelling::publishing {
namespace {

using nlohmann::json;
using versions::VersionRepository;
using versions::VersionRow;
using versions::VersionStatus;

// Meant to be called inside the read or write callback that acts on the row, so the status checked
// is the one on that connection and not one read earlier by a route.
VersionRow require_row(db::Connection& connection, std::string_view organization_id,
                       std::string_view version_id) {
    std::optional<VersionRow> row = VersionRepository(connection).find(organization_id, version_id);
    if (!row) {
        throw http::not_found();
    }
    return std::move(*row);
}

// What publication refuses, in the order the page expects the errors.
void require_publishable(db::Connection& connection, const VersionRow& version,
                         const Publication& publication) {
    // Audiences are checked before the status: an already published version sent with a foreign
    // audience is refused for the audience, not with version_not_publishable. Without a list there
    // is nothing to check.
    if (publication.audiences) {
        require_subjects_in_organization(connection, publication.organization_id,
                                         *publication.audiences);
    }
    if (version.status != VersionStatus::draft && version.status != VersionStatus::unpublished) {
        throw http::ApiError(409, "version_not_publishable",
                             "Só é possível publicar versões em rascunho ou com a publicação "
                             "retirada.");
    }
    // The gate judges the documents as stored now, the flow together with the form it refers to.
    const versions::VersionDocuments documents = versions::load_documents(connection, version.id);
    const logic::FlowValidation validation = logic::validate_flow(documents.flow, documents.form);
    // Only blocking findings stop the publication. Warnings alone let it pass, and are sent just
    // as companions of a refusal.
    if (!validation.blocking.empty()) {
        const json findings = logic::validation_json(validation);
        throw http::ApiError(409, "publish_blocked",
                             "A versão tem pendências que impedem a publicação.")
            .with("blocking", findings["blocking"])
            .with("warnings", findings["warnings"]);
    }
}

// The answer for a draft without a stored configuration. It is built on the first call and shared
// afterwards; reading it stores nothing.
const json& k_no_public_access() {
    static const json config{{"enabled", false},
                             {"identification", json::array()},
                             {"sharedFieldIds", json::array()},
                             {"sharedDocuments", false},
                             {"allowAttachments", false}};
    return config;
}

}  // namespace

// The record is read again after the update, so the reply shows what was stored. A single change
// is made, hence no Transaction as in publish.
versions::VersionRecord PublishingService::change_description(
    std::string_view organization_id, std::string_view version_id,
    const std::string& description) const {
    return m_database->write([&](db::Connection& connection) {
        versions::require_draft(require_row(connection, organization_id, version_id));
        VersionRepository(connection).set_change_description(version_id, description);
        return versions::require_record(connection, organization_id, version_id);
    });
}

void PublishingService::check_publication(const Publication& publication) const {
    m_database->read([&](db::Connection& connection) {
        const VersionRow version =
            require_row(connection, publication.organization_id, publication.version_id);
        // For a published version the whole gate is skipped, audiences included. If such a call
        // does reach publish, it is refused there with 409.
        if (version.status != VersionStatus::published) {
            require_publishable(connection, version, publication);
        }
    });
}

versions::VersionRecord PublishingService::publish(const Publication& publication) const {
    return m_database->write([&](db::Connection& connection) {
        const VersionRow version =
            require_row(connection, publication.organization_id, publication.version_id);
        require_publishable(connection, version, publication);
        // One time text serves both the version and the application, so the two marks of a
        // publication agree.
        const std::string now = db::time_text(m_clock());
        // Opened after the checks, so a refusal never starts it. The audiences, the status, the
        // default and the application's mark are committed together or not at all.
        db::Transaction transaction(connection);
        PublishingRepository repository(connection);
        // No list keeps the stored audiences, while an empty list is still a list and replaces
        // them.
        if (publication.audiences) {
            repository.replace_audiences(version.id, *publication.audiences);
        }
        // Must come before the default is settled, because the default is chosen among the
        // published versions and this one has to count as one of them.
        VersionRepository(connection).set_published(version.id, now, publication.published_by);
        // With make_default the version's id is passed as the wanted default; otherwise nullopt
        // states no preference.
        versions::settle_default_version(
            connection, version.application_id,
            publication.make_default ? std::optional{version.id} : std::nullopt);
        repository.mark_application_published(version.application_id, now);
        // Read inside the transaction, after the last write, so it holds the new status and
        // default. If it throws, the commit is not reached.
        versions::VersionRecord published =
            versions::require_record(connection, publication.organization_id, version.id);
        transaction.commit();
        return published;
    });
}

versions::VersionRecord PublishingService::unpublish(std::string_view organization_id,
                                                     std::string_view version_id) const {
    return m_database->write([&](db::Connection& connection) {
        const VersionRow version = require_row(connection, organization_id, version_id);
        if (version.status != VersionStatus::published) {
            throw http::ApiError(409, "version_not_published", "Esta versão não está publicada.");
        }
        db::Transaction transaction(connection);
        // The status changes first, so that the version being withdrawn is no longer a candidate
        // when the default is settled on the next line.
        VersionRepository(connection).set_unpublished(version.id);
        versions::settle_default_version(connection, version.application_id, std::nullopt);
        versions::VersionRecord withdrawn =
            versions::require_record(connection, organization_id, version.id);
        transaction.commit();
        return withdrawn;
    });
}

// Has no status check, unlike the public form, so a version in whatever status can change who may
// start requests. The subjects are checked before the transaction opens, and a foreign one leaves
// the old list in place.
versions::VersionRecord PublishingService::replace_audiences(
    std::string_view organization_id, std::string_view version_id,
    const std::vector<logic::catalog::Audience>& audiences) const {
    return m_database->write([&](db::Connection& connection) {
        const VersionRow version = require_row(connection, organization_id, version_id);
        require_subjects_in_organization(connection, organization_id, audiences);
        db::Transaction transaction(connection);
        PublishingRepository(connection).replace_audiences(version.id, audiences);
        versions::VersionRecord record =
            versions::require_record(connection, organization_id, version.id);
        transaction.commit();
        return record;
    });
}

json PublishingService::public_access(std::string_view organization_id,
                                      std::string_view version_id) const {
    return m_database->read([&](db::Connection& connection) {
        versions::require_draft(require_row(connection, organization_id, version_id));
        // value_or copies the shared default, so the caller gets its own value.
        return PublishingRepository(connection)
            .public_access(version_id)
            .value_or(k_no_public_access());
    });
}

// Judges the configuration against the stored form and flow at the moment of writing, and stores
// it only if no error is found. The caller gets back the configuration it passed in, not a fresh
// read.
json PublishingService::save_public_access(std::string_view organization_id,
                                           std::string_view version_id, const json& config) const {
    return m_database->write([&](db::Connection& connection) {
        versions::require_draft(require_row(connection, organization_id, version_id));
        const versions::VersionDocuments documents =
            versions::load_documents(connection, version_id);
        // There may be no start event yet. The states are then an empty object, and
        // start.has_value() is passed along so that a missing start can be told from a start step
        // without field states.
        const std::optional<std::string> start = logic::catalog::first_start_event(documents.flow);
        const json start_states =
            start ? versions::step_field_states(connection, version_id, *start) : json::object();
        const json errors = logic::catalog::public_access_errors(config, documents.form,
                                                                 start.has_value(), start_states);
        if (!errors.empty()) {
            throw http::invalid_fields(errors);
        }
        PublishingRepository(connection)
            .save_public_access(version_id, config, db::time_text(m_clock()));
        return config;
    });
}

}  // namespace modelling::publishing
