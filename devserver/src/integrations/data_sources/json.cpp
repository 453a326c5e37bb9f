/*
 * Converts data source rows to the JSON that is both answered and stored, and reads items and
 * params back from it. The writers trust their typed input. The readers accept any JSON value and
 * turn a wrong shape into an empty list, empty text or null data instead of throwing, so a damaged
 * stored list still loads.
 */
#include "integrations/data_sources/json.h"

#include <string>

namespace integrations::data_sources {
namespace {

using nlohmann::json;

// Checking the type first keeps get from throwing: {"id": 7} reads as empty text, not as "7".
std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

}  // namespace

json item_json(const Item& item) {
    json answer{{"id", item.id}, {"label", item.label}};
    // Null data adds no key, and items_from_json turns a missing key back into null, so an item
    // survives the round trip.
    if (item.data.is_object()) {
        answer["data"] = item.data;
    }
    return answer;
}

json items_json(const std::vector<Item>& items) {
    json list = json::array();
    for (const Item& item : items) {
        list.push_back(item_json(item));
    }
    return list;
}

std::vector<Item> items_from_json(const json& items) {
    std::vector<Item> list;
    // Also catches the discarded value that a failed parse gives, since it is not an array.
    if (!items.is_array()) {
        return list;
    }
    for (const json& item : items) {
        if (item.is_object()) {
            const auto data = item.find("data");
            // An object without a usable id or label is kept, with empty text in its place.
            list.push_back(Item{text_member(item, "id"), text_member(item, "label"),
                                data != item.end() && data->is_object() ? *data : json()});
        }
    }
    return list;
}

json params_json(const std::vector<Param>& params) {
    json list = json::array();
    for (const Param& param : params) {
        list.push_back(json{{"name", param.name}, {"fromFieldId", param.from_field_id}});
    }
    return list;
}

std::vector<Param> params_from_json(const json& params) {
    std::vector<Param> list;
    if (!params.is_array()) {
        return list;
    }
    for (const json& param : params) {
        if (param.is_object()) {
            list.push_back(Param{text_member(param, "name"), text_member(param, "fromFieldId")});
        }
    }
    return list;
}

json data_source_json(const DataSourceRow& row) {
    json answer{{"id", row.id},
                {"name", row.name},
                {"type", type_name(row.type)},
                {"items", items_json(row.items)},
                {"params", params_json(row.params)},
                {"active", row.active},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
    // Sources without a resolver have no such key, rather than an empty one.
    if (!row.resolver.empty()) {
        answer["resolver"] = row.resolver;
    }
    return answer;
}

json option_json(const DataSourceRow& row) {
    const char* type_label = row.type == SourceType::dynamic ? "Dinâmica" : "Fixa";
    return json{{"value", row.id}, {"label", row.name + " (" + type_label + ")"}};
}

}  // namespace integrations::data_sources
