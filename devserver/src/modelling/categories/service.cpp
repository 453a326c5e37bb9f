/*
 * Reads and changes categories through CategoryRepository. The free functions work on a connection
 * the caller already holds, while the CategoryService methods open their own read or write on the
 * database. Each change runs in a transaction committed just before the row is returned, and
 * changes to an existing category load it first, so a missing one ends in a 404 before anything is
 * written. Permissions are not checked here; callers do that beforehand.
 */
#include "modelling/categories/service.h"

#include "auth/crypto.h"
#include "http/errors.h"

namespace modelling::categories {
namespace {

CategoryRow require_row(CategoryRepository& repository, std::string_view organization_id,
                        std::string_view category_id) {
    std::optional<CategoryRow> row = repository.find(organization_id, category_id);
    if (!row) {
        throw http::not_found();
    }
    // Moves the row out of the optional, since returning *row would copy its texts.
    return std::move(*row);
}

}  // namespace

void require_category(db::Connection& connection, std::string_view organization_id,
                      std::string_view category_id) {
    CategoryRepository repository(connection);
    // The row itself is dropped; what counts is that require_row throws when there is none.
    require_row(repository, organization_id, category_id);
}

std::vector<CategoryRow> list_categories(db::Connection& connection, const CategoryFilters& filters,
                                         const http::PageWindow& window) {
    return CategoryRepository(connection).list(filters, window);
}

std::int64_t count_categories(db::Connection& connection, const CategoryFilters& filters) {
    return CategoryRepository(connection).count(filters);
}

std::vector<CategoryOption> CategoryService::options(std::string_view organization_id,
                                                     const std::optional<std::string>& q) const {
    return m_database->read([&](db::Connection& connection) {
        return CategoryRepository(connection).active_options(organization_id, q, 50);
    });
}

CategoryRow CategoryService::create(std::string_view organization_id,
                                    const std::string& name) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        // One reading of the clock serves both times, so a new row has equal created_at and
        // updated_at. The this-> is needed because the local variable hides the method of the same
        // name.
        const std::string now = this->now();
        const CategoryRow row{
            auth::new_id("cat"), std::string{organization_id}, name, true, now, now};
        CategoryRepository(connection).insert(row);
        transaction.commit();
        return row;
    });
}

CategoryRow CategoryService::update(std::string_view organization_id, std::string_view category_id,
                                    const CategoryChange& change) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        CategoryRepository repository(connection);
        // Loading inside the transaction supplies what the change leaves out, such as created_at
        // for the reply and the current state.
        CategoryRow row = require_row(repository, organization_id, category_id);
        row.name = change.name;
        // Without a given state an inactive category stays inactive, so renaming it does not bring
        // it back.
        row.active = change.active.value_or(row.active);
        row.updated_at = now();
        repository.update(row);
        transaction.commit();
        return row;
    });
}

CategoryRow CategoryService::inactivate(std::string_view organization_id,
                                        std::string_view category_id) const {
    return m_database->write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        CategoryRepository repository(connection);
        CategoryRow row = require_row(repository, organization_id, category_id);
        // The other fields are written back as loaded. A category that is already inactive goes
        // through as well and just gets a new updated_at.
        row.active = false;
        row.updated_at = now();
        repository.update(row);
        transaction.commit();
        return row;
    });
}

}  // namespace modelling::categories
