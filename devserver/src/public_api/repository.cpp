/*
 * Reads one page of an organisation's requests and their total for the public API. Both functions
 * filter by the organisation id they are given, so the caller must take it from the authenticated
 * key.
 */
#include "public_api/repository.h"

namespace public_api {

std::vector<PublicRequestRow> list_requests(db::Connection& connection,
                                            std::string_view organization_id,
                                            const http::PageWindow& window) {
    db::Statement query = connection.prepare(
        "SELECT r.id, r.number, r.application_id, a.name AS application_name, r.status,"
        " r.created_at, r.updated_at"
        " FROM requests r JOIN applications a ON a.id = r.application_id"
        " WHERE r.organization_id = ?1 ORDER BY r.created_at DESC, r.id DESC LIMIT ?2 OFFSET ?3");
    // Several requests can share a created_at; the id as second sort key fixes their order, so
    // neighbouring pages don't repeat or drop one.
    query.bind(organization_id, window.limit, window.offset);
    std::vector<PublicRequestRow> rows;
    while (query.step()) {
        rows.push_back(PublicRequestRow{query.text("id"), query.text("number"),
                                        query.text("application_id"),
                                        query.text("application_name"), query.text("status"),
                                        query.text("created_at"), query.text("updated_at")});
    }
    return rows;
}

std::int64_t count_requests(db::Connection& connection, std::string_view organization_id) {
    db::Statement query =
        connection.prepare("SELECT COUNT(*) AS total FROM requests WHERE organization_id = ?1");
    query.bind(organization_id);
    // An aggregate without GROUP BY yields one row even for no requests, so the total is then 0
    // and the step result needs no check.
    query.step();
    return query.integer("total");
}

}  // namespace public_api
