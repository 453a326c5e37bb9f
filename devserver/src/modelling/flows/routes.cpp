#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "logic/expressions.h"
#include "logic/flow_validation.h"
#include "modelling/flows/routes.h"
#include "modelling/versions/access.h"

namespace modelling::flows {
namespace {

using nlohmann::json;

struct StoredFlow {
    json document;  // { elements, connections, updatedAt? }
    std::int64_t revision;
};

StoredFlow load_flow(db::Connection& connection, std::string_view version_id) {
    db::Statement query =
        connection.prepare("SELECT flow_json, flow_revision FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        throw http::not_found();
    }
    return StoredFlow{versions::stored_object(query.text(0)), query.integer(1)};
}

const json& list_or_empty(const json& document, std::string_view key) {
    static const json empty = json::array();
    const auto found = document.find(key);
    return found != document.end() && found->is_array() ? *found : empty;
}

// The flow as the page reads it.
json flow_answer(const StoredFlow& flow) {
    json answer{{"revision", flow.revision},
                {"elements", list_or_empty(flow.document, "elements")},
                {"connections", list_or_empty(flow.document, "connections")}};
    const auto updated = flow.document.find("updatedAt");
    if (updated != flow.document.end() && updated->is_string() && !updated->empty()) {
        answer["updatedAt"] = *updated;
    }
    return answer;
}

bool is_finite_number(const json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

bool is_whole_number(const json& value) {
    return is_finite_number(value) && value.get<double>() == std::floor(value.get<double>());
}

// A member that may be absent or null; otherwise it must pass the test.
template <typename Test>
bool optional_member_is(const json& object, std::string_view key, Test test) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() || test(*found);
}

bool is_point(const json& value, std::string_view x, std::string_view y) {
    return value.is_object() && value.contains(x) && value.contains(y) &&
           is_finite_number(value[std::string{x}]) && is_finite_number(value[std::string{y}]);
}

bool is_non_empty_text(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && !found->get<std::string>().empty();
}

// Collects the problems of a save body, one message per member path ("elements[2].id"). Ids must
// be unique so that connections and error paths name one thing; the graph itself (dangling or
// repeated connections, missing events) is stored as sent and reported by the validation.
class FlowBodyCheck {
  public:
    explicit FlowBodyCheck(const json& body) : m_body(body) {}

    json run() {
        if (!m_body.contains("revision") || !m_body["revision"].is_number_integer() ||
            m_body["revision"].get<std::int64_t>() < 0) {
            m_errors["revision"] = "Informe a revisão carregada.";
        }
        if (!m_body.contains("elements")) {
            m_errors["elements"] = "Informe a lista de elementos.";
        } else if (!m_body["elements"].is_array()) {
            m_errors["elements"] = "Deve ser uma lista.";
        } else {
            check_elements(m_body["elements"]);
        }
        if (m_body.contains("connections") && !m_body["connections"].is_array()) {
            m_errors["connections"] = "Deve ser uma lista.";
        } else if (m_body.contains("connections")) {
            check_connections(m_body["connections"]);
        }
        return m_errors;
    }

  private:
    void fail(const std::string& path, std::string message) {
        if (!m_errors.contains(path)) {
            m_errors[path] = std::move(message);
        }
    }

    void check_elements(const json& elements) {
        std::unordered_set<std::string> ids;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const json& element = elements[i];
            const std::string at = "elements[" + std::to_string(i) + "]";
            if (!element.is_object()) {
                fail(at, "Cada elemento deve ser um objeto.");
                continue;
            }
            if (!is_non_empty_text(element, "id")) {
                fail(at + ".id", "Informe o identificador do elemento.");
            } else if (!ids.insert(element["id"].get<std::string>()).second) {
                fail(at + ".id",
                     "Identificador repetido: " + element["id"].get<std::string>() + ".");
            }
            if (!is_non_empty_text(element, "type")) {
                fail(at + ".type", "Informe o tipo do elemento.");
            }
            if (!optional_member_is(element, "name", [](const json& v) { return v.is_string(); })) {
                fail(at + ".name", "Deve ser um texto.");
            }
            if (!optional_member_is(element, "position",
                                    [](const json& v) { return is_point(v, "x", "y"); })) {
                fail(at + ".position", "Informe x e y numéricos.");
            }
            if (!optional_member_is(element, "size", [](const json& v) {
                    return is_point(v, "w", "h") && v["w"].get<double>() > 0 &&
                           v["h"].get<double>() > 0;
                })) {
                fail(at + ".size", "Informe w e h maiores que zero.");
            }
            if (!optional_member_is(element, "config",
                                    [](const json& v) { return v.is_object(); })) {
                fail(at + ".config", "Deve ser um objeto.");
            }
        }
    }

