#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/paging.h"
#include "modelling/applications/json.h"
#include "modelling/catalogue/routes.h"
#include "modelling/publishing/audiences.h"

// The catalogue: the published applications a person may request, each with the published
// versions that person's audiences reach.
namespace modelling::catalogue {
namespace {

using nlohmann::json;

// ?1 organisation, ?2 the person, ?3 requestable ids (a JSON list), ?4 q, ?5 category.
std::string catalogue_where() {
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

struct CatalogFilters {
    const auth::Principal& principal;
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<std::string> category_id;
};

CatalogFilters catalog_filters(const http::Call& call) {
    return CatalogFilters{call.who(), auth::require_organization_of(call).id,
                          http::search_text(call.request),
                          http::text_filter(call.request, "categoryId")};
}

json list_catalog(db::Connection& connection, const CatalogFilters& filters,
                  const http::PageWindow& window) {
    const std::string ids =
        auth::applications_holding(connection, filters.principal, {auth::Operation::request});
    db::Statement query = connection.prepare(
        "SELECT a.id, COALESCE(a.code, ''), a.name, a.description, a.category_id, c.name,"
        " a.version_selection" +
        catalogue_where() + " ORDER BY a.name COLLATE NOCASE, a.id LIMIT ?6 OFFSET ?7");
    query.bind(filters.organization_id, filters.principal.user.id, ids, filters.q,
               filters.category_id, window.limit, window.offset);
    json list = json::array();
    while (query.step()) {
        list.push_back(json{
            {"id", query.text(0)},
            {"code", query.text(1)},
            {"name", query.text(2)},
            {"description", query.text(3)},
            {"categoryId", query.is_null(4) ? json(nullptr) : json(query.text(4))},
            {"category", query.is_null(4) ? json(nullptr)
                                          : json{{"id", query.text(4)}, {"name", query.text(5)}}},
            {"versionSelection", query.text(6)}});
    }
    return list;
}

std::int64_t count_catalog(db::Connection& connection, const CatalogFilters& filters) {
    const std::string ids =
        auth::applications_holding(connection, filters.principal, {auth::Operation::request});
    db::Statement query = connection.prepare("SELECT COUNT(*)" + catalogue_where());
    query.bind(filters.organization_id, filters.principal.user.id, ids, filters.q,
               filters.category_id);
    query.step();
    return query.integer(0);
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(router, *database, "/api/catalog",
                    http::PagedList<CatalogFilters>{auth::require_organization_of, catalog_filters,
                                                    list_catalog, count_catalog});

    // { selection, versions: [ { id, number, isDefault } ] }: with "explicit", every published
    // version that reaches the person, newest first; with "default", the default version when it
    // reaches them, else the newest one that does.
    router.add(
        Method::get, "/api/catalog/:appId/versions", Access::signed_in,
        [database](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& application_id = call.params.at("appId");
            return http::data_reply(database->read([&](db::Connection& connection) {
                db::Statement application = connection.prepare(
                    "SELECT status, version_selection FROM applications WHERE id = ?1"
                    " AND organization_id = ?2");
                application.bind(application_id, organization.id);
                if (!application.step()) {
                    throw http::not_found();
                }
                const std::string status = application.text(0);
                const std::string selection = application.text(1);
                auth::require_operation(connection, principal, auth::Operation::request,
                                        application_id);
                if (status != "published") {
                    throw http::not_found();
                }
                db::Statement query = connection.prepare(
                    "SELECT v.id, v.number, v.is_default FROM app_versions v"
                    " WHERE v.application_id = ?1 AND v.status = 'published' AND " +
                    std::string{publishing::k_audience_reaches} +
                    " ORDER BY v.is_default DESC, v.number DESC");
                query.bind(application_id, principal.user.id);
                json versions = json::array();
                while (query.step()) {
                    versions.push_back(json{{"id", query.text(0)},
                                            {"number", query.integer(1)},
                                            {"isDefault", query.integer(2) != 0}});
                }
                if (versions.empty()) {
                    throw http::not_found();
                }
                if (selection != "explicit") {
                    versions.erase(versions.begin() + 1, versions.end());
                } else {
                    std::sort(versions.begin(), versions.end(), [](const json& a, const json& b) {
                        return a["number"].get<std::int64_t>() > b["number"].get<std::int64_t>();
                    });
                }
                return json{{"selection", selection}, {"versions", std::move(versions)}};
            }));
        });
}

}  // namespace modelling::catalogue
