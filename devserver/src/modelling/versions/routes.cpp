#include <optional>
#include <set>
#include <string>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "auth/permissions.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "modelling/applications/json.h"
#include "modelling/publishing/audiences.h"
#include "modelling/versions/access.h"
#include "modelling/versions/routes.h"

namespace modelling::versions {
namespace {

using nlohmann::json;

constexpr std::string_view k_version_columns =
    "SELECT v.id, v.application_id, v.number, v.status, v.change_description,"
    " v.based_on_version_id, b.number, v.created_by, u.name, v.created_at, v.is_default,"
    " v.published_at, v.published_by, pu.name FROM app_versions v"
    " LEFT JOIN app_versions b ON b.id = v.based_on_version_id"
    " LEFT JOIN users u ON u.id = v.created_by"
    " LEFT JOIN users pu ON pu.id = v.published_by ";

// A row selected with k_version_columns as the version record the page reads, with its
// audiences.
json version_json(db::Connection& connection, const db::Statement& row) {
    json version{{"id", row.text(0)},
                 {"applicationId", row.text(1)},
                 {"number", row.integer(2)},
                 {"version", row.integer(2)},
                 {"status", row.text(3)},
                 {"changeDescription", row.text(4)},
                 {"createdBy", nullptr},
                 {"createdAt", row.text(9)},
                 {"isDefault", row.integer(10) != 0},
                 {"publishedAt", row.is_null(11) ? std::string{} : row.text(11)},
                 {"publishedBy", nullptr},
                 {"audiences", publishing::audiences_json(connection, row.text(0))}};
    if (!row.is_null(5)) {
        version["basedOnVersionId"] = row.text(5);
    }
    if (!row.is_null(6)) {
        version["basedOnNumber"] = row.integer(6);
    }
    if (!row.is_null(7)) {
        version["createdBy"] =
            json{{"id", row.text(7)}, {"name", row.is_null(8) ? std::string{} : row.text(8)}};
    }
    if (!row.is_null(12)) {
        version["publishedBy"] =
            json{{"id", row.text(12)}, {"name", row.is_null(13) ? std::string{} : row.text(13)}};
    }
    return version;
}

std::optional<json> find_version(db::Connection& connection, std::string_view organization_id,
                                 std::string_view version_id) {
    db::Statement query = connection.prepare(std::string{k_version_columns} +
                                             "WHERE v.id = ?1 AND v.organization_id = ?2");
    query.bind(version_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return version_json(connection, query);
}

}  // namespace

// The version in the organisation, else 404.
json require_version(db::Connection& connection, std::string_view organization_id,
                     std::string_view version_id) {
    std::optional<json> version = find_version(connection, organization_id, version_id);
    if (!version) {
        throw http::not_found();
    }
    return *version;
}

void require_application(db::Connection& connection, std::string_view organization_id,
                         std::string_view application_id) {
    db::Statement query = connection.prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1 AND organization_id = ?2)");
    query.bind(application_id, organization_id);
    query.step();
    if (query.integer(0) == 0) {
        throw http::not_found();
    }
}

void require_model(db::Connection& connection, const auth::Principal& principal,
                   const std::string& application_id) {
    auth::require_operation(connection, principal, auth::Operation::model, application_id);
}

void require_draft(const json& version) {
    if (version.value("status", "") != "draft") {
        throw http::ApiError(409, "version_not_draft",
                             "Só é possível alterar versões em rascunho.");
    }
}

json stored_object(const std::string& text) {
    json document = json::parse(text, nullptr, false);
    return document.is_object() ? document : json::object();
}

VersionDocuments load_documents(db::Connection& connection, std::string_view version_id) {
    db::Statement query =
        connection.prepare("SELECT form_json, flow_json FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        throw http::not_found();
    }
    return VersionDocuments{stored_object(query.text(0)), stored_object(query.text(1))};
}

json step_field_states(db::Connection& connection, std::string_view version_id,
                       std::string_view step_id) {
    db::Statement query = connection.prepare(
        "SELECT fields_json FROM step_field_rules WHERE version_id = ?1 AND step_id = ?2");
    query.bind(version_id, step_id);
    return query.step() ? stored_object(query.text(0)) : json::object();
}

namespace {

// The `status` query value: absent or empty means every status.
std::optional<std::string> status_filter(const httplib::Request& request) {
    if (!request.has_param("status")) {
        return std::nullopt;
    }
    const std::string status = request.get_param_value("status");
    if (status.empty()) {
        return std::nullopt;
    }
    static const std::set<std::string, std::less<>> k_statuses{"draft", "published", "unpublished",
                                                               "retired"};
    if (!k_statuses.contains(status)) {
        throw http::invalid_fields(json{{"status", "Situação desconhecida."}});
    }
    return status;
}

struct VersionFilters {
    std::string organization_id;
    std::string application_id;
    std::optional<std::string> status;
    std::optional<std::string> q;
};

VersionFilters version_filters(const http::Call& call) {
    return VersionFilters{auth::require_organization_of(call).id, call.params.at("appId"),
                          status_filter(call.request), http::search_text(call.request)};
}

// Newest number first.
json list_versions(db::Connection& connection, const VersionFilters& filters,
                   const http::PageWindow& window) {
    require_application(connection, filters.organization_id, filters.application_id);
    db::Statement query =
        connection.prepare(std::string{k_version_columns} +
                           "WHERE v.application_id = ?1 AND v.organization_id = ?2"
                           " AND (?3 IS NULL OR v.status = ?3)"
                           " AND (?6 IS NULL OR instr(lower(v.change_description), lower(?6)) > 0)"
                           " ORDER BY v.number DESC LIMIT ?4 OFFSET ?5");
    query.bind(filters.application_id, filters.organization_id, filters.status, window.limit,
               window.offset, filters.q);
    json list = json::array();
    while (query.step()) {
        list.push_back(version_json(connection, query));
    }
    return list;
}

std::int64_t count_versions(db::Connection& connection, const VersionFilters& filters) {
    require_application(connection, filters.organization_id, filters.application_id);
    db::Statement query = connection.prepare(
        "SELECT COUNT(*) FROM app_versions WHERE application_id = ?1"
        " AND organization_id = ?2 AND (?3 IS NULL OR status = ?3)"
        " AND (?4 IS NULL OR instr(lower(change_description), lower(?4)) > 0)");
    query.bind(filters.application_id, filters.organization_id, filters.status, filters.q);
    query.step();
    return query.integer(0);
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(
        Method::get, "/api/app-versions/:versionId", Access::signed_in,
        [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(database->read([&](db::Connection& connection) {
                return require_version(connection, organization.id, call.params.at("versionId"));
            }));
        });

    http::add_paged(router, *database, "/api/applications/:appId/versions",
                    http::PagedList<VersionFilters>{auth::require_organization_of, version_filters,
                                                    list_versions, count_versions});

    // A new draft with the next number; with basedOnVersionId, a copy of that version's form,
    // flow, step field states and fill rules, identifiers included.
    router.add(
        Method::post, "/api/applications/:appId/versions", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& application_id = call.params.at("appId");
            return database->write([&](db::Connection& connection) {
                require_application(connection, organization.id, application_id);
                require_model(connection, principal, application_id);
                const json body = http::parse_object(call.request.body);
                json errors = json::object();
                std::string description;
                if (body.contains("changeDescription")) {
                    if (!body["changeDescription"].is_string()) {
                        errors["changeDescription"] = "Deve ser um texto.";
                    } else {
                        description = http::trim(body["changeDescription"].get<std::string>());
                        if (http::character_count(description) > 500) {
                            errors["changeDescription"] = "Use no máximo 500 caracteres.";
                        }
                    }
                }
                std::optional<std::string> source;
                if (body.contains("basedOnVersionId") && !body["basedOnVersionId"].is_null()) {
                    if (!body["basedOnVersionId"].is_string()) {
                        errors["basedOnVersionId"] = "Deve ser um texto.";
                    } else if (const std::string id{
                                   http::trim(body["basedOnVersionId"].get<std::string>())};
                               !id.empty()) {
                        source = id;
                    }
                }
                if (!errors.empty()) {
                    throw http::invalid_fields(errors);
                }
                db::Transaction transaction(connection);
                std::string form = R"({"fields":[],"groups":[]})";
                std::string flow = "{}";
                std::string fill_rules = "[]";
                std::int64_t form_revision = 0;
                std::int64_t flow_revision = 0;
                if (source) {
                    db::Statement copied = connection.prepare(
                        "SELECT form_json, flow_json, form_revision, flow_revision, autofill_json"
                        " FROM app_versions WHERE id = ?1 AND application_id = ?2"
                        " AND organization_id = ?3");
                    copied.bind(*source, application_id, organization.id);
                    if (!copied.step()) {
                        throw http::invalid_fields(
                            json{{"basedOnVersionId", "Versão de origem não encontrada."}});
                    }
                    form = copied.text(0);
                    flow = copied.text(1);
                    form_revision = copied.integer(2);
                    flow_revision = copied.integer(3);
                    fill_rules = copied.text(4);
                }
                db::Statement next = connection.prepare(
                    "SELECT COALESCE(MAX(number), 0) + 1 FROM app_versions"
                    " WHERE application_id = ?1");
                next.bind(application_id);
                next.step();
                const std::int64_t number = next.integer(0);
                const std::string id = auth::new_id("ver");
                connection
                    .prepare(
                        "INSERT INTO app_versions (id, application_id, organization_id, number,"
                        " status, change_description, based_on_version_id, created_by,"
                        " is_default, created_at, form_json, form_revision, flow_json,"
                        " flow_revision, autofill_json) VALUES (?1, ?2, ?3, ?4, 'draft', ?5, ?6, "
                        "?7,"
                        " 0, ?8, ?9, ?10, ?11, ?12, ?13)")
                    .bind(id, application_id, organization.id, number, description, source,
                          principal.user.id, db::time_text((*clock)()), form, form_revision, flow,
                          flow_revision, fill_rules)
                    .run();
                if (source) {
                    connection
                        .prepare(
                            "INSERT INTO step_field_rules (version_id, step_id, fields_json,"
                            " updated_at) SELECT ?1, step_id, fields_json, updated_at"
                            " FROM step_field_rules WHERE version_id = ?2")
                        .bind(id, *source)
                        .run();
                    // Who may start requests and the public form go along with the drawing.
                    connection
                        .prepare(
                            "INSERT INTO version_audiences (version_id, position, type,"
                            " subject_id) SELECT ?1, position, type, subject_id"
                            " FROM version_audiences WHERE version_id = ?2")
                        .bind(id, *source)
                        .run();
                    connection
                        .prepare(
                            "INSERT INTO version_public_access (version_id, config_json,"
                            " updated_at) SELECT ?1, config_json, updated_at"
                            " FROM version_public_access WHERE version_id = ?2")
                        .bind(id, *source)
                        .run();
                }
                json version = require_version(connection, organization.id, id);
                transaction.commit();
                return http::data_reply(version, 201);
            });
        });
}

}  // namespace modelling::versions
