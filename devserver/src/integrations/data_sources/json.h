#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/data_sources/repository.h"

namespace integrations::data_sources {

// { id, label, data? }: data only when the item has an object of attributes.
nlohmann::json item_json(const Item& item);
// A list of them, as answered and as stored.
nlohmann::json items_json(const std::vector<Item>& items);
// Reads a stored list back; anything but objects in a list is left out.
std::vector<Item> items_from_json(const nlohmann::json& items);

// [ { name, fromFieldId } ], as answered and as stored.
nlohmann::json params_json(const std::vector<Param>& params);
std::vector<Param> params_from_json(const nlohmann::json& params);

// { id, name, type, items, resolver?, params, active, createdAt, updatedAt }
nlohmann::json data_source_json(const DataSourceRow& row);

// { value: id, label: "name (Fixa)" or "name (Dinâmica)" }, for the form builder.
nlohmann::json option_json(const DataSourceRow& row);

}  // namespace integrations::data_sources
