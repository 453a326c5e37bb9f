/*
 * Turns catalogue entries and start choices into the JSON the API sends, keeping the order of what
 * it is given and leaving nothing out.
 */
#include "modelling/catalogue/json.h"

namespace modelling::catalogue {

using nlohmann::json;

json entries_json(const std::vector<CatalogueEntry>& entries) {
    // Starts as an array so that no entries gives []; a default json would give null. An entry
    // without a category has null for both categoryId and category, never an object with empty
    // members.
    json list = json::array();
    for (const CatalogueEntry& entry : entries) {
        list.push_back(
            json{{"id", entry.id},
                 {"code", entry.code},
                 {"name", entry.name},
                 {"description", entry.description},
                 {"categoryId", entry.category_id ? json(*entry.category_id) : json(nullptr)},
                 {"category", entry.category_id
                                  ? json{{"id", *entry.category_id}, {"name", entry.category_name}}
                                  : json(nullptr)},
                 {"versionSelection", applications::selection_name(entry.version_selection)}});
    }
    return list;
}

json start_choice_json(const StartChoice& choice) {
    // Likewise [] when there are no versions to start.
    json versions = json::array();
    for (const StartableVersion& version : choice.versions) {
        versions.push_back(json{
            {"id", version.id}, {"number", version.number}, {"isDefault", version.is_default}});
    }
    return json{{"selection", applications::selection_name(choice.selection)},
                {"versions", std::move(versions)}};
}

}  // namespace modelling::catalogue
