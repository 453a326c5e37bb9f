/*
 * Reads and writes the rows behind a version's publication: its ordered audiences, its public
 * access configuration and the published state of its application. Audiences are stored as a type
 * and a subject id, and names are looked up when they are read, so a renamed team shows its
 * current name. The methods open no transaction themselves; a caller that needs several statements
 * to succeed or fail together has to hold one.
 */
#include "modelling/publishing/repository.h"

#include <cstdint>

#include "modelling/versions/access.h"

namespace modelling::publishing {

using logic::catalog::Audience;
using logic::catalog::AudienceType;

// Works in two passes: the rows are read to the end, then subject_name runs a query of its own for
// each subject other than `all`. The organisation comes from the version's row, so the caller need
// not pass it.
std::vector<NamedAudience> PublishingRepository::audiences(std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT au.type AS type, au.subject_id AS subject_id, v.organization_id AS organization_id"
        " FROM version_audiences au JOIN app_versions v ON v.id = au.version_id"
        " WHERE au.version_id = ?1 ORDER BY au.position");
    query.bind(version_id);
    std::vector<std::pair<Audience, std::string>> stored;
    while (query.step()) {
        // A row whose type is not recognised is left out of the list. A null subject id, as stored
        // for `all`, becomes an empty string.
        if (const std::optional<AudienceType> type =
                logic::catalog::parse_audience_type(query.text("type"))) {
            stored.emplace_back(Audience{*type, query.optional_text("subject_id").value_or("")},
                                query.text("organization_id"));
        }
    }
    std::vector<NamedAudience> list;
    for (auto& [audience, organization_id] : stored) {
        // A subject no longer found in the organisation stays in the list with an empty name, so
        // reading does not silently drop it.
        std::string name = subject_name(organization_id, audience).value_or("");
        list.push_back(NamedAudience{std::move(audience), std::move(name)});
    }
    return list;
}

// Doubles as the membership test for audiences: no value means the subject is not in the
// organisation. The `active` flag is not tested here, so an inactive team still has a name;
// k_audience_reaches is where inactive teams, roles and groups stop counting.
std::optional<std::string> PublishingRepository::subject_name(std::string_view organization_id,
                                                              const Audience& audience) {
    std::string_view sql;
    switch (audience.type) {
        case AudienceType::all:
            // An engaged but empty string, so `all` counts as found without a query.
            return std::string{};
        case AudienceType::user:
            // Users carry no organisation in this query; they belong to one through a membership,
            // unlike the other kinds, which are matched on their own organization_id.
            sql =
                "SELECT u.name AS name FROM users u JOIN memberships m ON m.user_id = u.id"
                " WHERE u.id = ?1 AND m.organization_id = ?2";
            break;
        case AudienceType::team:
            sql = "SELECT name FROM teams WHERE id = ?1 AND organization_id = ?2";
            break;
        case AudienceType::role:
            sql = "SELECT name FROM roles WHERE id = ?1 AND organization_id = ?2";
            break;
        case AudienceType::group:
            sql = "SELECT name FROM access_groups WHERE id = ?1 AND organization_id = ?2";
            break;
    }
    db::Statement query = m_connection->prepare(sql);
    query.bind(audience.id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text("name");
}

void PublishingRepository::replace_audiences(std::string_view version_id,
                                             const std::vector<Audience>& audiences) {
    // The old rows go first, so an empty list leaves the version with no audiences at all.
    m_connection->prepare("DELETE FROM version_audiences WHERE version_id = ?1")
        .bind(version_id)
        .run();
    // The index becomes the position that `audiences` sorts by: three entries are stored at 0, 1
    // and 2.
    for (std::size_t i = 0; i < audiences.size(); ++i) {
        const Audience& audience = audiences[i];
        m_connection
            ->prepare(
                "INSERT INTO version_audiences (version_id, position, type, subject_id)"
                " VALUES (?1, ?2, ?3, ?4)")
            .bind(version_id, static_cast<std::int64_t>(i),
                  logic::catalog::audience_type_name(audience.type),
                  audience.type == AudienceType::all ? std::nullopt : std::optional{audience.id})
            .run();
    }
}

// No value means nothing was ever stored for the version, which is distinct from a stored empty
// configuration.
std::optional<nlohmann::json> PublishingRepository::public_access(std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT config_json FROM version_public_access WHERE version_id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return versions::stored_object(query.text("config_json"));
}

void PublishingRepository::save_public_access(std::string_view version_id,
                                              const nlohmann::json& config,
                                              std::string_view updated_at) {
    // Inserts or overwrites in one statement, so a version has a single row. `excluded` is the row
    // that was to be inserted, and the conflict clause needs version_id to be unique in the table.
    m_connection
        ->prepare(
            "INSERT INTO version_public_access (version_id, config_json, updated_at)"
            " VALUES (?1, ?2, ?3) ON CONFLICT (version_id) DO UPDATE SET"
            " config_json = excluded.config_json, updated_at = excluded.updated_at")
        .bind(version_id, config.dump(), updated_at)
        .run();
}

// Adds rows without clearing the target's, so it is meant for a version that has none yet; an
// existing public access row would break the unique version_id. A source with nothing stored
// copies nothing.
void PublishingRepository::copy_publication(std::string_view from, std::string_view to) {
    m_connection
        ->prepare(
            "INSERT INTO version_audiences (version_id, position, type, subject_id)"
            " SELECT ?1, position, type, subject_id FROM version_audiences WHERE version_id = ?2")
        .bind(to, from)
        .run();
    m_connection
        ->prepare(
            "INSERT INTO version_public_access (version_id, config_json, updated_at)"
            " SELECT ?1, config_json, updated_at FROM version_public_access"
            " WHERE version_id = ?2")
        .bind(to, from)
        .run();
}

void PublishingRepository::mark_application_published(std::string_view application_id,
                                                      std::string_view now) {
    // Just a draft moves to published; an application in another status keeps it. The pending
    // configuration is emptied and the time updated in either case.
    m_connection
        ->prepare(
            "UPDATE applications SET status = CASE WHEN status = 'draft' THEN 'published'"
            " ELSE status END, pending_config_json = '[]', updated_at = ?2 WHERE id = ?1")
        .bind(application_id, now)
        .run();
}

}  // namespace modelling::publishing
