#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/catalogue/repository.h"
#include "modelling/catalogue/service.h"

namespace modelling::catalogue {

// [ { id, code, name, description, categoryId, category, versionSelection } ]
nlohmann::json entries_json(const std::vector<CatalogueEntry>& entries);
// { selection, versions: [ { id, number, isDefault } ] }
nlohmann::json start_choice_json(const StartChoice& choice);

}  // namespace modelling::catalogue
