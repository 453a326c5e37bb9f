#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/categories/repository.h"

namespace modelling::categories {

// { id, name, active, createdAt, updatedAt }
nlohmann::json category_json(const CategoryRow& row);
nlohmann::json categories_json(const std::vector<CategoryRow>& rows);
// [ { id, name } ]
nlohmann::json options_json(const std::vector<CategoryOption>& options);

}  // namespace modelling::categories
