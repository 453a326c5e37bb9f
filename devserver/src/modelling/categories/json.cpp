/*
 * Turns category rows and options into the JSON that the category routes reply with.
 */
#include "modelling/categories/json.h"

namespace modelling::categories {

using nlohmann::json;

json category_json(const CategoryRow& row) {
    // The organisation id of the row is left out of the reply.
    return json{{"id", row.id},
                {"name", row.name},
                {"active", row.active},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

json categories_json(const std::vector<CategoryRow>& rows) {
    // Starts as an explicit array, because a default json is null and an empty list would then not
    // come out as [].
    json list = json::array();
    for (const CategoryRow& row : rows) {
        list.push_back(category_json(row));
    }
    return list;
}

json options_json(const std::vector<CategoryOption>& options) {
    json list = json::array();
    for (const CategoryOption& option : options) {
        list.push_back(json{{"id", option.id}, {"name", option.name}});
    }
    return list;
}

}  // namespace modelling::categories
