/*
 * Adds the caller's identity and permissions to the catalogue queries and decides which versions a
 * person may start with. The list and the count both complete their filters through for_caller, so
 * they cover the same applications. For a single application, start_versions loads it and its
 * reaching versions within one read, and offered_versions then narrows or reorders them.
 */
#include "modelling/catalogue/service.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "auth/checks.h"
#include "http/errors.h"

namespace modelling::catalogue {
namespace {

CatalogueFilters for_caller(db::Connection& connection, const CatalogueListing& listing) {
    // Works on a copy: organisation, q and category stay as given, while the person and the
    // requestable ids are overwritten from the principal.
    CatalogueFilters filters = listing.filters;
    filters.person_id = listing.principal.user.id;
    filters.requestable =
        auth::applications_holding(connection, listing.principal, {auth::Operation::request});
    return filters;
}

}  // namespace

std::vector<CatalogueEntry> list_catalogue(db::Connection& connection,
                                           const CatalogueListing& listing,
                                           const http::PageWindow& window) {
    return CatalogueRepository(connection).list(for_caller(connection, listing), window);
}

std::int64_t count_catalogue(db::Connection& connection, const CatalogueListing& listing) {
    return CatalogueRepository(connection).count(for_caller(connection, listing));
}

std::vector<StartableVersion> offered_versions(applications::VersionSelection selection,
                                               std::vector<StartableVersion> reaching) {
    // Keeping the first element relies on the order of reaching_versions. From 2 (default), 3, 1
    // it leaves 2; if the default does not reach the person, 3, 1 leaves 3. An empty list stays
    // empty.
    if (selection != applications::VersionSelection::explicit_choice) {
        reaching.resize(std::min<std::size_t>(reaching.size(), 1));
    } else {
        // The default version was put first by the query, so 2 (default), 3, 1 has to be sorted
        // again to give 3, 2, 1.
        std::ranges::sort(reaching, [](const StartableVersion& a, const StartableVersion& b) {
            return a.number > b.number;
        });
    }
    return reaching;
}

StartChoice CatalogueService::start_versions(std::string_view organization_id,
                                             std::string_view application_id,
                                             std::string_view person_id) const {
    return m_database->read([&](db::Connection& connection) {
        const std::optional<applications::ApplicationRow> application =
            applications::ApplicationRepository(connection).find(organization_id, application_id);
        // reaching_versions filters on the status of the versions and not on that of the
        // application, so an unpublished application has to be stopped here.
        if (!application || application->status != applications::ApplicationStatus::published) {
            throw http::not_found();
        }
        std::vector<StartableVersion> versions = offered_versions(
            application->version_selection,
            CatalogueRepository(connection).reaching_versions(application_id, person_id));
        if (versions.empty()) {
            throw http::not_found();
        }
        return StartChoice{application->version_selection, std::move(versions)};
    });
}

}  // namespace modelling::catalogue
