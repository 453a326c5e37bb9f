#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "auth/identity.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/catalogue/repository.h"

namespace modelling::catalogue {

// The catalogue's filters and the caller. The person and what they may request come from the
// caller; their members in `filters` are ignored.
struct CatalogueListing {
    const auth::Principal& principal;
    CatalogueFilters filters;
};

// What the caller may request; 403 when they may request nothing anywhere.
std::vector<CatalogueEntry> list_catalogue(db::Connection& connection,
                                           const CatalogueListing& listing,
                                           const http::PageWindow& window);
std::int64_t count_catalogue(db::Connection& connection, const CatalogueListing& listing);

// The versions offered to a person starting a request.
struct StartChoice {
    applications::VersionSelection selection = applications::VersionSelection::default_version;
    std::vector<StartableVersion> versions;
};

class CatalogueService {
  public:
    explicit CatalogueService(db::Database& database) : m_database(&database) {}

    // With "explicit", every published version that reaches the person, newest first; with
    // "default", the default version when it reaches them, else the newest one that does. 404
    // when the application is not published or none reaches them.
    StartChoice start_versions(std::string_view organization_id, std::string_view application_id,
                               std::string_view person_id) const;

  private:
    db::Database* m_database;
};

// The rule of start_versions over the reaching versions, default first then newest.
std::vector<StartableVersion> offered_versions(applications::VersionSelection selection,
                                               std::vector<StartableVersion> reaching);

}  // namespace modelling::catalogue
