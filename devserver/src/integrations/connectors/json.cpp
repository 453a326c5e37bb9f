/*
 * Builds the JSON answers for connectors, operations and executions from rows and views already
 * loaded; it runs no queries. Field names are turned into the camelCase the client sees, and the
 * small helpers shape the parts that repeat, such as name/value pairs and value types. Secrets
 * appear only as a mask and a presence mark. Optional fields are mostly left out when they have no
 * value, so a client must test for the key and not for null.
 */
#include "integrations/connectors/json.h"

#include "integrations/vault/write_only.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;

// Joins two sources: the address and auth type come from the stored row, the mask and presence
// from the secret's view.
json environment_json(const EnvironmentRow& environment, const SecretView& secret) {
    json auth{{"type", environment.auth_type}, {"mask", secret.mask}};
    vault::set_secret_presence(auth, secret.has_secret);
    return json{{"baseUrl", environment.base_url}, {"auth", std::move(auth)}};
}

// A list of objects and not one object keyed by name, so order and repeated names survive: a=1 and
// a=2 give two entries.
json pairs_json(const std::vector<Pair>& pairs) {
    json list = json::array();
    for (const Pair& pair : pairs) {
        list.push_back(json{{"name", pair.name}, {"value", pair.value}});
    }
    return list;
}

// There is no default case, so a compiler can warn when an enumerator is added without a name.
// `any` shares the final return, which also covers a value outside the enum.
std::string_view type_name(ValueType type) {
    switch (type) {
        case ValueType::string:
            return "string";
        case ValueType::number:
            return "number";
        case ValueType::integer:
            return "integer";
        case ValueType::boolean:
            return "boolean";
        case ValueType::object:
            return "object";
        case ValueType::array:
            return "array";
        case ValueType::any:
            break;
    }
    return "any";
}

}  // namespace

json connector_json(const ConnectorView& view) {
    const ConnectorRow& row = view.row;
    return json{{"id", row.id},
                {"slug", row.slug},
                {"name", row.name},
                {"description", row.description},
                {"active", row.active},
                {"environments",
                 {{"homolog", environment_json(row.homolog, view.homolog)},
                  {"production", environment_json(row.production, view.production)}}},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

// Needs the row alone, so a list of choices can be built without loading any secret's view.
json option_json(const ConnectorRow& row) {
    return json{{"id", row.id}, {"name", row.name}, {"slug", row.slug}};
}

// The same mask and presence as under "auth" in a connector, but without the auth type.
json secret_json(const SecretView& secret) {
    json answer{{"mask", secret.mask}};
    vault::set_secret_presence(answer, secret.has_secret);
    return answer;
}

json operation_json(const OperationRow& row) {
    json inputs = json::array();
    for (const InputSpec& input : row.inputs) {
        inputs.push_back(json{
            {"name", input.name}, {"type", type_name(input.type)}, {"required", input.required}});
    }
    json outputs = json::array();
    for (const OutputSpec& output : row.outputs) {
        outputs.push_back(json{{"name", output.name},
                               {"type", type_name(output.type)},
                               {"required", output.required},
                               {"jsonPath", output.json_path}});
    }
    json out{{"id", row.id},
             {"connectorId", row.connector_id},
             {"name", row.name},
             {"method", row.method},
             {"path", row.path},
             {"query", pairs_json(row.query)},
             {"headers", pairs_json(row.headers)},
             {"bodyTemplate", row.body_template},
             {"timeoutMs", row.timeout_ms},
             {"inputs", std::move(inputs)},
             {"outputs", std::move(outputs)},
             {"isWrite", row.is_write}};
    // The key is absent when no verifying operation is set.
    if (row.verify_operation_id) {
        out["verifyOperationId"] = *row.verify_operation_id;
    }
    return out;
}

// "response" and "output" are always present and may be null, while the ids and results added
// below appear only when there is a value.
json execution_json(const ExecutionRow& row) {
    json out{{"id", row.id},
             {"connectorId", row.connector_id},
             {"operationId", row.operation_id},
             {"operationName", row.operation_name},
             {"environment", row.environment},
             {"status", row.status},
             {"attempt", row.attempt},
             {"at", row.at},
             {"durationMs", row.duration_ms},
             {"source", row.source},
             {"request", row.request},
             {"response", row.response},
             {"output", row.output}};
    if (row.request_id) {
        out["requestId"] = *row.request_id;
    }
    if (row.element_id) {
        out["elementId"] = *row.element_id;
    }
    // `error` and `verification` are JSON values, not optionals, so "none" is a JSON null here.
    if (!row.error.is_null()) {
        out["error"] = row.error;
    }
    if (!row.verification.is_null()) {
        out["verification"] = row.verification;
    }
    return out;
}

}  // namespace integrations::connectors
