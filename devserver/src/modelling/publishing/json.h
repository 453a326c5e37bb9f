#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "modelling/publishing/repository.h"

namespace modelling::publishing {

// [ { type, id?, name? } ]: id and name for everyone but `all`.
nlohmann::json audiences_json(const std::vector<NamedAudience>& audiences);

}  // namespace modelling::publishing
