#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"

// SQL for the categories of applications.
namespace modelling::categories {

// One row of `categories`.
struct CategoryRow {
    std::string id;
    std::string organization_id;
    std::string name;
    bool active = true;
    std::string created_at;
    std::string updated_at;
};

// The organisation's categories matching every filter given.
struct CategoryFilters {
    std::string organization_id;
    std::optional<std::string> q;  // inside the name, ignoring case
    std::optional<bool> active;
};

struct CategoryOption {
    std::string id;
    std::string name;
};

class CategoryRepository {
  public:
    explicit CategoryRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<CategoryRow> find(std::string_view organization_id, std::string_view category_id);
    // By name (ignoring case), then id.
    std::vector<CategoryRow> list(const CategoryFilters& filters, const http::PageWindow& window);
    std::int64_t count(const CategoryFilters& filters);
    // The first `limit` active ones by name whose name holds q.
    std::vector<CategoryOption> active_options(std::string_view organization_id,
                                               const std::optional<std::string>& q,
                                               std::int64_t limit);

    void insert(const CategoryRow& row);
    // Writes name, active and updated_at.
    void update(const CategoryRow& row);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::categories
