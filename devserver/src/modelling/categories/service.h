#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/clock.h"
#include "db/database.h"
#include "http/paging.h"
#include "modelling/categories/repository.h"

// Categories that organise the applications of an organisation. Inactive ones are kept but
// offered to nobody.
namespace modelling::categories {

// 404 unless the category belongs to the organisation.
void require_category(db::Connection& connection, std::string_view organization_id,
                      std::string_view category_id);

std::vector<CategoryRow> list_categories(db::Connection& connection, const CategoryFilters& filters,
                                         const http::PageWindow& window);
std::int64_t count_categories(db::Connection& connection, const CategoryFilters& filters);

// A checked name and, when given, the new state: true reactivates, false inactivates.
struct CategoryChange {
    std::string name;
    std::optional<bool> active;
};

class CategoryService {
  public:
    CategoryService(db::Database& database, const db::TimeSource& clock)
        : m_database(&database), m_clock(&clock) {}

    // The organisation's first 50 active ones by name, for the application dialog and the
    // catalogue filter.
    std::vector<CategoryOption> options(std::string_view organization_id,
                                        const std::optional<std::string>& q) const;

    // An active category with the checked name.
    CategoryRow create(std::string_view organization_id, const std::string& name) const;
    // 404 when the organisation has no such category.
    CategoryRow update(std::string_view organization_id, std::string_view category_id,
                       const CategoryChange& change) const;
    // The applications keep it.
    CategoryRow inactivate(std::string_view organization_id, std::string_view category_id) const;

  private:
    std::string now() const { return db::time_text((*m_clock)()); }

    db::Database* m_database;
    const db::TimeSource* m_clock;
};

}  // namespace modelling::categories