    void check_connections(const json& connections) {
        std::unordered_set<std::string> ids;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const json& connection = connections[i];
            const std::string at = "connections[" + std::to_string(i) + "]";
            if (!connection.is_object()) {
                fail(at, "Cada conexão deve ser um objeto.");
                continue;
            }
            if (!is_non_empty_text(connection, "id")) {
                fail(at + ".id", "Informe o identificador da conexão.");
            } else if (!ids.insert(connection["id"].get<std::string>()).second) {
                fail(at + ".id",
                     "Identificador repetido: " + connection["id"].get<std::string>() + ".");
            }
            if (!is_non_empty_text(connection, "sourceId")) {
                fail(at + ".sourceId", "Informe o elemento de origem.");
            }
            if (!is_non_empty_text(connection, "targetId")) {
                fail(at + ".targetId", "Informe o elemento de destino.");
            }
            if (!optional_member_is(connection, "order", is_whole_number)) {
                fail(at + ".order", "Deve ser um número inteiro.");
            }
            if (!optional_member_is(connection, "isDefault",
                                    [](const json& v) { return v.is_boolean(); })) {
                fail(at + ".isDefault", "Deve ser verdadeiro ou falso.");
            }
            if (!optional_member_is(connection, "waypoints", [](const json& v) {
                    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& p) {
                               return is_point(p, "x", "y");
                           });
                })) {
                fail(at + ".waypoints", "Informe uma lista de pontos com x e y numéricos.");
            }
        }
    }

    const json& m_body;
    json m_errors = json::object();
};

json string_property() {
    return json{{"type", "string"}};
}

json enum_property(std::initializer_list<std::string_view> values, std::string_view fallback) {
    json list = json::array();
    for (const std::string_view value : values) {
        list.push_back(value);
    }
    return json{{"type", "string"}, {"enum", std::move(list)}, {"default", fallback}};
}

