/*
 * Reads, checks, stores and copies the audiences of a version on top of PublishingRepository. A
 * submitted value is first parsed into audiences and then looked up in the organisation; storing
 * is a separate call that does no checking of its own, so callers check before they store.
 */
#include "modelling/publishing/audiences.h"

#include <string>

#include "http/errors.h"
#include "modelling/publishing/json.h"
#include "modelling/publishing/repository.h"

namespace modelling::publishing {

using nlohmann::json;

json audiences_json(db::Connection& connection, std::string_view version_id) {
    return audiences_json(PublishingRepository(connection).audiences(version_id));
}

// The parser reports a problem as a value, which is turned here into a validation error on
// `audiences`.
std::vector<logic::catalog::Audience> audiences_of(const json& value) {
    logic::catalog::AudienceReading reading = logic::catalog::read_audiences(value);
    if (reading.error) {
        throw http::invalid_fields(json{{"audiences", *reading.error}});
    }
    return std::move(reading.audiences);
}

void require_subjects_in_organization(db::Connection& connection, std::string_view organization_id,
                                      const std::vector<logic::catalog::Audience>& audiences) {
    PublishingRepository repository(connection);
    for (const logic::catalog::Audience& audience : audiences) {
        // Tests whether a name was found, not whether it is empty: `all` yields an empty name and
        // passes. The first unknown subject ends the loop, so one id is reported at a time.
        if (!repository.subject_name(organization_id, audience)) {
            throw http::invalid_fields(
                json{{"audiences", "Público não encontrado na organização: " + audience.id + "."}});
        }
    }
}

std::vector<logic::catalog::Audience> checked_audiences(db::Connection& connection,
                                                        std::string_view organization_id,
                                                        const json& value) {
    // Parsing comes first, so a malformed list is refused before any query runs.
    std::vector<logic::catalog::Audience> audiences = audiences_of(value);
    require_subjects_in_organization(connection, organization_id, audiences);
    return audiences;
}

void store_audiences(db::Connection& connection, std::string_view version_id,
                     const std::vector<logic::catalog::Audience>& audiences) {
    PublishingRepository(connection).replace_audiences(version_id, audiences);
}

void copy_publication(db::Connection& connection, std::string_view from_version_id,
                      std::string_view to_version_id) {
    PublishingRepository(connection).copy_publication(from_version_id, to_version_id);
}

}  // namespace modelling::publishing
