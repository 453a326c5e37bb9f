#include <optional>
#include <set>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "logic/autofill.h"
#include "logic/validation.h"
#include "modelling/forms/routes.h"
#include "modelling/versions/access.h"

// A version's form and what hangs on it: the field states of each flow step and the fill rules.
namespace modelling::forms {
namespace {

using nlohmann::json;

struct StoredForm {
    json document;
    std::int64_t revision;
    std::optional<std::string> updated_at;
};

StoredForm load_form(db::Connection& connection, std::string_view version_id) {
    db::Statement query = connection.prepare(
        "SELECT form_json, form_revision, form_updated_at FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        throw http::not_found();
    }
    return StoredForm{versions::stored_object(query.text(0)), query.integer(1),
                      query.is_null(2) ? std::nullopt : std::optional{query.text(2)}};
}

json form_json(std::string_view version_id, const StoredForm& form) {
    json answer{{"versionId", version_id},
                {"revision", form.revision},
                {"fields", form.document.value("fields", json::array())},
                {"groups", form.document.value("groups", json::array())}};
    if (form.updated_at) {
        answer["updatedAt"] = *form.updated_at;
    }
    return answer;
}

// Checks a list of items that each need a unique, non-empty string id.
void check_items(const json& body, const std::string& name, json& errors) {
    if (!body.contains(name)) {
        if (name == "fields") {
            errors[name] = "Informe a lista de campos.";
        }
        return;
    }
    const json& items = body[name];
    if (!items.is_array()) {
        errors[name] = "Deve ser uma lista.";
        return;
    }
    std::set<std::string, std::less<>> seen;
    for (const json& item : items) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() ||
            item["id"].get<std::string>().empty()) {
            errors[name] = "Cada item precisa de um identificador.";
            return;
        }
        if (!seen.insert(item["id"].get<std::string>()).second) {
            errors[name] = "Identificador repetido: " + item["id"].get<std::string>() + ".";
            return;
        }
    }
}

// The revision the save was based on: an integer from 0.
std::int64_t read_revision(const json& body, json& errors) {
    if (!body.contains("revision") || !body["revision"].is_number_integer() ||
        body["revision"].get<std::int64_t>() < 0) {
        errors["revision"] = "Informe a revisão carregada.";
        return -1;
    }
    return body["revision"].get<std::int64_t>();
}

std::optional<std::string> text_or_null(const db::Statement& row, int column) {
    return row.is_null(column) ? std::nullopt : std::optional{row.text(column)};
}

// Field id → { visible, editable, required, availableToRules }: a state says only what it
// changes from the default, as the page reads it.
json read_field_states(const json& body) {
    if (!body.contains("fields") || !body["fields"].is_object()) {
        throw http::invalid_fields(json{{"fields", "Informe os estados dos campos."}});
    }
    json states = json::object();
    for (const auto& [field_id, state] : body["fields"].items()) {
        if (field_id.empty() || !state.is_object()) {
            throw http::invalid_fields(
                json{{"fields", "Cada campo precisa de um identificador e de um estado."}});
        }
        states[field_id] =
            json{{"visible", state.value("visible", json(true)) != json(false)},
                 {"editable", state.value("editable", json(true)) != json(false)},
                 {"required", state.value("required", json(false)) == json(true)},
                 {"availableToRules", state.value("availableToRules", json(true)) != json(false)}};
    }
    return states;
}

