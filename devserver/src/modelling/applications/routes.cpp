#include "modelling/applications/json.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "logic/catalog_rules.h"
#include "modelling/applications/routes.h"
#include "modelling/templates/drawing.h"

namespace modelling::applications {

using nlohmann::json;

json application_json(db::Connection& connection, std::string_view organization_id,
                      std::string_view application_id) {
    db::Statement query = connection.prepare(
        "SELECT a.id, COALESCE(a.code, ''), a.name, a.description, a.category_id, c.name,"
        " a.status, a.version_selection, a.pending_config_json, a.template_id, a.created_at,"
        " a.updated_at FROM applications a LEFT JOIN categories c ON c.id = a.category_id"
        " WHERE a.id = ?1 AND a.organization_id = ?2");
    query.bind(application_id, organization_id);
    if (!query.step()) {
        throw http::not_found();
    }
    json pending = json::parse(query.text(8), nullptr, false);
    json application{
        {"id", query.text(0)},
        {"code", query.text(1)},
        {"name", query.text(2)},
        {"description", query.text(3)},
        {"categoryId", query.is_null(4) ? json(nullptr) : json(query.text(4))},
        {"category",
         query.is_null(4) ? json(nullptr) : json{{"id", query.text(4)}, {"name", query.text(5)}}},
        {"status", query.text(6)},
        {"versionSelection", query.text(7)},
        {"pendingConfig", pending.is_array() ? pending : json::array()},
        {"createdAt", query.text(10)},
        {"updatedAt", query.text(11)}};
    if (!query.is_null(9)) {
        application["templateId"] = query.text(9);
    }
    json maintainers = json::array();
    json maintainer_ids = json::array();
    db::Statement people = connection.prepare(
        "SELECT u.id, u.name FROM application_maintainers m JOIN users u ON u.id = m.user_id"
        " WHERE m.application_id = ?1 ORDER BY m.position");
    people.bind(application_id);
    while (people.step()) {
        maintainers.push_back(json{{"id", people.text(0)}, {"name", people.text(1)}});
        maintainer_ids.push_back(people.text(0));
    }
    application["maintainers"] = std::move(maintainers);
    application["maintainerUserIds"] = std::move(maintainer_ids);
    json published = json::array();
    db::Statement versions = connection.prepare(
        "SELECT id FROM app_versions WHERE application_id = ?1 AND status = 'published'"
        " ORDER BY number DESC");
    versions.bind(application_id);
    while (versions.step()) {
        published.push_back(versions.text(0));
    }
    application["publishedVersionIds"] = std::move(published);
    return application;
}

namespace {

constexpr std::string_view k_taken_message = "Já existe um aplicativo com este código.";

std::optional<std::string> status_filter(const httplib::Request& request) {
    const std::optional<std::string> status = http::text_filter(request, "status");
    if (status && *status != "draft" && *status != "published" && *status != "unpublished") {
        throw http::invalid_fields(json{{"status", "Situação desconhecida."}});
    }
    return status;
}

struct ListFilters {
    const auth::Principal& principal;
    std::string organization_id;
    std::optional<std::string> q, status, category_id, maintainer_id;
};

ListFilters list_filters(const http::Call& call) {
    return ListFilters{call.who(),
                       auth::require_organization_of(call).id,
                       http::search_text(call.request),
                       status_filter(call.request),
                       http::text_filter(call.request, "categoryId"),
                       http::text_filter(call.request, "maintainerId")};
}

constexpr std::string_view k_list_where =
    " FROM applications a WHERE a.organization_id = ?1"
    " AND (?2 IS NULL OR instr(lower(a.name), lower(?2)) > 0"
    " OR instr(lower(COALESCE(a.code, '')), lower(?2)) > 0)"
    " AND (?3 IS NULL OR a.status = ?3) AND (?4 IS NULL OR a.category_id = ?4)"
    " AND (?5 IS NULL OR EXISTS (SELECT 1 FROM application_maintainers m"
    " WHERE m.application_id = a.id AND m.user_id = ?5))"
    " AND a.id IN (SELECT value FROM json_each(?6))";

// Only the applications the caller may manage.
std::string visible_applications(db::Connection& connection, const ListFilters& filters) {
    return auth::applications_holding(connection, filters.principal,
                                      {auth::Operation::model, auth::Operation::publish});
}

json list_applications(db::Connection& connection, const ListFilters& filters,
                       const http::PageWindow& window) {
    const std::string visible = visible_applications(connection, filters);
    db::Statement query =
        connection.prepare("SELECT a.id" + std::string{k_list_where} +
                           " ORDER BY a.name COLLATE NOCASE, a.id LIMIT ?7 OFFSET ?8");
    query.bind(filters.organization_id, filters.q, filters.status, filters.category_id,
               filters.maintainer_id, visible, window.limit, window.offset);
    std::vector<std::string> ids;
    while (query.step()) {
        ids.push_back(query.text(0));
    }
    json list = json::array();
    for (const std::string& id : ids) {
        list.push_back(application_json(connection, filters.organization_id, id));
    }
    return list;
}

std::int64_t count_applications(db::Connection& connection, const ListFilters& filters) {
    const std::string visible = visible_applications(connection, filters);
    db::Statement query = connection.prepare("SELECT COUNT(*)" + std::string{k_list_where});
    query.bind(filters.organization_id, filters.q, filters.status, filters.category_id,
               filters.maintainer_id, visible);
    query.step();
    return query.integer(0);
}

// A trimmed text member; none when absent or null; a message when it is not a text.
std::optional<std::string> optional_text(const json& body, const std::string& key, json& errors) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        errors[key] = "Deve ser um texto.";
        return std::nullopt;
    }
    return std::string{http::trim(found->get<std::string>())};
}

