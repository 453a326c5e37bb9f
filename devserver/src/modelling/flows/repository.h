#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"

namespace modelling::flows {

// The flow of a version as stored in app_versions.
struct FlowRow {
    std::string version_id;
    nlohmann::json document;  // { elements, connections, updatedAt? }; {} when nothing is drawn
    std::int64_t revision = 0;
};

// SQL for a version's flow document. Every query is scoped to the organisation, so a version of
// another one reads as missing and is never written.
class FlowRepository {
  public:
    explicit FlowRepository(db::Connection& connection) : m_connection(&connection) {}

    std::optional<FlowRow> find(std::string_view organization_id, std::string_view version_id);
    // Stores the row's document and revision when the stored revision is still loaded_revision;
    // false (and nothing written) when it is not, or when there is no such version.
    bool update(std::string_view organization_id, const FlowRow& row, std::int64_t loaded_revision);

  private:
    db::Connection* m_connection;
};

}  // namespace modelling::flows
