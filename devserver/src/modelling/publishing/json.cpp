/*
 * Turns named audiences into the JSON list sent out, keeping their order.
 */
#include "modelling/publishing/json.h"

namespace modelling::publishing {

nlohmann::json audiences_json(const std::vector<NamedAudience>& audiences) {
    // Starts as an array so that no audiences gives [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [audience, name] : audiences) {
        if (audience.type == logic::catalog::AudienceType::all) {
            list.push_back(nlohmann::json{{"type", "all"}});
        } else {
            // The name is written even when empty, which is what the repository supplies for a
            // subject it can't find.
            list.push_back(
                nlohmann::json{{"type", logic::catalog::audience_type_name(audience.type)},
                               {"id", audience.id},
                               {"name", name}});
        }
    }
    return list;
}

}  // namespace modelling::publishing
