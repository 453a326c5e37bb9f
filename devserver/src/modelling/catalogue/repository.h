#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"
#include "modelling/applications/repository.h"

// SQL for the catalogue: the published applications a person may request, each with the
// published versions that person's audiences reach.
namespace modelling::catalogue {

// The published applications of the organisation among `requestable` that have a published
// version reaching the person, matching every filter given.
struct CatalogueFilters {
    std::string organization_id;
    std::string person_id;
    std::vector<std::string> requestable;  // application ids
    std::optional<std::string> q;          // inside the name or the code, ignoring case
    std::optional<std::string> category_id;
};

struct CatalogueEntry {
    std::string id;
    std::string code;
    std::string name;
    std::string description;
    std::optional<std::string> category_id;
    std::string category_name;  // empty without a category
    applications::VersionSelection version_selection =
        applications::VersionSelection::default_version;
};

struct StartableVersion {
    std::string id;
    std::int64_t number = 0;
    bool is_default = false;
};

class CatalogueRepository {
  public:
    explicit CatalogueRepository(db::Connection& connection) : m_connection(&connection) {}

    // By name (ignoring case), then id.
    std::vector<CatalogueEntry> list(const CatalogueFilters& filters,
                                     const http::PageWindow& window);
    std::int64_t count(const CatalogueFilters& filters);
    // The application's published versions whose audiences reach the person: the default one
    // first, then the newest.
    std::vector<StartableVersion> reaching_versions(std::string_view application_id,
                                                    std::string_view person_id);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::catalogue
