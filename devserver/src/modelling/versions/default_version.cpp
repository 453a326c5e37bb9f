#include <algorithm>
#include <vector>

#include "modelling/versions/access.h"

namespace modelling::versions {

void settle_default_version(db::Connection& connection, std::string_view application_id,
                            std::optional<std::string> preferred) {
    std::vector<std::string> published;
    std::optional<std::string> current;
    {
        db::Statement query = connection.prepare(
            "SELECT id, is_default FROM app_versions WHERE application_id = ?1"
            " AND status = 'published' ORDER BY number DESC");
        query.bind(application_id);
        while (query.step()) {
            published.push_back(query.text(0));
            if (query.integer(1) != 0 && !current) {
                current = query.text(0);
            }
        }
    }
    std::optional<std::string> chosen;
    if (preferred && std::ranges::find(published, *preferred) != published.end()) {
        chosen = preferred;
    } else if (current) {
        chosen = current;
    } else if (!published.empty()) {
        chosen = published.front();
    }
    connection
        .prepare(
            "UPDATE app_versions SET is_default = CASE WHEN id = ?2 THEN 1 ELSE 0 END"
            " WHERE application_id = ?1")
        .bind(application_id, chosen)
        .run();
}

}  // namespace modelling::versions
