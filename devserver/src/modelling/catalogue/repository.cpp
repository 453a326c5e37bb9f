/*
 * Builds and runs the SQL that lists and counts published applications, and the SQL that finds
 * which versions of one application reach a person. The list and the count append the same FROM
 * and WHERE text, so a page and its total are filtered alike. Numbered placeholders tie that text
 * to the bind calls: the shared part takes ?1 to ?5 and the list adds ?6 and ?7 for the page
 * window.
 */
#include "modelling/catalogue/repository.h"

#include <nlohmann/json.hpp>

#include "modelling/publishing/audiences.h"

namespace modelling::catalogue {
namespace {

// ?1 organisation, ?2 the person, ?3 requestable ids (a JSON list), ?4 q, ?5 category.
std::string catalogue_where() {
    // The LEFT JOIN keeps applications without a category. A NULL ?4 or ?5 switches its filter
    // off. EXISTS, unlike a join to app_versions, keeps one row per application however many
    // versions match, so COUNT(*) counts applications.
    return " FROM applications a LEFT JOIN categories c ON c.id = a.category_id"
           " WHERE a.organization_id = ?1 AND a.status = 'published'"
           " AND a.id IN (SELECT value FROM json_each(?3))"
           " AND (?4 IS NULL OR instr(lower(a.name), lower(?4)) > 0"
           " OR instr(lower(COALESCE(a.code, '')), lower(?4)) > 0)"
           " AND (?5 IS NULL OR a.category_id = ?5)"
           " AND EXISTS (SELECT 1 FROM app_versions v WHERE v.application_id = a.id"
           " AND v.status = 'published' AND " +
           std::string{publishing::k_audience_reaches} + ")";
}

}  // namespace

std::vector<CatalogueEntry> CatalogueRepository::list(const CatalogueFilters& filters,
                                                      const http::PageWindow& window) {
    // The id breaks ties between equal names; without it rows could change places from one page to
    // the next.
    db::Statement query = m_connection->prepare(
        "SELECT a.id, COALESCE(a.code, '') AS code, a.name, a.description, a.category_id,"
        " c.name AS category_name, a.version_selection" +
        catalogue_where() + " ORDER BY a.name COLLATE NOCASE, a.id LIMIT ?6 OFFSET ?7");
    // The ids travel as one JSON text, so a single parameter carries a list of any length; an
    // empty list becomes "[]" and matches no application.
    query.bind(filters.organization_id, filters.person_id,
               nlohmann::json(filters.requestable).dump(), filters.q, filters.category_id,
               window.limit, window.offset);
    std::vector<CatalogueEntry> entries;
    while (query.step()) {
        // A stored selection for which parse_selection yields no value is listed as
        // default_version instead of failing the whole page.
        entries.push_back(CatalogueEntry{
            query.text("id"), query.text("code"), query.text("name"), query.text("description"),
            query.optional_text("category_id"), query.text("category_name"),
            applications::parse_selection(query.text("version_selection"))
                .value_or(applications::VersionSelection::default_version)});
    }
    return entries;
}

std::int64_t CatalogueRepository::count(const CatalogueFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total" + catalogue_where());
    query.bind(filters.organization_id, filters.person_id,
               nlohmann::json(filters.requestable).dump(), filters.q, filters.category_id);
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so the result of step
    // needs no check.
    query.step();
    return query.integer("total");
}

std::vector<StartableVersion> CatalogueRepository::reaching_versions(
    std::string_view application_id, std::string_view person_id) {
    // The person has to be ?2 here as in catalogue_where, since both embed the same audience
    // fragment, which also expects the alias v. offered_versions relies on this order: versions 1,
    // 2 (default) and 3 come back as 2, 3, 1.
    db::Statement query = m_connection->prepare(
        "SELECT v.id, v.number, v.is_default FROM app_versions v"
        " WHERE v.application_id = ?1 AND v.status = 'published' AND " +
        std::string{publishing::k_audience_reaches} + " ORDER BY v.is_default DESC, v.number DESC");
    query.bind(application_id, person_id);
    std::vector<StartableVersion> versions;
    while (query.step()) {
        versions.push_back(
            StartableVersion{query.text("id"), query.integer("number"), query.flag("is_default")});
    }
    return versions;
}

}  // namespace modelling::catalogue
