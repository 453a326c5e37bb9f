#include <optional>
#include <string>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "logic/catalog_rules.h"
#include "modelling/applications/json.h"
#include "modelling/categories/routes.h"

// Categories that organise the applications of an organisation. Inactive ones are kept but
// offered to nobody.
namespace modelling::categories {
namespace {

using nlohmann::json;

constexpr std::string_view k_columns =
    "SELECT id, name, active, created_at, updated_at FROM categories ";

json category_json(const db::Statement& row) {
    return json{{"id", row.text(0)},
                {"name", row.text(1)},
                {"active", row.integer(2) != 0},
                {"createdAt", row.text(3)},
                {"updatedAt", row.text(4)}};
}

json require_category(db::Connection& connection, std::string_view organization_id,
                      std::string_view category_id) {
    db::Statement query =
        connection.prepare(std::string{k_columns} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(category_id, organization_id);
    if (!query.step()) {
        throw http::not_found();
    }
    return category_json(query);
}

constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
    " AND (?3 IS NULL OR active = ?3) ";

struct CategoryFilters {
    const auth::Principal& principal;
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<bool> active;
};

CategoryFilters category_filters(const http::Call& call) {
    return CategoryFilters{call.who(), auth::require_organization_of(call).id,
                           http::search_text(call.request), http::active_filter(call.request)};
}

// The lists are the modellers' screens.
json list_categories(db::Connection& connection, const CategoryFilters& filters,
                     const http::PageWindow& window) {
    auth::require_anywhere(connection, filters.principal, auth::Operation::model);
    db::Statement query = connection.prepare(std::string{k_columns} + std::string{k_list_where} +
                                             "ORDER BY name COLLATE NOCASE, id LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, filters.q, filters.active, window.limit, window.offset);
    json list = json::array();
    while (query.step()) {
        list.push_back(category_json(query));
    }
    return list;
}

std::int64_t count_categories(db::Connection& connection, const CategoryFilters& filters) {
    auth::require_anywhere(connection, filters.principal, auth::Operation::model);
    db::Statement query =
        connection.prepare("SELECT COUNT(*) FROM categories " + std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.active);
    query.step();
    return query.integer(0);
}

std::string read_category_name(const json& body) {
    const auto found = body.find("name");
    std::string name;
    if (found != body.end() && !found->is_null()) {
        if (!found->is_string()) {
            throw http::invalid_fields(json{{"name", "Deve ser um texto."}});
        }
        name = std::string{http::trim(found->get<std::string>())};
    }
    if (const std::optional<std::string> error = http::name_error(name, 80)) {
        throw http::invalid_fields(json{{"name", *error}});
    }
    return name;
}

std::optional<bool> read_active(const json& body) {
    const auto found = body.find("active");
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_boolean()) {
        throw http::invalid_fields(json{{"active", "Use verdadeiro ou falso."}});
    }
    return found->get<bool>();
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, *database, "/api/categories",
        http::PagedList<CategoryFilters>{auth::require_organization_of, category_filters,
                                         list_categories, count_categories});

    // Active categories, for the application dialog and the catalogue filter.
    router.add(
        Method::get, "/api/categories/options", Access::signed_in, [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const std::optional<std::string> q = http::search_text(call.request);
            return http::data_reply(database->read([&](db::Connection& connection) {
                db::Statement query = connection.prepare(
                    "SELECT id, name FROM categories WHERE organization_id = ?1"
                    " AND active = 1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
                    " ORDER BY name COLLATE NOCASE, id LIMIT 50");
                query.bind(organization.id, q);
                json list = json::array();
                while (query.step()) {
                    list.push_back(json{{"id", query.text(0)}, {"name", query.text(1)}});
                }
                return list;
            }));
        });

    router.add(
        Method::post, "/api/categories", Access::signed_in,
        [database, clock, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return idempotency->run(call, [&] {
                return database->write([&](db::Connection& connection) {
                    auth::require_operation(connection, principal, auth::Operation::model);
                    const json body = http::parse_object(call.request.body);
                    const std::string name = read_category_name(body);
                    const std::string id = auth::new_id("cat");
                    const std::string now = db::time_text((*clock)());
                    connection
                        .prepare(
                            "INSERT INTO categories (id, organization_id, name, active,"
                            " created_at, updated_at) VALUES (?1, ?2, ?3, 1, ?4, ?4)")
                        .bind(id, organization.id, name, now)
                        .run();
                    return http::data_reply(require_category(connection, organization.id, id), 201);
                });
            });
        });

    // { name, active? }: active true reactivates, false inactivates.
    router.add(
        Method::put, "/api/categories/:id", Access::signed_in, [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& id = call.params.at("id");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json current = require_category(connection, organization.id, id);
                auth::require_operation(connection, principal, auth::Operation::model);
                const json body = http::parse_object(call.request.body);
                const std::string name = read_category_name(body);
                const bool active = read_active(body).value_or(current["active"].get<bool>());
                connection
                    .prepare(
                        "UPDATE categories SET name = ?2, active = ?3, updated_at = ?4"
                        " WHERE id = ?1")
                    .bind(id, name, active, db::time_text((*clock)()))
                    .run();
                return require_category(connection, organization.id, id);
            }));
        });

    // Inactivates; the applications keep the category.
    router.add(
        Method::del, "/api/categories/:id", Access::signed_in, [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& id = call.params.at("id");
            return http::data_reply(database->write([&](db::Connection& connection) {
                require_category(connection, organization.id, id);
                auth::require_operation(connection, principal, auth::Operation::model);
                connection
                    .prepare("UPDATE categories SET active = 0, updated_at = ?2 WHERE id = ?1")
                    .bind(id, db::time_text((*clock)()))
                    .run();
                return require_category(connection, organization.id, id);
            }));
        });
}

}  // namespace modelling::categories
