#include <optional>
#include <string>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "logic/catalog_rules.h"
#include "modelling/applications/json.h"
#include "modelling/templates/drawing.h"
#include "modelling/templates/routes.h"

// Reusable drawings of an application, a flow or a form. The drawing itself (payload) is written
// but never answered: the record only says whether it has one.
namespace modelling::templates {
namespace {

using nlohmann::json;

constexpr std::string_view k_columns =
    "SELECT id, name, description, kind, active, application_id, version_id,"
    " payload_json IS NOT NULL OR version_id IS NOT NULL, created_at, updated_at FROM templates ";

json template_json(const db::Statement& row) {
    return json{{"id", row.text(0)},
                {"name", row.text(1)},
                {"description", row.text(2)},
                {"kind", row.text(3)},
                {"active", row.integer(4) != 0},
                {"applicationId", row.is_null(5) ? json(nullptr) : json(row.text(5))},
                {"versionId", row.is_null(6) ? json(nullptr) : json(row.text(6))},
                {"hasPayload", row.integer(7) != 0},
                {"createdAt", row.text(8)},
                {"updatedAt", row.text(9)}};
}

json require_template(db::Connection& connection, std::string_view organization_id,
                      std::string_view template_id) {
    db::Statement query =
        connection.prepare(std::string{k_columns} + "WHERE id = ?1 AND organization_id = ?2");
    query.bind(template_id, organization_id);
    if (!query.step()) {
        throw http::not_found();
    }
    return template_json(query);
}

constexpr std::string_view k_list_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0"
    " OR instr(lower(description), lower(?2)) > 0)"
    " AND (?3 IS NULL OR kind = ?3) AND (?4 IS NULL OR active = ?4) ";

bool is_kind(const json& value) {
    return value == json("application") || value == json("flow") || value == json("form");
}

std::optional<std::string> kind_filter(const httplib::Request& request) {
    const std::optional<std::string> kind = http::text_filter(request, "kind");
    if (kind && !is_kind(json(*kind))) {
        throw http::invalid_fields(json{{"kind", "Informe o tipo: application, flow ou form."}});
    }
    return kind;
}

struct TemplateFilters {
    const auth::Principal& principal;
    std::string organization_id;
    std::optional<std::string> q;
    std::optional<std::string> kind;
    std::optional<bool> active;
};

TemplateFilters template_filters(const http::Call& call) {
    return TemplateFilters{call.who(), auth::require_organization_of(call).id,
                           http::search_text(call.request), kind_filter(call.request),
                           http::active_filter(call.request)};
}

// The lists are the modellers' screens.
json list_templates(db::Connection& connection, const TemplateFilters& filters,
                    const http::PageWindow& window) {
    auth::require_anywhere(connection, filters.principal, auth::Operation::model);
    db::Statement query = connection.prepare(std::string{k_columns} + std::string{k_list_where} +
                                             "ORDER BY name COLLATE NOCASE, id LIMIT ?5 OFFSET ?6");
    query.bind(filters.organization_id, filters.q, filters.kind, filters.active, window.limit,
               window.offset);
    json list = json::array();
    while (query.step()) {
        list.push_back(template_json(query));
    }
    return list;
}

std::int64_t count_templates(db::Connection& connection, const TemplateFilters& filters) {
    auth::require_anywhere(connection, filters.principal, auth::Operation::model);
    db::Statement query =
        connection.prepare("SELECT COUNT(*) FROM templates " + std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.kind, filters.active);
    query.step();
    return query.integer(0);
}

struct TemplateBody {
    std::string name;
    std::string description;
    std::string kind;
    std::optional<std::string> payload;  // the drawing's JSON text, when one was sent
    std::optional<bool> active;
    std::optional<std::string> application_id;
};

TemplateBody read_template(const json& body) {
    json errors = json::object();
    TemplateBody read;
    const auto text = [&](const char* key) {
        const auto found = body.find(key);
        if (found == body.end() || found->is_null()) {
            return std::string{};
        }
        if (!found->is_string()) {
            errors[key] = "Deve ser um texto.";
            return std::string{};
        }
        return std::string{http::trim(found->get<std::string>())};
    };
    read.name = text("name");
    if (!errors.contains("name")) {
        if (const std::optional<std::string> error = http::name_error(read.name, 80)) {
            errors["name"] = *error;
        }
    }
    read.description = text("description");
    if (http::character_count(read.description) > 500) {
        errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    if (!body.contains("kind") || !is_kind(body["kind"])) {
        errors["kind"] = "Informe o tipo: application, flow ou form.";
    } else {
        read.kind = body["kind"].get<std::string>();
    }
    if (const auto payload = body.find("payload"); payload != body.end() && !payload->is_null()) {
        if (!payload->is_object()) {
            errors["payload"] = "O desenho precisa ser um objeto JSON.";
        } else {
            read.payload = payload->dump();
        }
    }
    if (const auto active = body.find("active"); active != body.end() && !active->is_null()) {
        if (!active->is_boolean()) {
            errors["active"] = "Use verdadeiro ou falso.";
        } else {
            read.active = active->get<bool>();
        }
    }
    const std::string application = text("applicationId");
    if (!application.empty()) {
        read.application_id = application;
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return read;
}

// The version a template saved from an application copies: its default, else its newest.
std::optional<std::string> source_version(db::Connection& connection,
                                          std::string_view application_id) {
    db::Statement query = connection.prepare(
        "SELECT id FROM app_versions WHERE application_id = ?1"
        " ORDER BY is_default DESC, number DESC LIMIT 1");
    query.bind(application_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.text(0);
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(
        router, *database, "/api/templates",
        http::PagedList<TemplateFilters>{auth::require_organization_of, template_filters,
                                         list_templates, count_templates});

    // With applicationId, the drawing of that application's default (else newest) version is
    // copied and "model" on that application is enough; otherwise "model" in the organisation.
    router.add(
        Method::post, "/api/templates", Access::signed_in,
        [database, clock, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return idempotency->run(call, [&] {
                return database->write([&](db::Connection& connection) {
                    const TemplateBody body = read_template(http::parse_object(call.request.body));
                    std::optional<std::string> version_id;
                    std::optional<std::string> payload = body.payload;
                    if (body.application_id) {
                        db::Statement exists = connection.prepare(
                            "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1"
                            " AND organization_id = ?2)");
                        exists.bind(*body.application_id, organization.id);
                        exists.step();
                        if (exists.integer(0) == 0) {
                            throw http::invalid_fields(
                                json{{"applicationId", "Aplicativo não encontrado."}});
                        }
                        auth::require_operation(connection, principal, auth::Operation::model,
                                                *body.application_id);
                        version_id = source_version(connection, *body.application_id);
                        if (!payload && version_id) {
                            payload =
                                drawing_payload(version_drawing(connection, *version_id)).dump();
                        }
                    } else {
                        auth::require_operation(connection, principal, auth::Operation::model);
                    }
                    const std::string id = auth::new_id("tpl");
                    const std::string now = db::time_text((*clock)());
                    connection
                        .prepare(
                            "INSERT INTO templates (id, organization_id, name, description, kind,"
                            " active, application_id, version_id, payload_json, created_at,"
                            " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)")
                        .bind(id, organization.id, body.name, body.description, body.kind,
                              body.active.value_or(true), body.application_id, version_id, payload,
                              now)
                        .run();
                    return http::data_reply(require_template(connection, organization.id, id), 201);
                });
            });
        });

    // Without payload the stored drawing stays; active true reactivates.
    router.add(
        Method::put, "/api/templates/:id", Access::signed_in, [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& id = call.params.at("id");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json current = require_template(connection, organization.id, id);
                auth::require_operation(connection, principal, auth::Operation::model);
                const TemplateBody body = read_template(http::parse_object(call.request.body));
                connection
                    .prepare(
                        "UPDATE templates SET name = ?2, description = ?3, kind = ?4,"
                        " active = ?5, payload_json = COALESCE(?6, payload_json),"
                        " updated_at = ?7 WHERE id = ?1")
                    .bind(id, body.name, body.description, body.kind,
                          body.active.value_or(current["active"].get<bool>()), body.payload,
                          db::time_text((*clock)()))
                    .run();
                return require_template(connection, organization.id, id);
            }));
        });

    router.add(
        Method::del, "/api/templates/:id", Access::signed_in, [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& id = call.params.at("id");
            return http::data_reply(database->write([&](db::Connection& connection) {
                require_template(connection, organization.id, id);
                auth::require_operation(connection, principal, auth::Operation::model);
                connection.prepare("UPDATE templates SET active = 0, updated_at = ?2 WHERE id = ?1")
                    .bind(id, db::time_text((*clock)()))
                    .run();
                return require_template(connection, organization.id, id);
            }));
        });
}

}  // namespace modelling::templates