json object_schema(json properties) {
    return json{
        {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", true}};
}

// Failure handling and reuse, shared by every step kind.
json step_properties() {
    return json{
        {"onError", enum_property({"fail", "retry", "error_path"}, "fail")},
        {"maxAttempts", json{{"type", "integer"}, {"minimum", 1}, {"maximum", 20}, {"default", 3}}},
        {"errorConnectionId", string_property()},
        {"failRequest", json{{"type", "boolean"}, {"default", true}}},
        {"reusableTaskId", string_property()}};
}

json mapping_properties() {
    return json{{"inputMapping", json{{"type", "object"}}},
                {"outputMapping", json{{"type", "object"}}},
                {"resultField", string_property()}};
}

json merged(json base, const json& more) {
    base.update(more);
    return base;
}

json element_type(std::string_view type, std::string_view label, std::string_view category,
                  json properties) {
    return json{{"type", type},
                {"label", label},
                {"category", category},
                {"configSchema", object_schema(std::move(properties))}};
}

// The kinds the editor can place, with the configuration keys each one reads.
json element_catalogue() {
    const json logic_rule = json{{"description", "JSONLogic"}};
    const json routing =
        json{{"conditionOrder", json{{"type", "array"}, {"items", string_property()}}}};
    const json call = json{
        {"targetAppCode", string_property()},
        {"targetVersionId", string_property()},
        {"inputMapping", json{{"type", "array"}}},
        {"outputMapping", json{{"type", "array"}}},
        {"resumeWhen", enum_property({"completed", "failed", "cancelled", "any"}, "completed")},
        {"onFailure", enum_property({"fail", "ignore", "error_path"}, "fail")},
        {"onCancel", enum_property({"fail", "ignore", "error_path"}, "fail")},
        {"onError", string_property()},
        {"errorConnectionId", string_property()}};
    json list = json::array();
    list.push_back(element_type("startEvent", "Início", "event", json::object()));
    list.push_back(element_type("intermediateMessageEvent", "Evento de mensagem", "event",
                                json{{"mode", enum_property({"publish", "catch"}, "publish")},
                                     {"messageName", string_property()},
                                     {"correlationKey", string_property()},
                                     {"outputMapping", json{{"type", "object"}}}}));
    list.push_back(
        element_type("intermediateTimerEvent", "Evento temporizador", "event",
                     json{{"mode", enum_property({"date", "duration", "datetime"}, "duration")},
                          {"value", string_property()},
                          {"timezone", json{{"type", "string"}, {"default", "UTC"}}}}));
    list.push_back(element_type("milestoneEvent", "Marco", "event",
                                json{{"milestoneName", string_property()}}));
    list.push_back(element_type("partialEndEvent", "Fim parcial", "event", json::object()));
    list.push_back(element_type("endEvent", "Fim do processo", "event",
                                json{{"scope", enum_property({"branch", "process"}, "branch")}}));
    list.push_back(element_type(
        "humanTask", "Tarefa Humana", "task",
        merged(merged(step_properties(), mapping_properties()),
               json{{"assigneeType", enum_property({"user", "team", "role", "rule"}, "user")},
                    {"assignee", string_property()},
                    {"assigneeRule", logic_rule},
                    {"assignmentMode", enum_property({"shared", "individual"}, "shared")},
                    {"actions", json{{"type", "array"}}},
                    {"checklist", json{{"type", "array"}}},
                    {"deadline", json{{"type", "object"}}}})));
    list.push_back(element_type(
        "serviceTask", "Tarefa de Serviço", "task",
        merged(step_properties(), json{{"connectorId", string_property()},
                                       {"operationId", string_property()},
                                       {"inputMapping", json{{"type", "object"}}},
                                       {"outputMapping", json{{"type", "object"}}},
                                       {"resultField", string_property()},
                                       {"timeoutMs", json{{"type", "integer"}, {"minimum", 1}}}})));
    list.push_back(
        element_type("businessRuleTask", "Regra de Negócio", "task",
                     merged(merged(step_properties(), mapping_properties()),
                            json{{"expression", logic_rule},
                                 {"rules", json{{"type", "array"}}},
                                 {"hitPolicy", enum_property({"first", "collect"}, "first")}})));
    list.push_back(element_type(
        "scriptTask", "Tarefa de Expressão", "task",
        merged(
            merged(step_properties(), mapping_properties()),
            json{{"expression", logic_rule},
                 {"targetField", string_property()},
                 {"timeoutMs", json{{"type", "integer"}, {"minimum", 1}, {"maximum", 30000}}}})));
    list.push_back(
        element_type("agent", "Agente de IA", "task",
                     merged(step_properties(), json{{"agentId", string_property()},
                                                    {"inputMapping", json{{"type", "object"}}},
                                                    {"outputMapping", json{{"type", "object"}}}})));
    list.push_back(element_type("callActivity", "Chamada de subprocesso", "subprocess", call));
    list.push_back(element_type("subprocess", "Subprocesso", "subprocess", call));
    list.push_back(element_type("exclusiveGateway", "Gateway Exclusivo", "gateway", routing));
    list.push_back(element_type("inclusiveGateway", "Gateway Inclusivo", "gateway", routing));
    list.push_back(element_type("parallelGateway", "Gateway Paralelo", "gateway", json::object()));
    return list;
}

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    using http::Access;
    using http::Call;
    using http::Method;

    router.add(Method::get, "/api/app-versions/:versionId/flow", Access::signed_in,
               [database](const Call& call) {
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(call.who());
                   const std::string& version_id = call.params.at("versionId");
                   return http::data_reply(database->read([&](db::Connection& connection) {
                       versions::require_version(connection, organization.id, version_id);
                       return flow_answer(load_flow(connection, version_id));
                   }));
               });

    // Saves a draft's flow when the caller loaded the stored revision; the revision goes up by
    // one. Elements and connections are kept as sent, keys the server does not read included.
    router.add(
        Method::put, "/api/app-versions/:versionId/flow", Access::signed_in,
        [database, clock](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const std::string& version_id = call.params.at("versionId");
            return http::data_reply(database->write([&](db::Connection& connection) {
                const json version =
                    versions::require_version(connection, organization.id, version_id);
                versions::require_model(connection, principal,
                                        version["applicationId"].get<std::string>());
                json body = http::parse_object(call.request.body);
                const json errors = FlowBodyCheck(body).run();
                if (!errors.empty()) {
                    throw http::invalid_fields(errors);
                }
                const std::int64_t revision = body["revision"].get<std::int64_t>();
                db::Transaction transaction(connection);
                versions::require_draft(version);
                const StoredFlow stored = load_flow(connection, version_id);
                if (stored.revision != revision) {
                    throw http::ApiError(
                        409, "revision_conflict",
                        "O fluxo foi alterado por outra pessoa. Recarregue a última revisão para "
                        "continuar.");
                }
                StoredFlow saved{json{{"elements", std::move(body["elements"])},
                                      {"connections", body.contains("connections")
                                                          ? std::move(body["connections"])
                                                          : json::array()},
                                      {"updatedAt", db::time_text((*clock)())}},
                                 revision + 1};
                connection
                    .prepare(
                        "UPDATE app_versions SET flow_json = ?2, flow_revision = ?3 WHERE id = ?1")
                    .bind(version_id, saved.document.dump(), saved.revision)
                    .run();
                transaction.commit();
                return flow_answer(saved);
            }));
        });

    router.add(Method::get, "/api/flow/element-types", Access::signed_in, [](const Call&) {
        static const json catalogue = element_catalogue();
        return http::data_reply(catalogue);
    });

    // Blocking issues and warnings of the stored flow and form.
    router.add(
        Method::get, "/api/app-versions/:versionId/validation", Access::signed_in,
        [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const std::string& version_id = call.params.at("versionId");
            const versions::VersionDocuments documents =
                database->read([&](db::Connection& connection) {
                    versions::require_version(connection, organization.id, version_id);
                    return versions::load_documents(connection, version_id);
                });
            return http::data_reply(
                logic::validation_json(logic::validate_flow(documents.flow, documents.form)));
        });

    // Checks a rule: { valid, error?: { position, message }, referencedFields }. With a version,
    // a reading of a field its form lacks is a problem too.
    router.add(
        Method::post, "/api/expressions/validate", Access::signed_in, [database](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            const json body = http::parse_object(call.request.body);
            json errors = json::object();
            if (!body.contains("expression")) {
                errors["expression"] = "Informe a expressão.";
            }
            std::optional<std::string> version_id;
            if (body.contains("versionId") && !body["versionId"].is_null()) {
                if (!body["versionId"].is_string()) {
                    errors["versionId"] = "Deve ser um texto.";
                } else if (const std::string id{http::trim(body["versionId"].get<std::string>())};
                           !id.empty()) {
                    version_id = id;
                }
            }
            if (!errors.empty()) {
                throw http::invalid_fields(errors);
            }
            std::optional<logic::FieldIds> fields;
            if (version_id) {
                fields = database->read([&](db::Connection& connection) {
                    versions::require_version(connection, organization.id, *version_id);
                    return logic::form_field_ids(
                        versions::load_documents(connection, *version_id).form);
                });
            }
            const logic::ExpressionReport report =
                logic::check_expression(body["expression"], fields ? &*fields : nullptr);
            return http::data_reply(logic::expression_check_json(report));
        });
}

}  // namespace modelling::flows