std::optional<json> find_step_states(db::Connection& connection, std::string_view version_id,
                                     std::string_view step_id) {
    db::Statement query = connection.prepare(
        "SELECT fields_json, updated_at FROM step_field_rules WHERE version_id = ?1 AND step_id = "
        "?2");
    query.bind(version_id, step_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return json{{"stepId", step_id},
                {"fields", versions::stored_object(query.text(0))},
                {"updatedAt", query.text(1)}};
}

json step_states_json(db::Connection& connection, std::string_view version_id,
                      std::string_view step_id) {
    return find_step_states(connection, version_id, step_id)
        .value_or(json{{"stepId", step_id}, {"fields", json::object()}});
}

struct StoredRules {
    json rules;
    std::optional<std::string> updated_at;
};

StoredRules load_rules(db::Connection& connection, std::string_view version_id) {
    db::Statement query = connection.prepare(
        "SELECT autofill_json, autofill_updated_at FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        throw http::not_found();
    }
    json rules = json::parse(query.text(0), nullptr, false);
    return StoredRules{rules.is_array() ? rules : json::array(), text_or_null(query, 1)};
}

json rules_json(const StoredRules& stored) {
    json answer{{"rules", stored.rules}};
    if (stored.updated_at) {
        answer["updatedAt"] = *stored.updated_at;
    }
    return answer;
}

// The rules as they are kept: objects with a unique id (a missing one becomes regra_<n>), the
// rest as the editor sent it.
json read_rules(const json& body) {
    if (!body.contains("rules") || !body["rules"].is_array()) {
        throw http::invalid_fields(json{{"rules", "Informe a lista de regras."}});
    }
    json rules = json::array();
    std::set<std::string, std::less<>> seen;
    for (const json& rule : body["rules"]) {
        if (!rule.is_object()) {
            throw http::invalid_fields(json{{"rules", "Cada regra deve ser um objeto."}});
        }
        json kept = rule;
        if (!kept.contains("id") || !kept["id"].is_string() ||
            kept["id"].get<std::string>().empty()) {
            kept["id"] = "regra_" + std::to_string(rules.size() + 1);
        }
        if (!seen.insert(kept["id"].get<std::string>()).second) {
            throw http::invalid_fields(json{{"rules", "Identificador de regra repetido: " +
                                                          kept["id"].get<std::string>() + "."}});
        }
        if (kept.contains("targets") && !kept["targets"].is_array()) {
            throw http::invalid_fields(json{{"rules", "Os destinos devem ser uma lista."}});
        }
        rules.push_back(std::move(kept));
    }
    return rules;
}

std::string text_member(const json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw http::invalid_fields(json{{key, "Deve ser um texto."}});
    }
    return found->get<std::string>();
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/app-versions/:versionId/form", Access::signed_in,
               [database](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::string& version_id = call.params.at("versionId");
                   return http::data_reply(database->read([&](db::Connection& connection) {
                       versions::require_version(connection, organization.id, version_id);
                       return form_json(version_id, load_form(connection, version_id));
                   }));
               });

    // Saves a draft's form when the caller loaded the stored revision; the revision goes up by
    // one.
    router.add(
        Method::put, "/api/app-versions/:versionId/form", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal,
                                        version["applicationId"].get<std::string>());
                const json body = http::parse_object(call.request.body);
                json errors = json::object();
                const std::int64_t revision = read_revision(body, errors);
                check_items(body, "fields", errors);
                check_items(body, "groups", errors);
                if (!errors.empty()) {
                    throw http::invalid_fields(errors);
                }
                db::Transaction transaction(connection);
                if (version["status"] != "draft") {
                    throw http::ApiError(409, "version_not_draft",
                                         "Só é possível alterar versões em rascunho.");
                }
                const StoredForm stored = load_form(connection, version_id);
                if (stored.revision != revision) {
                    throw http::ApiError(
                        409, "revision_conflict",
                        "O formulário foi alterado por outra pessoa. Recarregue para continuar.");
                }
                const json document{{"fields", body["fields"]},
                                    {"groups", body.value("groups", json::array())}};
                const std::string now = db::time_text((*clock)());
                connection
                    .prepare(
                        "UPDATE app_versions SET form_json = ?2, form_revision = ?3,"
                        " form_updated_at = ?4 WHERE id = ?1")
                    .bind(version_id, document.dump(), revision + 1, now)
                    .run();
                transaction.commit();
                return form_json(version_id, StoredForm{document, revision + 1, now});
            }));
        });

    // Checks data against the version's form: { valid, errors, totals }.
    router.add(Method::post, "/api/app-versions/:versionId/form/validate", Access::signed_in,
               [database](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::string& version_id = call.params.at("versionId");
                   const StoredForm form = database->read([&](db::Connection& connection) {
                       versions::require_version(connection, organization.id, version_id);
                       return load_form(connection, version_id);
                   });
                   const json body = http::parse_object(call.request.body);
                   const json data = body.value("data", json::object());
                   if (!data.is_object()) {
                       throw http::invalid_fields(json{{"data", "Deve ser um objeto."}});
                   }
                   return http::data_reply(logic::validate_form(form.document, data, nullptr));
               });

    router.add(Method::get, "/api/app-versions/:versionId/form/step-rules/:stepId",
               Access::signed_in, [database](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::string& version_id = call.params.at("versionId");
                   return http::data_reply(database->read([&](db::Connection& connection) {
                       versions::require_version(connection, organization.id, version_id);
                       return step_states_json(connection, version_id, call.params.at("stepId"));
                   }));
               });

    router.add(
        Method::put, "/api/app-versions/:versionId/form/step-rules/:stepId", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            const std::string& step_id = call.params.at("stepId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal,
                                        version["applicationId"].get<std::string>());
                const json states = read_field_states(http::parse_object(call.request.body));
                versions::require_draft(version);
                connection
                    .prepare(
                        "INSERT INTO step_field_rules (version_id, step_id, fields_json, "
                        "updated_at)"
                        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (version_id, step_id) DO UPDATE"
                        " SET fields_json = excluded.fields_json, updated_at = excluded.updated_at")
                    .bind(version_id, step_id, states.dump(), db::time_text((*clock)()))
                    .run();
                return step_states_json(connection, version_id, step_id);
            }));
        });

    router.add(Method::get, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
               [database](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::string& version_id = call.params.at("versionId");
                   return http::data_reply(database->read([&](db::Connection& connection) {
                       versions::require_version(connection, organization.id, version_id);
                       return rules_json(load_rules(connection, version_id));
                   }));
               });

    // Rules whose reads and writes chain back to a field they started from are refused with the
    // cycle's field ids, so the editor can mark them.
    router.add(
        Method::put, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal,
                                        version["applicationId"].get<std::string>());
                const json rules = read_rules(http::parse_object(call.request.body));
                versions::require_draft(version);
                if (const std::vector<std::string> cycle = logic::find_autofill_cycle(rules);
                    !cycle.empty()) {
                    throw http::ApiError(400, "autofill_cycle",
                                         "As regras de preenchimento formam um ciclo entre campos.")
                        .with("path", cycle);
                }
                const std::string now = db::time_text((*clock)());
                connection
                    .prepare(
                        "UPDATE app_versions SET autofill_json = ?2, autofill_updated_at = ?3"
                        " WHERE id = ?1")
                    .bind(version_id, rules.dump(), now)
                    .run();
                return rules_json(StoredRules{rules, now});
            }));
        });

    // Runs the rules a change (or, with no changed field, the opening of the form) triggers.
    router.add(
        Method::post, "/api/app-versions/:versionId/form/autofill", Access::signed_in,
        [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const std::string& version_id = call.params.at("versionId");
            const json body = http::parse_object(call.request.body);
            const std::string step_id = text_member(body, "stepId");
            const std::string changed = text_member(body, "changedFieldId");
            const json data = body.value("data", json::object());
            if (!data.is_object()) {
                throw http::invalid_fields(json{{"data", "Deve ser um objeto."}});
            }
            struct Inputs {
                StoredForm form;
                StoredRules rules;
                json states;
            };
            const Inputs inputs = database->read([&](db::Connection& connection) {
                versions::require_version(connection, organization.id, version_id);
                json states = step_id.empty()
                                  ? json()
                                  : versions::step_field_states(connection, version_id, step_id);
                return Inputs{load_form(connection, version_id), load_rules(connection, version_id),
                              std::move(states)};
            });
            return http::data_reply(logic::run_autofill(
                inputs.rules.rules,
                logic::AutofillContext{inputs.form.document, data, inputs.states, changed}));
        });
}

}  // namespace modelling::forms
