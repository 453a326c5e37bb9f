/*
 * Checks the small subset of JSON Schema that agents may declare, and then the models' answers
 * against it. schema_definition_error vets a schema when it is declared; answer_error relies on
 * that and looks up its parts without checking them again, so it must only see schemas that
 * passed. Both stop at the first problem and return its message, or nothing when all is well.
 */
#include "integrations/ai/schema.h"

#include <array>
#include <cmath>
#include <set>
#include <string_view>

namespace integrations::ai {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> k_types{"string", "number", "integer", "boolean",
                                                  "object", "array",  "null"};

bool known_type(const json& value) {
    if (!value.is_string()) {
        return false;
    }
    for (const std::string_view type : k_types) {
        if (value.get_ref<const std::string&>() == type) {
            return true;
        }
    }
    return false;
}

bool has_type(const json& value, std::string_view type) {
    if (type == "string") {
        return value.is_string();
    }
    if (type == "number") {
        return value.is_number();
    }
    // 3 and 3.0 both count as integers, 3.5 does not. A value that is no number is given 0.5,
    // which fails the whole-number test below.
    if (type == "integer") {
        if (value.is_number_integer()) {
            return true;
        }
        const double number = value.is_number_float() ? value.get<double>() : 0.5;
        return std::isfinite(number) && std::floor(number) == number;
    }
    if (type == "boolean") {
        return value.is_boolean();
    }
    if (type == "object") {
        return value.is_object();
    }
    if (type == "array") {
        return value.is_array();
    }
    // "null" is what is left once the other six names are ruled out, so an unknown type name would
    // also end here; known_type keeps such names out of accepted schemas.
    return value.is_null();
}

}  // namespace

std::optional<std::string> schema_definition_error(const json& schema) {
    if (!schema.is_object() || schema.value("type", json()) != "object") {
        return "O esquema de saída deve ser um objeto com type \"object\".";
    }
    // Other JSON Schema keywords are refused because answer_error would not enforce them.
    for (const auto& [key, value] : schema.items()) {
        if (key != "type" && key != "properties" && key != "required" &&
            key != "additionalProperties") {
            return "O esquema de saída não aceita a chave \"" + key + "\".";
        }
    }
    const auto properties = schema.find("properties");
    if (properties == schema.end() || !properties->is_object() || properties->empty()) {
        return "Informe ao menos um campo de saída.";
    }
    for (const auto& [name, property] : properties->items()) {
        if (name.empty()) {
            return "Informe o nome de cada campo de saída.";
        }
        // The size check limits a property to its type: {"type": "string", "enum": [...]} has two
        // keys and is refused.
        if (!property.is_object() || property.size() != 1 || !property.contains("type") ||
            !known_type(property["type"])) {
            return "O campo de saída \"" + name +
                   "\" deve ter apenas um type: string, number, integer, boolean, object, array "
                   "ou null.";
        }
    }
    if (const auto required = schema.find("required"); required != schema.end()) {
        if (!required->is_array()) {
            return "A lista de campos obrigatórios deve ser uma lista de nomes.";
        }
        std::set<std::string> seen;
        for (const json& name : *required) {
            if (!name.is_string() || !properties->contains(name.get<std::string>())) {
                return "Os campos obrigatórios devem estar entre os campos de saída.";
            }
            if (!seen.insert(name.get<std::string>()).second) {
                return "Campo obrigatório repetido.";
            }
        }
    }
    const auto additional = schema.find("additionalProperties");
    // The key has to be present: answer_error turns down undeclared fields, and the schema sent to
    // the provider must say the same.
    if (additional == schema.end() || *additional != false) {
        return "O esquema de saída deve ter additionalProperties false.";
    }
    return std::nullopt;
}

std::optional<std::string> answer_error(const json& schema, const json& answer) {
    if (!answer.is_object()) {
        return "A resposta não é um objeto.";
    }
    const json& properties = schema.at("properties");
    // This pass covers the fields the answer has, the next one those it lacks. An optional field
    // may be left out, but if it is sent as null it fails unless its type is null.
    for (const auto& [name, value] : answer.items()) {
        const auto property = properties.find(name);
        if (property == properties.end()) {
            return "A resposta traz o campo não declarado \"" + name + "\".";
        }
        if (!has_type(value, property->at("type").get_ref<const std::string&>())) {
            return "O campo \"" + name + "\" da resposta não é do tipo " +
                   property->at("type").get<std::string>() + ".";
        }
    }
    if (const auto required = schema.find("required"); required != schema.end()) {
        for (const json& name : *required) {
            if (!answer.contains(name.get<std::string>())) {
                return "A resposta não traz o campo obrigatório \"" + name.get<std::string>() +
                       "\".";
            }
        }
    }
    return std::nullopt;
}

}  // namespace integrations::ai
