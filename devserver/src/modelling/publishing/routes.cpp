#include <optional>
#include <string>
#include <vector>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "logic/catalog_rules.h"
#include "logic/flow_validation.h"
#include "modelling/applications/json.h"
#include "modelling/publishing/audiences.h"
#include "modelling/publishing/routes.h"
#include "modelling/versions/access.h"

// A version's way out: its description, publication behind the validation gate, who may start
// requests on it, and the public form of a draft.
namespace modelling::publishing {
namespace {

using nlohmann::json;

json start_states(db::Connection& connection, std::string_view version_id,
                  const std::optional<std::string>& step_id) {
    return step_id ? versions::step_field_states(connection, version_id, *step_id) : json::object();
}

const json& k_no_public_access() {
    static const json config{{"enabled", false},
                             {"identification", json::array()},
                             {"sharedFieldIds", json::array()},
                             {"sharedDocuments", false},
                             {"allowAttachments", false}};
    return config;
}

json public_access_of(db::Connection& connection, std::string_view version_id) {
    db::Statement query =
        connection.prepare("SELECT config_json FROM version_public_access WHERE version_id = ?1");
    query.bind(version_id);
    return query.step() ? versions::stored_object(query.text(0)) : k_no_public_access();
}

std::string application_of(const json& version) {
    return version["applicationId"].get<std::string>();
}

enum class Publication { check_only, apply };

struct PublishRequest {
    const auth::Principal& principal;
    std::string organization_id;
    std::string version_id;
    std::string body;
};

// Checks a publication and, when asked, makes it: the version record afterwards (null when only
// checking). A version already published passes the check, so that a retry reaches the stored
// answer.
json publish_version(db::Connection& connection, const PublishRequest& request,
                     Publication publication, const std::string& now) {
    const json version =
        versions::require_version(connection, request.organization_id, request.version_id);
    const std::string application_id = application_of(version);
    auth::require_operation(connection, request.principal, auth::Operation::publish,
                            application_id);
    const std::string status = version["status"].get<std::string>();
    if (publication == Publication::check_only && status == "published") {
        return nullptr;
    }
    const json body = request.body.empty() ? json::object() : http::parse_object(request.body);
    std::optional<std::vector<logic::catalog::Audience>> audiences;
    if (body.contains("audiences") && !body["audiences"].is_null()) {
        audiences = checked_audiences(connection, request.organization_id, body["audiences"]);
    }
    if (body.contains("isDefault") && !body["isDefault"].is_boolean() &&
        !body["isDefault"].is_null()) {
        throw http::invalid_fields(json{{"isDefault", "Use verdadeiro ou falso."}});
    }
    const bool make_default = body.value("isDefault", json(false)) == json(true);
    if (status != "draft" && status != "unpublished") {
        throw http::ApiError(409, "version_not_publishable",
                             "Só é possível publicar versões em rascunho ou com a publicação "
                             "retirada.");
    }
    const versions::VersionDocuments documents =
        versions::load_documents(connection, request.version_id);
    const logic::FlowValidation validation = logic::validate_flow(documents.flow, documents.form);
    if (!validation.blocking.empty()) {
        const json findings = logic::validation_json(validation);
        throw http::ApiError(409, "publish_blocked",
                             "A versão tem pendências que impedem a publicação.")
            .with("blocking", findings["blocking"])
            .with("warnings", findings["warnings"]);
    }
    if (publication == Publication::check_only) {
        return nullptr;
    }
    db::Transaction transaction(connection);
    if (audiences) {
        store_audiences(connection, request.version_id, *audiences);
    }
    connection
        .prepare(
            "UPDATE app_versions SET status = 'published', published_at = ?2, published_by = ?3,"
            " is_default = 0 WHERE id = ?1")
        .bind(request.version_id, now, request.principal.user.id)
        .run();
    versions::settle_default_version(
        connection, application_id,
        make_default ? std::optional{request.version_id} : std::nullopt);
    // A first publication takes the application out of its draft state; what a template left to
    // configure is settled once the gate has passed.
    connection
        .prepare(
            "UPDATE applications SET status = CASE WHEN status = 'draft' THEN 'published'"
            " ELSE status END, pending_config_json = '[]', updated_at = ?2 WHERE id = ?1")
        .bind(application_id, now)
        .run();
    json published =
        versions::require_version(connection, request.organization_id, request.version_id);
    transaction.commit();
    return published;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    // { changeDescription }: only drafts change.
    router.add(
        Method::put, "/api/app-versions/:versionId", Access::signed_in,
        [database](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal, application_of(version));
                const json body = http::parse_object(call.request.body);
                const auto found = body.find("changeDescription");
                if (found == body.end() || !found->is_string()) {
                    throw http::invalid_fields(
                        json{{"changeDescription", "Informe uma descrição para esta versão."}});
                }
                const std::string description{http::trim(found->get<std::string>())};
                if (description.empty()) {
                    throw http::invalid_fields(
                        json{{"changeDescription", "Informe uma descrição para esta versão."}});
                }
                if (http::character_count(description) > 500) {
                    throw http::invalid_fields(
                        json{{"changeDescription", "Use no máximo 500 caracteres."}});
                }
                versions::require_draft(version);
                connection.prepare("UPDATE app_versions SET change_description = ?2 WHERE id = ?1")
                    .bind(version_id, description)
                    .run();
                return versions::require_version(connection, organization.id, version_id);
            }));
        });

    // { audiences?, isDefault? }: a draft or withdrawn version whose validation has no blocking
    // issue; otherwise 409 publish_blocked with the issues under `blocking` (and `warnings`).
    // The checks run once before the Idempotency-Key is consulted, so that a refusal is not
    // replayed to a retry made after the flow was fixed; only the publication itself is kept.
    router.add(
        Method::post, "/api/app-versions/:versionId/publish", Access::signed_in,
        [database, clock, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            const PublishRequest request{principal, organization.id, version_id, call.request.body};
            database->read([&](db::Connection& connection) {
                publish_version(connection, request, Publication::check_only, {});
            });
            return idempotency->run(call, [&] {
                return http::data_reply(database->write([&](db::Connection& connection) {
                    return publish_version(connection, request, Publication::apply,
                                           db::time_text((*clock)()));
                }));
            });
        });

    // New requests can no longer choose the version; the default moves to the newest other
    // published version.
    router.add(
        Method::post, "/api/app-versions/:versionId/unpublish", Access::signed_in,
        [database](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                const std::string application_id = application_of(version);
                auth::require_operation(connection, principal, auth::Operation::publish,
                                        application_id);
                if (version["status"] != "published") {
                    throw http::ApiError(409, "version_not_published",
                                         "Esta versão não está publicada.");
                }
                db::Transaction transaction(connection);
                connection
                    .prepare(
                        "UPDATE app_versions SET status = 'unpublished', is_default = 0"
                        " WHERE id = ?1")
                    .bind(version_id)
                    .run();
                versions::settle_default_version(connection, application_id, std::nullopt);
                json withdrawn = versions::require_version(connection, organization.id, version_id);
                transaction.commit();
                return withdrawn;
            }));
        });

    router.add(
        Method::put, "/api/app-versions/:versionId/audiences", Access::signed_in,
        [database](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal, application_of(version));
                const json body = http::parse_object(call.request.body);
                const std::vector<logic::catalog::Audience> audiences =
                    checked_audiences(connection, organization.id,
                                      body.contains("audiences") ? body["audiences"] : json());
                db::Transaction transaction(connection);
                store_audiences(connection, version_id, audiences);
                json answer = versions::require_version(connection, organization.id, version_id);
                transaction.commit();
                return answer;
            }));
        });

    // Only drafts have their public form read or changed: 409 version_not_draft otherwise.
    router.add(Method::get, "/api/app-versions/:versionId/public-access", Access::signed_in,
               [database](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   const std::string& version_id = call.params.at("versionId");
                   return http::data_reply(database->read([&](db::Connection& connection) {
                       const json version =
                           versions::require_version(connection, organization.id, version_id);
                       versions::require_model(connection, principal, application_of(version));
                       versions::require_draft(version);
                       return public_access_of(connection, version_id);
                   }));
               });

    router.add(
        Method::put, "/api/app-versions/:versionId/public-access", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal, application_of(version));
                versions::require_draft(version);
                logic::catalog::PublicAccessReading reading =
                    logic::catalog::read_public_access(http::parse_object(call.request.body));
                if (!reading.errors.empty()) {
                    throw http::invalid_fields(reading.errors);
                }
                const versions::VersionDocuments documents =
                    versions::load_documents(connection, version_id);
                const std::optional<std::string> start =
                    logic::catalog::first_start_event(documents.flow);
                const json errors = logic::catalog::public_access_errors(
                    reading.config, documents.form, start.has_value(),
                    start_states(connection, version_id, start));
                if (!errors.empty()) {
                    throw http::invalid_fields(errors);
                }
                connection
                    .prepare(
                        "INSERT INTO version_public_access (version_id, config_json, updated_at)"
                        " VALUES (?1, ?2, ?3) ON CONFLICT (version_id) DO UPDATE SET"
                        " config_json = excluded.config_json, updated_at = excluded.updated_at")
                    .bind(version_id, reading.config.dump(), db::time_text((*clock)()))
                    .run();
                return reading.config;
            }));
        });
}

}  // namespace modelling::publishing
