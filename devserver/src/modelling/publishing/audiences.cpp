#include "modelling/publishing/audiences.h"

#include <string>

#include "http/errors.h"

namespace modelling::publishing {

using nlohmann::json;

namespace {

// The name of an audience's subject in the organisation; none when it is not one of its records.
std::optional<std::string> subject_name(db::Connection& connection,
                                        std::string_view organization_id,
                                        const logic::catalog::Audience& audience) {
    std::string_view sql;
    switch (audience.type) {
        case logic::catalog::AudienceType::all:
            return std::string{};
        case logic::catalog::AudienceType::user:
            sql =
                "SELECT u.name FROM users u JOIN memberships m ON m.user_id = u.id"
                " WHERE u.id = ?1 AND m.organization_id = ?2";
            break;
        case logic::catalog::AudienceType::team:
            sql = "SELECT name FROM teams WHERE id = ?1 AND organization_id = ?2";
            break;
        case logic::catalog::AudienceType::role:
            sql = "SELECT name FROM roles WHERE id = ?1 AND organization_id = ?2";
            break;
        case logic::catalog::AudienceType::group:
            sql = "SELECT name FROM access_groups WHERE id = ?1 AND organization_id = ?2";
            break;
    }
    db::Statement query = connection.prepare(sql);
    query.bind(audience.id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text(0);
}

}  // namespace

json audiences_json(db::Connection& connection, std::string_view version_id) {
    db::Statement query = connection.prepare(
        "SELECT au.type, au.subject_id, v.organization_id FROM version_audiences au"
        " JOIN app_versions v ON v.id = au.version_id WHERE au.version_id = ?1"
        " ORDER BY au.position");
    query.bind(version_id);
    std::vector<std::pair<logic::catalog::Audience, std::string>> stored;
    while (query.step()) {
        const std::optional<logic::catalog::AudienceType> type =
            logic::catalog::parse_audience_type(query.text(0));
        if (type) {
            stored.emplace_back(
                logic::catalog::Audience{*type, query.optional_text(1).value_or("")},
                query.text(2));
        }
    }
    json list = json::array();
    for (const auto& [audience, organization_id] : stored) {
        if (audience.type == logic::catalog::AudienceType::all) {
            list.push_back(json{{"type", "all"}});
            continue;
        }
        list.push_back(json{
            {"type", logic::catalog::audience_type_name(audience.type)},
            {"id", audience.id},
            {"name", subject_name(connection, organization_id, audience).value_or(std::string{})}});
    }
    return list;
}

std::vector<logic::catalog::Audience> checked_audiences(db::Connection& connection,
                                                        std::string_view organization_id,
                                                        const json& value) {
    logic::catalog::AudienceReading reading = logic::catalog::read_audiences(value);
    if (reading.error) {
        throw http::invalid_fields(json{{"audiences", *reading.error}});
    }
    for (const logic::catalog::Audience& audience : reading.audiences) {
        if (!subject_name(connection, organization_id, audience)) {
            throw http::invalid_fields(
                json{{"audiences", "Público não encontrado na organização: " + audience.id + "."}});
        }
    }
    return std::move(reading.audiences);
}

void store_audiences(db::Connection& connection, std::string_view version_id,
                     const std::vector<logic::catalog::Audience>& audiences) {
    connection.prepare("DELETE FROM version_audiences WHERE version_id = ?1")
        .bind(version_id)
        .run();
    for (std::size_t i = 0; i < audiences.size(); ++i) {
        const logic::catalog::Audience& audience = audiences[i];
        connection
            .prepare(
                "INSERT INTO version_audiences (version_id, position, type, subject_id)"
                " VALUES (?1, ?2, ?3, ?4)")
            .bind(version_id, static_cast<std::int64_t>(i),
                  logic::catalog::audience_type_name(audience.type),
                  audience.type == logic::catalog::AudienceType::all ? std::nullopt
                                                                     : std::optional{audience.id})
            .run();
    }
}

}  // namespace modelling::publishing
