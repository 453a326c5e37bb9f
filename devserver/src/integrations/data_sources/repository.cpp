/*
 * Runs the SQL for data source definitions and for the tables behind the development resolvers.
 * Definitions keep their items and params as JSON text, written and read through the converters of
 * json.h, and one row reader serves both find and list. list and count share a WHERE clause and
 * its parameter numbers, so a page and its total follow the same filters. The resolver queries
 * hand rows one at a time to a visitor that can stop them, and each lookup by id repeats the
 * conditions of the matching listing, so it finds nothing the listing would leave out.
 */
#include "integrations/data_sources/repository.h"

#include "db/like.h"
#include "integrations/data_sources/json.h"

namespace integrations::data_sources {
namespace {

using nlohmann::json;

// source_of reads columns by name, so each one it asks for has to be listed here. The trailing
// space lets callers append their WHERE directly.
constexpr std::string_view k_columns =
    "SELECT id, organization_id, name, type, items_json, resolver, params_json, active,"
    " created_at, updated_at FROM data_sources ";

// ?2 is a LIKE pattern (db::like_anywhere), ?3 the type name, ?4 the active flag.
constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\')"
    " AND (?3 IS NULL OR type = ?3) AND (?4 IS NULL OR active = ?4) ";

// With exceptions turned off, text that is not JSON gives a discarded value. The list readers
// treat it as empty, so one bad row does not make a whole listing fail.
json stored(const std::string& text) {
    return json::parse(text, nullptr, false);
}

// The statement must be standing on a row, so step has to have answered true first. An unknown
// type name reads as fixed, and a NULL resolver as empty text.
DataSourceRow source_of(const db::Statement& row) {
    return DataSourceRow{row.text("id"),
                         row.text("organization_id"),
                         row.text("name"),
                         parse_type(row.text("type")).value_or(SourceType::fixed),
                         items_from_json(stored(row.text("items_json"))),
                         row.optional_text("resolver").value_or(""),
                         params_from_json(stored(row.text("params_json"))),
                         row.flag("active"),
                         row.text("created_at"),
                         row.text("updated_at")};
}

// No filter stays nullopt, for the "?3 IS NULL" branch of k_list_where.
std::optional<std::string> type_filter(const ListFilters& filters) {
    return filters.type ? std::optional<std::string>{type_name(*filters.type)} : std::nullopt;
}

// A fixed source is stored without a resolver even when the row carries one, so updating a source
// from dynamic to fixed drops the old name.
std::optional<std::string> resolver_column(const DataSourceRow& row) {
    return row.type == SourceType::dynamic ? std::optional{row.resolver} : std::nullopt;
}

}  // namespace

// These names are stored in the type column. Changing one here would leave existing rows with a
// name parse_type does not know, and source_of would read them as fixed. A new SourceType needs
// its own branch, or it would be written as "fixed".
std::string_view type_name(SourceType type) {
    return type == SourceType::dynamic ? "dynamic" : "fixed";
}

// The match is exact, so "Fixed" gives nullopt.
std::optional<SourceType> parse_type(std::string_view name) {
    if (name == "fixed") {
        return SourceType::fixed;
    }
    if (name == "dynamic") {
        return SourceType::dynamic;
    }
    return std::nullopt;
}

std::optional<DataSourceRow> DataSourceRepository::find(std::string_view organization_id,
                                                        std::string_view id) {
    db::Statement query =
        m_connection->prepare(std::string{k_columns} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return source_of(query);
}

std::vector<DataSourceRow> DataSourceRepository::list(const ListFilters& filters,
                                                      std::int64_t limit, std::int64_t offset) {
    // The limit and offset take ?5 and ?6 because k_list_where uses the first four. Names can be
    // equal, so the id settles the order; without it a row could appear on two pages or on none.
    db::Statement query = m_connection->prepare(std::string{k_columns} + std::string{k_list_where} +
                                                "ORDER BY lower(name), id LIMIT ?5 OFFSET ?6");
    query.bind(filters.organization_id, db::like_anywhere(filters.q), type_filter(filters),
               filters.active, limit, offset);
    std::vector<DataSourceRow> rows;
    while (query.step()) {
        rows.push_back(source_of(query));
    }
    return rows;
}

std::int64_t DataSourceRepository::count(const ListFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM data_sources " +
                                                std::string{k_list_where});
    query.bind(filters.organization_id, db::like_anywhere(filters.q), type_filter(filters),
               filters.active);
    // COUNT without GROUP BY gives exactly one row, holding 0 when nothing matches, so the answer
    // of step needs no test.
    query.step();
    return query.integer("total");
}

// Both lists are serialised while the arguments are built, so if dump throws, as it does on text
// that is not valid UTF-8, no row is written.
void DataSourceRepository::insert(const DataSourceRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO data_sources (id, organization_id, name, type, items_json, resolver,"
            " params_json, active, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(row.id, row.organization_id, row.name, type_name(row.type),
              items_json(row.items).dump(), resolver_column(row), params_json(row.params).dump(),
              row.active, row.created_at, row.updated_at)
        .run();
}

// The numbering differs from insert: the WHERE clause takes ?1 and ?2, and created_at is not
// bound, which makes updated_at ?9 instead of ?10.
bool DataSourceRepository::update(const DataSourceRow& row) {
    m_connection
        ->prepare(
            "UPDATE data_sources SET name = ?3, type = ?4, items_json = ?5, resolver = ?6,"
            " params_json = ?7, active = ?8, updated_at = ?9"
            " WHERE id = ?1 AND organization_id = ?2")
        .bind(row.id, row.organization_id, row.name, type_name(row.type),
              items_json(row.items).dump(), resolver_column(row), params_json(row.params).dump(),
              row.active, row.updated_at)
        .run();
    // The count belongs to the connection, so it has to be read before another write runs on it.
    return m_connection->changes() == 1;
}

void ResolverRepository::each_member(std::string_view organization_id,
                                     const Visitor<MemberRow>& visit) {
    db::Statement query = m_connection->prepare(
        "SELECT u.id AS id, u.name AS name, u.email AS email FROM users u JOIN memberships m ON "
        "m.user_id = u.id"
        " WHERE m.organization_id = ?1 AND u.status = 'active' ORDER BY lower(u.name), u.id");
    query.bind(organization_id);
    // step is tested first, so visit is called only with a row at hand, and its false ends the
    // loop before the next step. The row passed is a temporary: a visitor has to copy what it
    // wants to keep.
    while (query.step() &&
           visit(MemberRow{query.text("id"), query.text("name"), query.text("email")})) {
    }
}

// Repeats the join and status test of each_member, so someone who is no longer active, or has no
// membership here, reads as missing even if their id was chosen earlier.
std::optional<MemberRow> ResolverRepository::member(std::string_view organization_id,
                                                    std::string_view user_id) {
    db::Statement query = m_connection->prepare(
        "SELECT u.id AS id, u.name AS name, u.email AS email FROM users u JOIN memberships m ON "
        "m.user_id = u.id"
        " WHERE m.organization_id = ?1 AND u.id = ?2 AND u.status = 'active'");
    query.bind(organization_id, user_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return MemberRow{query.text("id"), query.text("name"), query.text("email")};
}

void ResolverRepository::each_team(std::string_view organization_id,
                                   const Visitor<TeamRow>& visit) {
    db::Statement query = m_connection->prepare(
        "SELECT id, name, description FROM teams WHERE organization_id = ?1 AND active = 1"
        " ORDER BY lower(name), id");
    query.bind(organization_id);
    while (query.step() &&
           visit(TeamRow{query.text("id"), query.text("name"), query.text("description")})) {
    }
}

// As with members, a team that has been made inactive is no longer found by its id.
std::optional<TeamRow> ResolverRepository::team(std::string_view organization_id,
                                                std::string_view team_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, name, description FROM teams"
        " WHERE organization_id = ?1 AND id = ?2 AND active = 1");
    query.bind(organization_id, team_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return TeamRow{query.text("id"), query.text("name"), query.text("description")};
}

namespace {

SupplierRow supplier_of(const db::Statement& row) {
    return SupplierRow{row.text("id"),     row.text("name"),  row.text("category"),
                       row.text("tax_id"), row.text("email"), row.text("city")};
}

constexpr std::string_view k_supplier_columns =
    "SELECT id, name, category, tax_id, email, city FROM demo_suppliers ";

}  // namespace

// Only the given category is put in lower case, so the column has to hold lower case already:
// "Papel" finds rows stored as "papel". There is no organisation condition, so all organisations
// see the same suppliers.
void ResolverRepository::each_supplier(const std::optional<std::string>& category,
                                       const Visitor<SupplierRow>& visit) {
    db::Statement query = m_connection->prepare(
        std::string{k_supplier_columns} +
        "WHERE (?1 IS NULL OR category = lower(?1)) ORDER BY lower(name), id");
    query.bind(category);
    while (query.step() && visit(supplier_of(query))) {
    }
}

// The category narrows the lookup too: a supplier that exists under another category reads as
// missing.
std::optional<SupplierRow> ResolverRepository::supplier(
    std::string_view supplier_id, const std::optional<std::string>& category) {
    db::Statement query = m_connection->prepare(
        std::string{k_supplier_columns} + "WHERE id = ?1 AND (?2 IS NULL OR category = lower(?2))");
    query.bind(supplier_id, category);
    if (!query.step()) {
        return std::nullopt;
    }
    return supplier_of(query);
}

}  // namespace integrations::data_sources