// The editable members of an application body. Absent members stay as they are on update.
struct ApplicationDraft {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::optional<std::string>> category_id;  // set: the new one (none: no category)
    std::optional<std::vector<std::string>> maintainers;
    std::optional<std::string> version_selection;
};

void check_code(db::Connection& connection, std::string_view organization_id,
                const std::string& code, json& errors) {
    if (const std::optional<std::string> error = logic::catalog::code_error(code)) {
        errors["code"] = *error;
        return;
    }
    db::Statement taken = connection.prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE organization_id = ?1 AND code = ?2)");
    taken.bind(organization_id, code);
    taken.step();
    if (taken.integer(0) != 0 && errors.empty()) {
        throw http::ApiError(409, "application_code_taken", std::string{k_taken_message},
                             json{{"code", k_taken_message}});
    }
}

std::string read_name(const json& body, json& errors) {
    const std::optional<std::string> name = optional_text(body, "name", errors);
    if (errors.contains("name")) {
        return {};
    }
    // Unlike a category's, an application's name need not hold a letter or digit.
    if (const std::optional<std::string> error =
            http::name_error(name.value_or(""), 80, http::LetterOrDigit::not_required)) {
        errors["name"] = *error;
    }
    return name.value_or("");
}

ApplicationDraft read_draft(db::Connection& connection, std::string_view organization_id,
                            const json& body, const std::optional<std::string>& current_category,
                            json& errors) {
    ApplicationDraft draft;
    draft.name = read_name(body, errors);
    draft.description = optional_text(body, "description", errors);
    if (draft.description && http::character_count(*draft.description) > 500) {
        errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    if (body.contains("categoryId")) {
        const std::optional<std::string> id = optional_text(body, "categoryId", errors);
        if (!id || id->empty()) {
            draft.category_id = std::optional<std::string>{};
        } else {
            db::Statement category = connection.prepare(
                "SELECT active FROM categories WHERE id = ?1 AND organization_id = ?2");
            category.bind(*id, organization_id);
            if (!category.step()) {
                errors["categoryId"] = "Categoria não encontrada.";
            } else if (category.integer(0) == 0 && current_category != *id) {
                // An inactive category may stay where it is, but nobody new chooses it.
                errors["categoryId"] = "Escolha uma categoria ativa.";
            }
            draft.category_id = id;
        }
    }
    if (body.contains("maintainerUserIds") && !body["maintainerUserIds"].is_null()) {
        const json& ids = body["maintainerUserIds"];
        std::vector<std::string> people;
        if (!ids.is_array()) {
            errors["maintainerUserIds"] = "Deve ser uma lista.";
        } else {
            for (const json& id : ids) {
                if (!id.is_string()) {
                    errors["maintainerUserIds"] = "Escolha pessoas da organização.";
                    break;
                }
                const std::string user_id{http::trim(id.get<std::string>())};
                db::Statement member = connection.prepare(
                    "SELECT EXISTS (SELECT 1 FROM memberships WHERE user_id = ?1"
                    " AND organization_id = ?2)");
                member.bind(user_id, organization_id);
                member.step();
                if (member.integer(0) == 0) {
                    errors["maintainerUserIds"] = "Escolha pessoas da organização.";
                    break;
                }
                if (std::ranges::find(people, user_id) == people.end()) {
                    people.push_back(user_id);
                }
            }
        }
        draft.maintainers = std::move(people);
    }
    if (body.contains("versionSelection") && !body["versionSelection"].is_null()) {
        const json& selection = body["versionSelection"];
        if (selection != json("default") && selection != json("explicit")) {
            errors["versionSelection"] = "Use default ou explicit.";
        } else {
            draft.version_selection = selection.get<std::string>();
        }
    }
    return draft;
}

void store_maintainers(db::Connection& connection, std::string_view application_id,
                       const std::vector<std::string>& people) {
    connection.prepare("DELETE FROM application_maintainers WHERE application_id = ?1")
        .bind(application_id)
        .run();
    for (std::size_t i = 0; i < people.size(); ++i) {
        connection
            .prepare(
                "INSERT INTO application_maintainers (application_id, user_id, position)"
                " VALUES (?1, ?2, ?3)")
            .bind(application_id, people[i], static_cast<std::int64_t>(i))
            .run();
    }
}

std::string current_status(db::Connection& connection, std::string_view application_id) {
    db::Statement query = connection.prepare("SELECT status FROM applications WHERE id = ?1");
    query.bind(application_id);
    query.step();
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

    http::add_paged(router, *database, "/api/applications",
                    http::PagedList<ListFilters>{auth::require_organization_of, list_filters,
                                                 list_applications, count_applications});

    // Every application of the organisation by name, for pickers.
    router.add(
        Method::get, "/api/applications/options", Access::signed_in, [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const std::optional<std::string> q = http::search_text(call.request);
            return http::data_reply(database->read([&](db::Connection& connection) {
                db::Statement query = connection.prepare(
                    "SELECT id, name FROM applications WHERE organization_id = ?1"
                    " AND (?2 IS NULL OR instr(lower(name), lower(?2)) > 0"
                    " OR instr(lower(COALESCE(code, '')), lower(?2)) > 0)"
                    " ORDER BY name COLLATE NOCASE, id LIMIT 50");
                query.bind(organization.id, q);
                json list = json::array();
                while (query.step()) {
                    list.push_back(json{{"id", query.text(0)}, {"name", query.text(1)}});
                }
                return list;
            }));
        });

    router.add(
        Method::get, "/api/applications/:appId", Access::signed_in, [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(database->read([&](db::Connection& connection) {
                return application_json(connection, organization.id, call.params.at("appId"));
            }));
        });

    // A new application without versions; needs "model" in the organisation.
    router.add(
        Method::post, "/api/applications", Access::signed_in,
        [database, clock, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return idempotency->run(call, [&] {
                return database->write([&](db::Connection& connection) {
                    auth::require_operation(connection, principal, auth::Operation::model);
                    const json body = http::parse_object(call.request.body);
                    json errors = json::object();
                    const std::string code = logic::catalog::normalize_code(
                        optional_text(body, "code", errors).value_or(""));
                    const ApplicationDraft draft =
                        read_draft(connection, organization.id, body, std::nullopt, errors);
                    check_code(connection, organization.id, code, errors);
                    if (!errors.empty()) {
                        throw http::invalid_fields(errors);
                    }
                    db::Transaction transaction(connection);
                    const std::string id = auth::new_id("app");
                    const std::string now = db::time_text((*clock)());
                    connection
                        .prepare(
                            "INSERT INTO applications (id, organization_id, name, code,"
                            " description, category_id, status, created_at, updated_at)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'draft', ?7, ?7)")
                        .bind(id, organization.id, draft.name, code, draft.description.value_or(""),
                              draft.category_id.value_or(std::nullopt), now)
                        .run();
                    store_maintainers(connection, id,
                                      draft.maintainers.value_or(std::vector<std::string>{}));
                    json application = application_json(connection, organization.id, id);
                    transaction.commit();
                    return http::data_reply(application, 201);
                });
            });
        });

    // A new application whose version 1 is a draft holding the template's drawing; what the
    // drawing still lacks is answered in pendingConfig.
    router.add(
        Method::post, "/api/applications/from-template", Access::signed_in,
        [database, clock, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            return idempotency->run(call, [&] {
                return database->write([&](db::Connection& connection) {
                    auth::require_operation(connection, principal, auth::Operation::model);
                    const json body = http::parse_object(call.request.body);
                    json errors = json::object();
                    const std::string template_id =
                        optional_text(body, "templateId", errors).value_or("");
                    std::optional<templates::TemplateDrawing> drawing;
                    if (template_id.empty()) {
                        errors["templateId"] = "Selecione um template.";
                    } else {
                        drawing =
                            templates::template_drawing(connection, organization.id, template_id);
                        if (!drawing) {
                            errors["templateId"] = "Template não encontrado.";
                        } else if (!drawing->active) {
                            errors["templateId"] = "Escolha um template ativo.";
                        }
                    }
                    const std::string code = logic::catalog::normalize_code(
                        optional_text(body, "code", errors).value_or(""));
                    const std::string name = read_name(body, errors);
                    check_code(connection, organization.id, code, errors);
                    if (!errors.empty()) {
                        throw http::invalid_fields(errors);
                    }
                    db::Transaction transaction(connection);
                    const std::string id = auth::new_id("app");
                    const std::string now = db::time_text((*clock)());
                    const json pending = logic::catalog::pending_configuration(
                        drawing->drawing.flow, drawing->drawing.form);
                    connection
                        .prepare(
                            "INSERT INTO applications (id, organization_id, name, code,"
                            " description, status, pending_config_json, template_id, created_at,"
                            " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'draft', ?6, ?7, ?8, ?8)")
                        .bind(id, organization.id, name, code, drawing->description, pending.dump(),
                              template_id, now)
                        .run();
                    templates::insert_drawn_version(
                        connection,
                        templates::DrawnVersion{auth::new_id("ver"), id, organization.id,
                                                "Criada a partir do template " + drawing->name,
                                                principal.user.id, now},
                        drawing->drawing);
                    json application = application_json(connection, organization.id, id);
                    transaction.commit();
                    return http::data_reply(application, 201);
                });
            });
        });

    // The code never changes; absent members keep their values.
    router.add(
        Method::put, "/api/applications/:appId", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& application_id = call.params.at("appId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json current = application_json(connection, organization.id, application_id);
                auth::require_operation(connection, principal, auth::Operation::model,
                                        application_id);
                const json body = http::parse_object(call.request.body);
                json errors = json::object();
                const std::optional<std::string> current_category =
                    current["categoryId"].is_string()
                        ? std::optional{current["categoryId"].get<std::string>()}
                        : std::nullopt;
                const ApplicationDraft draft =
                    read_draft(connection, organization.id, body, current_category, errors);
                if (!errors.empty()) {
                    throw http::invalid_fields(errors);
                }
                db::Transaction transaction(connection);
                connection
                    .prepare(
                        "UPDATE applications SET name = ?2, description = ?3, category_id = ?4,"
                        " version_selection = ?5, updated_at = ?6 WHERE id = ?1")
                    .bind(application_id, draft.name,
                          draft.description.value_or(current["description"].get<std::string>()),
                          draft.category_id.value_or(current_category),
                          draft.version_selection.value_or(
                              current["versionSelection"].get<std::string>()),
                          db::time_text((*clock)()))
                    .run();
                if (draft.maintainers) {
                    store_maintainers(connection, application_id, *draft.maintainers);
                }
                json application = application_json(connection, organization.id, application_id);
                transaction.commit();
                return application;
            }));
        });

    // Publishing the application needs one of its versions published; both need "publish".
    router.add(
        Method::put, "/api/applications/:appId/publish", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& application_id = call.params.at("appId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json current = application_json(connection, organization.id, application_id);
                auth::require_operation(connection, principal, auth::Operation::publish,
                                        application_id);
                if (current["publishedVersionIds"].empty()) {
                    throw http::ApiError(409, "application_without_published_version",
                                         "Publique uma versão antes de publicar o aplicativo.");
                }
                connection
                    .prepare(
                        "UPDATE applications SET status = 'published', updated_at = ?2"
                        " WHERE id = ?1")
                    .bind(application_id, db::time_text((*clock)()))
                    .run();
                return application_json(connection, organization.id, application_id);
            }));
        });

    router.add(Method::put, "/api/applications/:appId/unpublish", Access::signed_in,
               [database, clock](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   const std::string& application_id = call.params.at("appId");
                   return http::data_reply(database->write([&](db::Connection& connection) {
                       application_json(connection, organization.id, application_id);
                       auth::require_operation(connection, principal, auth::Operation::publish,
                                               application_id);
                       if (current_status(connection, application_id) != "published") {
                           throw http::ApiError(409, "application_not_published",
                                                "O aplicativo não está publicado.");
                       }
                       connection
                           .prepare(
                               "UPDATE applications SET status = 'unpublished', updated_at = ?2"
                               " WHERE id = ?1")
                           .bind(application_id, db::time_text((*clock)()))
                           .run();
                       return application_json(connection, organization.id, application_id);
                   }));
               });
}

}  // namespace modelling::applications
