/*
 * Builds two JSON answers about flows: a stored flow with its elements and connections, and the
 * catalogue of element types with a configuration schema for each. flow_json copies parts of the
 * stored document and replaces a missing list by an empty one, so clients can count on the lists.
 * The catalogue is put together from small schema helpers, whose shared settings are merged into
 * the task kinds, and is built once for all callers. The schemas describe configurations; this
 * code checks none against them.
 */
#include "modelling/flows/json.h"

#include <initializer_list>
#include <string_view>

namespace modelling::flows {
namespace {

using nlohmann::json;

// Returns a reference into the document, or to one shared empty array when the key is absent or
// holds something else: {"elements": null} gives []. The reference is good only while the document
// lives unchanged.
const json& list_or_empty(const json& document, std::string_view key) {
    static const json empty = json::array();
    const auto found = document.find(key);
    return found != document.end() && found->is_array() ? *found : empty;
}

// The JSON library reads a braced list as an object when each entry is a pair that starts with a
// string. The double braces matter: with single ones this would be the array ["type", "string"].
json string_property() {
    return json{{"type", "string"}};
}

// The fallback must be one of the values, or the schema's default would not match its own enum.
// With branch and process as values and branch as fallback, the result is a string schema with
// enum ["branch", "process"] and default "branch".
json enum_property(std::initializer_list<std::string_view> values, std::string_view fallback) {
    json list = json::array();
    for (const std::string_view value : values) {
        list.push_back(value);
    }
    return json{{"type", "string"}, {"enum", std::move(list)}, {"default", fallback}};
}

// Additional properties are allowed and none is marked as required, so a configuration with
// unlisted keys, or with some left out, still fits the schema.
json object_schema(json properties) {
    return json{
        {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", true}};
}

// Failure handling and reuse, shared by every step kind.
json step_properties() {
    // In JSON Schema a default only informs and fills nothing in, so whoever reads a step's
    // configuration has to apply these values.
    return json{
        {"onError", enum_property({"fail", "retry", "error_path"}, "fail")},
        {"maxAttempts", json{{"type", "integer"}, {"minimum", 1}, {"maximum", 20}, {"default", 3}}},
        {"errorConnectionId", string_property()},
        {"failRequest", json{{"type", "boolean"}, {"default", true}}},
        {"reusableTaskId", string_property()}};
}

// Here the mappings are objects. The subprocess calls describe theirs as arrays, so they cannot
// use this helper.
json mapping_properties() {
    return json{{"inputMapping", json{{"type", "object"}}},
                {"outputMapping", json{{"type", "object"}}},
                {"resultField", string_property()}};
}

// Keys in more win over those in base, and a nested object is replaced whole, not merged. The base
// is taken by value, so the caller's object stays as it was.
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
    // Without a type the schema accepts any JSON value, so a rule may be an object or a plain
    // literal.
    const json logic_rule = json{{"description", "JSONLogic"}};
    const json routing =
        json{{"conditionOrder", json{{"type", "array"}, {"items", string_property()}}}};
    // Shared by callActivity and subprocess, and not merged with step_properties: onError is a
    // plain string here and an enum there, so a merge would lose one of the two meanings.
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
    // An explicit empty object, because a default json value would put null under properties. The
    // order of these calls is the order of the catalogue sent to clients.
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
    // Lists the same three mapping keys as mapping_properties, but in place, so a change to that
    // helper does not reach this kind.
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
    // Has both the resultField of mapping_properties and a targetField of its own. Its timeout has
    // an upper bound, 30000, while the service task's has only a lower one.
    list.push_back(element_type(
        "scriptTask", "Tarefa de Expressão", "task",
        merged(
            merged(step_properties(), mapping_properties()),
            json{{"expression", logic_rule},
                 {"targetField", string_property()},
                 {"timeoutMs", json{{"type", "integer"}, {"minimum", 1}, {"maximum", 30000}}}})));
    // Spells out its two mappings because it has no resultField, which mapping_properties would
    // bring in.
    list.push_back(
        element_type("agent", "Agente de IA", "task",
                     merged(step_properties(), json{{"agentId", string_property()},
                                                    {"inputMapping", json{{"type", "object"}}},
                                                    {"outputMapping", json{{"type", "object"}}}})));
    list.push_back(element_type("callActivity", "Chamada de subprocesso", "subprocess", call));
    list.push_back(element_type("subprocess", "Subprocesso", "subprocess", call));
    list.push_back(element_type("exclusiveGateway", "Gateway Exclusivo", "gateway", routing));
    list.push_back(element_type("inclusiveGateway", "Gateway Inclusivo", "gateway", routing));
    // Takes no conditionOrder, unlike the two gateways above.
    list.push_back(element_type("parallelGateway", "Gateway Paralelo", "gateway", json::object()));
    return list;
}

}  // namespace

json flow_json(const FlowRow& flow) {
    // These three keys are sent whatever the document holds. The lists are copied into the answer,
    // so it does not depend on the flow row afterwards.
    json answer{{"revision", flow.revision},
                {"elements", list_or_empty(flow.document, "elements")},
                {"connections", list_or_empty(flow.document, "connections")}};
    const auto updated = flow.document.find("updatedAt");
    if (updated != flow.document.end() && updated->is_string() && !updated->empty()) {
        answer["updatedAt"] = *updated;
    }
    return answer;
}

const json& element_types_json() {
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned. The language makes this initialisation happen once even when several threads call
    // at the same time.
    static const json catalogue = element_catalogue();
    return catalogue;
}

}  // namespace modelling::flows
