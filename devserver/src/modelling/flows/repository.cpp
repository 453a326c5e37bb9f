/*
 * Reads and writes the flow columns of an app_versions row, matching on version and organisation
 * together; the write also depends on the revision the caller loaded, so two saves that started
 * from the same revision conflict instead of overwriting each other.
 */
#include "modelling/flows/repository.h"

#include "modelling/versions/access.h"

namespace modelling::flows {

std::optional<FlowRow> FlowRepository::find(std::string_view organization_id,
                                            std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, flow_json, flow_revision FROM app_versions"
        " WHERE id = ?1 AND organization_id = ?2");
    query.bind(version_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return FlowRow{query.text("id"), versions::stored_object(query.text("flow_json")),
                   query.integer("flow_revision")};
}

bool FlowRepository::update(std::string_view organization_id, const FlowRow& row,
                            std::int64_t loaded_revision) {
    // With loaded_revision 4 and row.revision 5, the first save takes the row from 4 to 5; a
    // second that also loaded 4 matches no row, and changes() gives 0.
    m_connection
        ->prepare(
            "UPDATE app_versions SET flow_json = ?3, flow_revision = ?4"
            " WHERE id = ?1 AND organization_id = ?2 AND flow_revision = ?5")
        .bind(row.version_id, organization_id, row.document.dump(), row.revision, loaded_revision)
        .run();
    return m_connection->changes() == 1;
}

}  // namespace modelling::flows
