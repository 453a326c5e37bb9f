/*
 * Holds the SQL that reads, counts, inserts and updates categories. Full rows are selected through
 * one column list and turned into CategoryRow by read_row, while the paged list and its count
 * share one WHERE text so that they agree. Its queries take the organisation as a parameter, so a
 * category id alone does not find or change a row. Opening transactions and checking that a row
 * exists are left to the caller.
 */
#include "modelling/categories/repository.h"

namespace modelling::categories {
namespace {

// read_row fetches these columns by name, so the two have to change together. The trailing space
// matters, as the WHERE text is appended directly.
constexpr std::string_view k_columns =
    "SELECT id, organization_id, name, active, created_at, updated_at FROM categories ";

// ?1 organisation, ?2 text, ?3 active.
constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
    " AND (?3 IS NULL OR active = ?3) ";

// Reads the row the statement stands on, so step must have returned true before. The values follow
// the field order of CategoryRow, where two swapped texts would still compile.
CategoryRow read_row(const db::Statement& row) {
    return CategoryRow{row.text("id"),     row.text("organization_id"), row.text("name"),
                       row.flag("active"), row.text("created_at"),      row.text("updated_at")};
}

}  // namespace

std::optional<CategoryRow> CategoryRepository::find(std::string_view organization_id,
                                                    std::string_view category_id) {
    db::Statement query =
        m_connection->prepare(std::string{k_columns} + "WHERE id = ?1 AND organization_id = ?2");
    // Binds in placeholder order, the reverse of the parameter order: the category is ?1 and the
    // organisation ?2.
    query.bind(category_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_row(query);
}

std::vector<CategoryRow> CategoryRepository::list(const CategoryFilters& filters,
                                                  const http::PageWindow& window) {
    // ?4 and ?5 continue after the three placeholders of k_list_where. A window with limit 20 and
    // offset 40 gives rows 41 to 60, and the id keeps equal names in a fixed order across pages.
    db::Statement query =
        m_connection->prepare(std::string{k_columns} + std::string{k_list_where} +
                              "ORDER BY name COLLATE NOCASE, id LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, filters.q, filters.active, window.limit, window.offset);
    std::vector<CategoryRow> rows;
    while (query.step()) {
        rows.push_back(read_row(query));
    }
    return rows;
}

std::int64_t CategoryRepository::count(const CategoryFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM categories " +
                                                std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.active);
    // The aggregate gives one row even for no matches, so the total is then 0.
    query.step();
    return query.integer("total");
}

std::vector<CategoryOption> CategoryRepository::active_options(std::string_view organization_id,
                                                               const std::optional<std::string>& q,
                                                               std::int64_t limit) {
    // Has its own WHERE text because the state is fixed here and ?3 is the limit, whereas in
    // k_list_where ?3 is the state filter.
    db::Statement query = m_connection->prepare(
        "SELECT id, name FROM categories WHERE organization_id = ?1"
        " AND active = 1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0)"
        " ORDER BY name COLLATE NOCASE, id LIMIT ?3");
    query.bind(organization_id, q, limit);
    std::vector<CategoryOption> list;
    while (query.step()) {
        list.push_back(CategoryOption{query.text("id"), query.text("name")});
    }
    return list;
}

void CategoryRepository::insert(const CategoryRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO categories (id, organization_id, name, active, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(row.id, row.organization_id, row.name, row.active, row.created_at, row.updated_at)
        .run();
}

// An id that matches no row changes nothing and raises no SQL error, so callers load the row first
// in the same transaction.
void CategoryRepository::update(const CategoryRow& row) {
    m_connection
        ->prepare(
            "UPDATE categories SET name = ?3, active = ?4, updated_at = ?5"
            " WHERE id = ?1 AND organization_id = ?2")
        .bind(row.id, row.organization_id, row.name, row.active, row.updated_at)
        .run();
}

}  // namespace modelling::categories
