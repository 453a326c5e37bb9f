/*
 * Asks an AI supplier for fields a form still lacks and later adds those the modeller accepts.
 * suggest checks the request, reads the draft's form, provider and key, calls the supplier once
 * that read has ended, tests the answer against the schema that was sent, and stores the cleaned
 * fields beside a record of the call. apply loads the stored suggestion by id and merges the
 * accepted entries into the form as it stands then, under a revision check. Model output passes
 * through read_suggested_fields before it is stored, so apply_suggestions can rely on its shape.
 */
#include "integrations/ai/form_suggestions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "integrations/ai/form_suggestions_repository.h"
#include "integrations/vault/redact.h"
#include "integrations/vault/store.h"
#include "logic/form_structure.h"
#include "logic/rules.h"
#include "modelling/versions/access.h"
#include "modelling/versions/repository.h"

namespace integrations::ai {
namespace {

using nlohmann::json;

constexpr std::string_view k_purpose = "form_suggestion";
constexpr std::int64_t k_max_suggested_fields = 30;
constexpr std::int64_t k_max_suggested_options = 30;
constexpr std::int64_t k_default_max_files = 5;
constexpr std::int64_t k_default_max_size = 10 * 1024 * 1024;

constexpr std::string_view k_instructions =
    "Você sugere campos para o formulário de um processo de negócio, em português do Brasil. "
    "A entrada traz a descrição do processo, uma amostra de dados (quando houver), os campos que "
    "o formulário já tem e os nomes dos seus grupos. Sugira apenas campos que ainda faltam: para "
    "cada um, um identificador provisório curto em minúsculas com sublinhados (tempId), o tipo, "
    "o rótulo, o nome do grupo (um dos existentes quando couber, ou vazio), as validações "
    "(null quando não se aplicam) e, para seleções, as opções.";

// The types the model may propose. They leave out info and table, which a modeller can still
// choose by editing the type when accepting a suggestion.
const std::vector<std::string> k_suggested_types{"text", "number", "money",       "date",
                                                 "time", "select", "multiselect", "file"};
// The types accepted in a modeller's edit: the suggested ones plus info and table. A type added
// here may also need its starting props in props_for.
const std::vector<std::string> k_field_types{"text",   "number",      "money", "date", "time",
                                             "select", "multiselect", "file",  "info", "table"};
const std::vector<std::string> k_formats{"email", "url", "cpf", "cnpj"};

bool one_of(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

json nullable(std::string_view type) {
    return json{{"type", json::array({type, "null"})}};
}

// Builds the schema that is both sent to the supplier and used to check its answer. Each object
// lists all its keys as required and forbids others, so a validation that does not apply has to
// arrive as null instead of being left out; only "required" must be a real boolean.
json build_schema() {
    json format_enum = json::array();
    for (const std::string& format : k_formats) {
        format_enum.push_back(format);
    }
    // null has to be in the enum as well as in the type list, because violation tests the two
    // separately and would otherwise refuse a null format.
    format_enum.push_back(nullptr);
    const json validations{
        {"type", "object"},
        {"properties",
         {{"required", {{"type", "boolean"}}},
          {"format", {{"type", json::array({"string", "null"})}, {"enum", format_enum}}},
          {"min", nullable("number")},
          {"max", nullable("number")},
          {"minLength", nullable("integer")},
          {"maxLength", nullable("integer")},
          {"regex", nullable("string")}}},
        {"required", {"required", "format", "min", "max", "minLength", "maxLength", "regex"}},
        {"additionalProperties", false}};
    const json option{
        {"type", "object"},
        {"properties", {{"value", {{"type", "string"}}}, {"label", {{"type", "string"}}}}},
        {"required", {"value", "label"}},
        {"additionalProperties", false}};
    const json field{
        {"type", "object"},
        {"properties",
         {{"tempId", {{"type", "string"}}},
          {"type", {{"type", "string"}, {"enum", k_suggested_types}}},
          {"label", {{"type", "string"}}},
          {"groupLabel", {{"type", "string"}}},
          {"validations", validations},
          {"options",
           {{"type", "array"}, {"maxItems", k_max_suggested_options}, {"items", option}}}}},
        {"required", {"tempId", "type", "label", "groupLabel", "validations", "options"}},
        {"additionalProperties", false}};
    return json{{"type", "object"},
                {"properties",
                 {{"fields",
                   {{"type", "array"},
                    {"minItems", 1},
                    {"maxItems", k_max_suggested_fields},
                    {"items", field}}}}},
                {"required", {"fields"}},
                {"additionalProperties", false}};
}

// Tells whether a value fits one schema type name. A whole number written as a float counts as an
// integer, so 3.0 passes and 3.5 does not. Infinite or NaN numbers fail both numeric types, and an
// unknown type name matches nothing.
bool has_type(const json& value, std::string_view type) {
    if (type == "string") {
        return value.is_string();
    }
    if (type == "number") {
        return value.is_number() && std::isfinite(value.get<double>());
    }
    if (type == "integer") {
        if (value.is_number_integer()) {
            return true;
        }
        if (!value.is_number_float()) {
            return false;
        }
        const double number = value.get<double>();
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
    return type == "null" && value.is_null();
}

// Walks the value and the schema together, depth first, and returns the first problem found, or
// nullopt when the value fits. The path grows on the way down: "fields", then "fields[2]", then
// "fields[2].label", and an empty path stands for the whole answer. Just the keywords tested below
// have an effect; another one added to build_schema would be sent to the supplier but not enforced
// here.
std::optional<std::string> violation(const json& schema, const json& value,
                                     const std::string& path) {
    const std::string where = path.empty() ? std::string{"a resposta"} : "o valor em " + path;
    if (const auto type = schema.find("type"); type != schema.end()) {
        // A schema may give one type name or a list of them. Wrapping the single name in an array
        // lets one test serve both, and the value needs to match just one entry.
        const json types = type->is_array() ? *type : json::array({*type});
        const bool matches = std::any_of(types.begin(), types.end(), [&](const json& name) {
            return name.is_string() && has_type(value, name.get_ref<const std::string&>());
        });
        if (!matches) {
            return where + " não é do tipo " + types.dump() + ".";
        }
    }
    if (const auto allowed = schema.find("enum"); allowed != schema.end()) {
        if (std::find(allowed->begin(), allowed->end(), value) == allowed->end()) {
            return where + " não é um dos valores aceitos.";
        }
    }
    if (value.is_object()) {
        const json properties = schema.value("properties", json::object());
        for (const auto& [name, item] : value.items()) {
            const auto property = properties.find(name);
            if (property == properties.end()) {
                // Undeclared keys are tolerated unless the schema says false outright, and a
                // tolerated key's value is not examined.
                if (schema.value("additionalProperties", json(true)) == json(false)) {
                    return where + " traz a chave não declarada \"" + name + "\".";
                }
                continue;
            }
            if (auto problem =
                    violation(*property, item, (path.empty() ? name : path + "." + name))) {
                return problem;
            }
        }
        // Runs after the present keys have been checked, so an object with both an undeclared key
        // and a missing one is reported for the undeclared key.
        for (const json& name : schema.value("required", json::array())) {
            if (name.is_string() && !value.contains(name.get<std::string>())) {
                return where + " não traz a chave obrigatória \"" + name.get<std::string>() + "\".";
            }
        }
    }
    if (value.is_array()) {
        const auto size = static_cast<std::int64_t>(value.size());
        if (schema.contains("minItems") && size < schema["minItems"].get<std::int64_t>()) {
            return where + " tem menos itens que o mínimo de " + schema["minItems"].dump() + ".";
        }
        if (schema.contains("maxItems") && size > schema["maxItems"].get<std::int64_t>()) {
            return where + " tem mais itens que o máximo de " + schema["maxItems"].dump() + ".";
        }
        if (const auto items = schema.find("items"); items != schema.end()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (auto problem =
                        violation(*items, value[i], path + "[" + std::to_string(i) + "]")) {
                    return problem;
                }
            }
        }
    }
    return std::nullopt;
}

// Gives an empty string for anything that is not a string, so callers handle a wrong type and a
// blank text with the same emptiness test.
std::string trimmed(const json& value) {
    return value.is_string() ? std::string{http::trim(value.get_ref<const std::string&>())}
                             : std::string{};
}

// Lowers ASCII letters and leaves other bytes alone, so "Dados" and "dados" compare equal but "É"
// and "é" do not.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Every character outside a-z, 0-9 and _ becomes _, letters lower-cased (bytes of a UTF-8
// character each become one _).
std::string id_text(std::string_view text) {
    std::string id;
    for (const char c : text) {
        const char low = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool kept = (low >= 'a' && low <= 'z') || (low >= '0' && low <= '9') || low == '_';
        id.push_back(kept ? low : '_');
    }
    return id;
}

// nullopt for a value that is not a number or is not finite, which spares the callers a separate
// type test before they compare or convert it.
std::optional<double> finite_number(const json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional{number} : std::nullopt;
}

// Cuts the fraction towards zero and yields a JSON integer, so a length given as 7.9 is kept as 7.
json whole(double number) {
    return static_cast<std::int64_t>(std::trunc(number));
}

// The keys of a field's validations that pass their tests, as the form model keeps them.
json kept_validations(const json& given) {
    json kept = json::object();
    if (!given.is_object()) {
        return kept;
    }
    // Just the JSON value true sets the flag. The string "true", the number 1 and false all leave
    // the key out, so an absent key means not required.
    if (given.value("required", json()) == json(true)) {
        kept["required"] = true;
    }
    if (const json format = given.value("format", json());
        format.is_string() && one_of(k_formats, format.get<std::string>())) {
        kept["format"] = format;
    }
    for (const char* key : {"min", "max"}) {
        if (const auto number = finite_number(given.value(key, json()))) {
            kept[key] = *number;
        }
    }
    for (const char* key : {"minLength", "maxLength"}) {
        // Zero is a valid length and is kept, while a negative one is dropped. The sign is tested
        // before the fraction is cut, so -0.5 is dropped too instead of becoming 0.
        if (const auto number = finite_number(given.value(key, json())); number && *number >= 0) {
            kept[key] = whole(*number);
        }
    }
    // The limit counts bytes. An over-long pattern is dropped whole, since a shortened one would
    // match different texts. Whether the pattern compiles is left to the callers.
    if (const std::string regex = given.value("regex", json()).is_string()
                                      ? given["regex"].get<std::string>()
                                      : std::string{};
        !regex.empty() && regex.size() <= k_max_suggested_regex) {
        kept["regex"] = regex;
    }
    // Matters for a modeller's edits, which reach this function without a schema check. For the
    // model's fields the schema refuses the key, and validations_for_type erases it as well.
    if (const json conditional = given.value("conditional", json());
        conditional.is_array() && !conditional.empty()) {
        kept["conditional"] = conditional;
    }
    return kept;
}

// What a suggested field of this type may carry: numeric bounds for numbers, lengths for texts
// and multiple choices, formats and patterns for texts; a pair whose minimum is above its
// maximum is dropped.
json validations_for_type(const std::string& type, json validations) {
    const bool numeric = type == "number" || type == "money";
    const bool lengths = type == "text" || type == "multiselect";
    if (!numeric) {
        validations.erase("min");
        validations.erase("max");
    }
    if (!lengths) {
        validations.erase("minLength");
        validations.erase("maxLength");
    }
    if (type != "text") {
        validations.erase("format");
    }
    // An invalid pattern never matches, so kept it would refuse every value.
    if ((type != "text" && type != "date") ||
        (validations.contains("regex") &&
         logic::pattern_error(validations["regex"].get<std::string>()))) {
        validations.erase("regex");
    }
    // Runs after the type filters, so it compares just the bounds that survived. With minLength 10
    // and maxLength 5 both go, as no text could satisfy the pair; equal bounds stay.
    for (const auto& [low, high] : {std::pair{"min", "max"}, std::pair{"minLength", "maxLength"}}) {
        if (validations.contains(low) && validations.contains(high) &&
            validations[low].get<double>() > validations[high].get<double>()) {
            validations.erase(low);
            validations.erase(high);
        }
    }
    validations.erase("conditional");
    return validations;
}

// Cleans the choices of a select or multiselect. An entry with a blank value is skipped, and of
// entries sharing a value the first wins. A blank label falls back to the value, so " a " with no
// label becomes value "a", label "a". The result may be empty, in which case props_for fills in
// the default pair. Entries must be objects, which the schema check has ensured by the time this
// runs.
json read_options(const json& given) {
    json options = json::array();
    std::set<std::string> seen;
    for (const json& option : given.is_array() ? given : json::array()) {
        const std::string value = trimmed(option.value("value", json()));
        std::string label = trimmed(option.value("label", json()));
        if (value.empty() || !seen.insert(value).second) {
            continue;
        }
        options.push_back({{"value", value}, {"label", label.empty() ? value : label}});
    }
    return options;
}

json default_options() {
    return json::array({{{"value", "opcao_1"}, {"label", "Opção 1"}},
                        {{"value", "opcao_2"}, {"label", "Opção 2"}}});
}

// The props a new field of the type starts with, choice options taken from the suggestion.
json props_for(const std::string& type, const json& options) {
    // The default options also serve a field whose type the modeller changed to a choice: a
    // suggestion of type text is stored without options, so the list arrives empty here.
    if (type == "select" || type == "multiselect") {
        return json{{"options", options.empty() ? default_options() : options}};
    }
    if (type == "file") {
        return json{{"maxFiles", k_default_max_files},
                    {"maxSize", k_default_max_size},
                    {"accept", {".pdf", ".png", ".jpg"}}};
    }
    if (type == "info") {
        return json{{"content", "Texto informativo para orientar o preenchimento."}};
    }
    if (type == "table") {
        return json{{"columns",
                     {{{"id", "col_descricao"},
                       {"type", "text"},
                       {"label", "Descrição"},
                       {"validations", {{"required", true}}}},
                      {{"id", "col_valor"}, {"type", "money"}, {"label", "Valor"}}}},
                    {"minRows", 0},
                    {"maxRows", 0},
                    {"totals", json::array()}};
    }
    return json::object();
}

// Returns the member's text untrimmed, or an empty string when the key is missing or holds
// something else. It also copes with an item that is not an object, for which find returns end().
std::string text_of(const json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// generateFieldId: <base>_<counter>_<random>, the counter from the count of items + 1 and raised
// while <base>_<counter> starts an id in use, then while the whole id is.
std::string generated_id(std::string_view base_text, const std::set<std::string>& taken,
                         std::size_t count, const std::function<std::string()>& random4) {
    std::string base = id_text(base_text);
    if (base.empty()) {
        base = "item";
    }
    // The added underscore keeps numbers apart: "campo_text_5_ab12" occupies the prefix
    // "campo_text_5", but "campo_text_50_ab12" does not.
    const auto prefix_taken = [&](const std::string& prefix) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& id) {
            return id == prefix || id.starts_with(prefix + "_");
        });
    };
    // With four items in the form the search starts at 5. Items deleted earlier can leave higher
    // numbers in use, so if "campo_text_5_ab12" is taken the loop moves on to 6.
    std::size_t counter = count + 1;
    while (prefix_taken(base + "_" + std::to_string(counter))) {
        ++counter;
    }
    const std::string random = random4();
    std::string id = base + "_" + std::to_string(counter) + "_" + random;
    while (taken.contains(id)) {
        ++counter;
        id = base + "_" + std::to_string(counter) + "_" + random;
    }
    return id;
}

// The item's own order when it is a positive number, otherwise its place counted from 1: an item
// at index 3 without an order counts as 4. Lists with missing or zero orders thus still give a
// usable maximum.
std::int64_t order_of(const json& item, std::size_t position) {
    const auto number = finite_number(item.value("order", json()));
    return number && *number > 0 ? static_cast<std::int64_t>(*number)
                                 : static_cast<std::int64_t>(position) + 1;
}

// Four random characters for the tail of a generated id. Each byte picks a digit by its remainder,
// so 47 gives 47 % 36 = 11, which is 'b'. Uniqueness within a form comes from generated_id's check
// against the ids in use, not from this text.
std::string random_base36() {
    constexpr std::string_view k_digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::array<unsigned char, 4> bytes{};
    auth::random_bytes(bytes);
    std::string text;
    for (const unsigned char byte : bytes) {
        text.push_back(k_digits[byte % k_digits.size()]);
    }
    return text;
}

vault::RecordIdentity key_identity(const ProviderRow& row) {
    return vault::RecordIdentity{row.organization_id, std::string{k_provider_secret_kind}, row.id,
                                 ""};
}

// What the service reads before the call.
struct SuggestContext {
    // An empty object when the version has no stored form, so the lists of existing fields and
    // groups sent to the model come out empty.
    json form;
    ProviderRow provider;
    std::string model;
    // Missing or empty when there is no usable key. suggest refuses both cases before it calls the
    // supplier.
    std::optional<std::string> key;
};

}  // namespace

const json& suggestion_schema() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. C++ makes this initialisation happen once even when several threads arrive
    // together.
    static const json k_schema = build_schema();
    return k_schema;
}

std::optional<std::string> schema_violation(const json& schema, const json& value) {
    return violation(schema, value, "");
}

// Turns the model's answer into fields fit to store. The schema check comes first, because the
// code after it reads keys and types without testing them. One bad label refuses the whole answer,
// and fields read before it remain in the result, so callers must look at error before using
// fields.
SuggestedFields read_suggested_fields(const json& answer) {
    SuggestedFields read;
    if (auto problem = schema_violation(suggestion_schema(), answer)) {
        read.error = std::move(problem);
        return read;
    }
    std::set<std::string> ids;
    for (const json& given : answer["fields"]) {
        const std::string type = given["type"].get<std::string>();
        const std::string label = trimmed(given["label"]);
        if (label.empty()) {
            read.error = "Um campo sugerido não tem rótulo.";
            return read;
        }
        // Counts characters, not bytes, so accented letters do not use up the limit faster.
        if (http::character_count(label) > k_max_suggested_label) {
            read.error = "Um campo sugerido tem rótulo com mais de 120 caracteres.";
            return read;
        }
        std::string base = id_text(trimmed(given["tempId"]));
        // An id made of underscores alone says nothing: "éé" is four bytes in UTF-8 and becomes
        // "____". For a text field it is replaced by "campo_text".
        if (base.empty() || base.find_first_not_of('_') == std::string::npos) {
            base = id_text("campo_" + type);
        }
        std::string id = base;
        // Repeated ids get a number from 2 upwards, so three fields called "valor" become "valor",
        // "valor_2" and "valor_3". apply_suggestions finds a suggestion by this id, so it has to
        // be unique within the answer.
        for (int n = 2; ids.contains(id); ++n) {
            id = base + "_" + std::to_string(n);
        }
        ids.insert(id);
        json field{
            {"tempId", id},
            {"type", type},
            {"label", label},
            {"groupLabel", trimmed(given["groupLabel"])},
            {"validations", validations_for_type(type, kept_validations(given["validations"]))}};
        if (type == "select" || type == "multiselect") {
            // The schema demands an options list for every type, but it is kept for choices alone.
            field["options"] = read_options(given["options"]);
        }
        read.fields.push_back(std::move(field));
    }
    return read;
}

// Returns a new fields and groups document and leaves the given form untouched. The entries are
// handled in the order accepted, and the first bad one throws, so nothing is applied in part. The
// random text in generated ids comes from random4, which makes the result repeatable when the
// caller supplies a fixed one.
json apply_suggestions(const json& form, const json& suggested, const json& accepted,
                       const std::function<std::string()>& random4) {
    if (!accepted.is_array() || accepted.empty()) {
        throw http::invalid_fields(json{{"accepted", "Selecione ao menos uma sugestão."}});
    }
    json fields = form.value("fields", json::array());
    json groups = form.value("groups", json::array());
    if (!fields.is_array()) {
        fields = json::array();
    }
    if (!groups.is_array()) {
        groups = json::array();
    }
    std::set<std::string> field_ids;
    std::set<std::string> group_ids;
    std::int64_t field_order = 0;
    std::int64_t group_order = 0;
    // Collects the ids in use and the highest order, so that new items go after the existing ones:
    // with orders 1, 2 and 5 the first accepted field gets 6.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        field_ids.insert(text_of(fields[i], "id"));
        field_order = std::max(field_order, order_of(fields[i], i));
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        group_ids.insert(text_of(groups[i], "id"));
        group_order = std::max(group_order, order_of(groups[i], i));
    }
    // Finds a group by label, ignoring ASCII case and outer spaces, or creates it at the end. The
    // new group joins the list at once, so a second field with the same label lands in it instead
    // of creating another.
    const auto group_for = [&](const std::string& label) -> std::string {
        for (const json& group : groups) {
            if (lower(trimmed(group.value("label", json()))) == lower(label)) {
                return text_of(group, "id");
            }
        }
        const std::string id = generated_id("grupo", group_ids, groups.size(), random4);
        group_ids.insert(id);
        groups.push_back({{"id", id}, {"label", label}, {"order", ++group_order}});
        return id;
    };

    std::set<std::string> chosen;
    for (const json& entry : accepted) {
        // An entry that is not an object gets an empty id, which matches no suggestion because
        // read_suggested_fields gives each field a non-empty one. It is therefore refused before
        // entry.value below, which would throw a JSON type error on a non-object.
        const std::string temp_id = entry.is_object() ? text_of(entry, "tempId") : std::string{};
        const auto found = std::find_if(suggested.begin(), suggested.end(), [&](const json& field) {
            return text_of(field, "tempId") == temp_id;
        });
        if (found == suggested.end()) {
            throw http::invalid_fields(
                json{{"accepted", "Sugestão desconhecida: " + temp_id + "."}});
        }
        if (!chosen.insert(temp_id).second) {
            throw http::invalid_fields(json{{"accepted", "Sugestão repetida: " + temp_id + "."}});
        }
        const json edits = entry.value("edits", json::object());
        if (!edits.is_object()) {
            throw http::invalid_fields(json{{"accepted", "As edições devem ser um objeto."}});
        }
        std::string type = text_of(*found, "type");
        if (edits.contains("type")) {
            type = trimmed(edits["type"]);
            if (!one_of(k_field_types, type)) {
                throw http::invalid_fields(
                    json{{"accepted", "Tipo de campo desconhecido: " + type + "."}});
            }
        }
        std::string label = text_of(*found, "label");
        if (edits.contains("label")) {
            label = trimmed(edits["label"]);
            if (label.empty()) {
                throw http::invalid_fields(json{{"accepted", "Informe o rótulo do campo."}});
            }
        }
        // An edit that sends a blank group label takes the field out of the suggested group;
        // leaving the key out keeps the suggestion's group.
        const std::string group_label = edits.contains("groupLabel")
                                            ? trimmed(edits["groupLabel"])
                                            : text_of(*found, "groupLabel");
        // Edited validations replace the suggested ones as a whole instead of being merged, so a
        // key the modeller leaves out is gone.
        const json validations = edits.contains("validations")
                                     ? kept_validations(edits["validations"])
                                     : found->value("validations", json::object());
        // An edited pattern has passed just the length test in kept_validations, so its syntax is
        // checked here and the modeller gets an error, where a bad pattern from the model is
        // silently dropped.
        if (validations.contains("regex")) {
            if (const std::optional<std::string> error =
                    logic::pattern_error(validations["regex"].get<std::string>())) {
                throw http::invalid_fields(
                    json{{"accepted", "Expressão regular inválida: " + *error}});
            }
        }

        // The suggested id is kept while it is free in the form. Accepting the same suggestion a
        // second time finds it taken and gets a generated id instead, so no two fields share one.
        const std::string id =
            !field_ids.contains(temp_id)
                ? temp_id
                : generated_id("campo_" + type, field_ids, fields.size(), random4);
        field_ids.insert(id);
        json field{{"id", id}, {"type", type}, {"label", label}, {"order", ++field_order}};
        if (!group_label.empty()) {
            field["groupId"] = group_for(group_label);
        }
        if (json props = props_for(type, found->value("options", json::array())); !props.empty()) {
            field["props"] = std::move(props);
        }
        if (!validations.empty()) {
            field["validations"] = validations;
        }
        fields.push_back(std::move(field));
    }
    return json{{"fields", std::move(fields)}, {"groups", std::move(groups)}};
}

// Works in three stages: a database read that gathers what the call needs, the supplier call, and
// a write of the outcome. Refusals before the call leave no record; once the call is made, a
// failure is recorded before it is thrown.
json FormSuggestionService::suggest(const auth::Principal& modeller, const json& body) const {
    const std::string& organization_id = auth::require_organization(modeller).id;
    const std::string version_id = trimmed(body.value("versionId", json()));
    if (version_id.empty()) {
        throw http::invalid_fields(json{{"versionId", "Informe a versão do formulário."}});
    }
    // Problems in the body are gathered here but thrown after the permission check below, so a
    // caller without access to the version gets the access error first. A missing versionId cannot
    // wait, as the lookup needs it.
    json errors = json::object();
    const json& given_description = body.value("description", json());
    if (!given_description.is_null() && !given_description.is_string()) {
        errors["description"] = "Deve ser um texto.";
    }
    const std::string description = trimmed(given_description);
    if (http::character_count(description) > k_max_suggestion_description) {
        errors["description"] = "Use no máximo 4000 caracteres.";
    }
    json sample = body.value("sampleData", json());
    if (sample.is_string() && http::trim(sample.get_ref<const std::string&>()).empty()) {
        sample = nullptr;
    }
    // Measures the sample as JSON text, so a plain string also pays for its quotes and escapes.
    if (!sample.is_null() && sample.dump().size() > k_max_suggestion_sample) {
        errors["sampleData"] = "A amostra de dados pode ter no máximo 20000 bytes.";
    }
    if (errors.empty() && description.empty() && sample.is_null()) {
        errors["description"] = "Informe uma descrição do processo, uma amostra de dados ou ambos.";
    }

    SuggestContext context = m_services.database.read([&](db::Connection& connection) {
        std::optional<modelling::versions::VersionRow> version =
            modelling::versions::VersionRepository(connection).find(organization_id, version_id);
        if (!version) {
            throw http::not_found();
        }
        auth::require_operation(connection, modeller, auth::Operation::model,
                                version->application_id);
        if (!errors.empty()) {
            throw http::invalid_fields(errors);
        }
        modelling::versions::require_draft(*version);
        const std::optional<modelling::forms::FormRow> form =
            modelling::forms::FormRepository(connection).find_form(organization_id, version_id);
        std::vector<ProviderRow> providers =
            ProviderRepository(connection)
                .list(ProviderFilters{organization_id, std::nullopt, true},
                      http::PageWindow{1, k_max_providers * 10, 0});
        // The provider configured first answers; both of them active is the organisation's
        // choice of a fallback, not of a split.
        std::sort(providers.begin(), providers.end(),
                  [](const ProviderRow& a, const ProviderRow& b) {
                      return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
                  });
        const auto usable =
            std::find_if(providers.begin(), providers.end(),
                         [](const ProviderRow& p) { return p.first_enabled() != nullptr; });
        if (usable == providers.end()) {
            throw http::ApiError(409, "ai_provider_missing",
                                 "A organização não tem um provedor de IA ativo com modelo "
                                 "habilitado. Configure um em Provedores de IA.");
        }
        std::optional<std::string> key =
            vault::SecretStore(m_services.vault).open(connection, key_identity(*usable));
        // Copied out before the next statement moves the row away. first_enabled cannot be null
        // here, since find_if selected the row on that condition.
        const std::string model = usable->first_enabled()->id;
        return SuggestContext{form ? form->document : json::object(), std::move(*usable), model,
                              std::move(key)};
    });
    const std::unique_ptr<Adapter> adapter = m_services.adapters(context.provider.supplier);
    // The adapter is null for a supplier that has no implementation. Both cases end before any
    // call is made, so neither leaves a call record.
    if (!context.key || context.key->empty() || !adapter) {
        throw http::ApiError(409, "ai_provider_missing",
                             "O provedor de IA ativo não tem chave gravada ou o fornecedor não é "
                             "suportado.");
    }
    const std::vector<std::string> secrets{*context.key};

    json existing = json::array();
    for (const json& field : context.form.value("fields", json::array())) {
        existing.push_back({{"id", text_of(field, "id")},
                            {"label", text_of(field, "label")},
                            {"type", text_of(field, "type")}});
    }
    json group_labels = json::array();
    for (const json& group : context.form.value("groups", json::array())) {
        group_labels.push_back(text_of(group, "label"));
    }
    CompletionRequest call;
    call.organization_id = organization_id;
    call.api_key = *context.key;
    call.model = context.model;
    call.instructions = std::string{k_instructions};
    call.input = json{{"description", description},
                      {"sampleData", sample},
                      {"existingFields", existing},
                      {"groups", group_labels}};
    call.output_schema = suggestion_schema();
    call.max_output_tokens = k_suggestion_output_tokens;
    call.timeout = k_suggestion_timeout;
    Completion answer;
    try {
        answer = adapter->complete(call);
    } catch (const std::exception&) {
        answer.error = CompletionError::network;
        answer.message = "A chamada ao fornecedor falhou.";
    }

    ProviderCallRow record;
    record.id = auth::new_id("aic");
    record.organization_id = organization_id;
    record.provider_id = context.provider.id;
    record.model = context.model;
    record.purpose = std::string{k_purpose};
    record.subject_id = version_id;
    record.input_tokens = answer.usage.input_tokens;
    record.output_tokens = answer.usage.output_tokens;
    // The model lookup is dereferenced directly because the name was taken from an enabled model
    // of this same provider row.
    record.cost = cost_of(*context.provider.model(context.model), answer.usage.input_tokens,
                          answer.usage.output_tokens);
    record.at = db::time_text(m_services.clock());
    // Stores the failed call and returns the error instead of throwing it; the callers write
    // throw, and by then the row has been written. The message is redacted with the key once, and
    // that same text goes to both the record and the reply.
    const auto refuse = [&](std::string status, const std::string& code, std::string message) {
        record.status = std::move(status);
        record.error = vault::redact(message, secrets);
        m_services.database.write([&](db::Connection& connection) {
            FormSuggestionRepository(connection).insert_call(record);
        });
        return http::ApiError(502, code, *record.error);
    };
    if (!answer.ok()) {
        throw refuse("error", "ai_provider_error",
                     answer.message.empty() ? std::string{"O fornecedor recusou a chamada."}
                                            : answer.message);
    }
    SuggestedFields read;
    // In JSON mode the adapter leaves json empty when the model's text does not parse. That case
    // is recorded as an invalid answer, like one that breaks the schema.
    if (!answer.json) {
        read.error = "a resposta não é um JSON.";
    } else {
        read = read_suggested_fields(*answer.json);
    }
    if (read.error) {
        throw refuse("invalid", "ai_invalid_answer",
                     "A IA devolveu sugestões fora do formato esperado: " + *read.error);
    }

    record.status = "success";
    // The fields are redacted before they are stored, and the reply is built from this row, so the
    // modeller sees exactly what apply will later work from.
    const FormSuggestionRow suggestion{auth::new_id("afs"),
                                       organization_id,
                                       version_id,
                                       context.provider.id,
                                       context.model,
                                       modeller.user.id,
                                       vault::redact_known_secrets(read.fields, secrets),
                                       record.at};
    m_services.database.write([&](db::Connection& connection) {
        // One transaction covers both rows, so a suggestion is not stored without the record of
        // the call that produced it.
        db::Transaction transaction(connection);
        FormSuggestionRepository repository(connection);
        repository.insert_call(record);
        repository.insert(suggestion);
        transaction.commit();
    });
    return json{{"suggestionId", suggestion.id},
                {"fields", suggestion.fields},
                {"provider", {{"id", context.provider.id}, {"name", context.provider.name}}},
                {"model", context.model},
                {"usage",
                 {{"inputTokens", record.input_tokens},
                  {"outputTokens", record.output_tokens},
                  {"cost", record.cost},
                  {"estimated", true}}},
                {"simulated", answer.simulated}};
}

// Runs wholly inside one write transaction, and each refusal throws before the commit. Access and
// draft state are checked again, since the version may have been published or the permission
// withdrawn since the suggestion was made. Unlike suggest, it needs a stored form and answers not
// found without one.
modelling::forms::FormRow FormSuggestionService::apply(const auth::Principal& modeller,
                                                       const std::string& suggestion_id,
                                                       const json& body) const {
    const std::string& organization_id = auth::require_organization(modeller).id;
    return m_services.database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        const std::optional<FormSuggestionRow> suggestion =
            FormSuggestionRepository(connection).find(organization_id, suggestion_id);
        if (!suggestion) {
            throw http::not_found();
        }
        const std::optional<modelling::versions::VersionRow> version =
            modelling::versions::VersionRepository(connection)
                .find(organization_id, suggestion->version_id);
        if (!version) {
            throw http::not_found();
        }
        auth::require_operation(connection, modeller, auth::Operation::model,
                                version->application_id);
        modelling::versions::require_draft(*version);
        modelling::forms::FormRepository forms(connection);
        const std::optional<modelling::forms::FormRow> form =
            forms.find_form(organization_id, suggestion->version_id);
        if (!form) {
            throw http::not_found();
        }
        modelling::forms::FormRow saved{
            suggestion->version_id,
            apply_suggestions(form->document, suggestion->fields, body.value("accepted", json()),
                              random_base36),
            form->revision + 1, db::time_text(m_services.clock())};
        // The accepted fields, with the modeller's edits, meet the rules of any saved form.
        const std::optional<modelling::forms::FillRulesRow> fill_rules =
            forms.find_fill_rules(organization_id, suggestion->version_id);
        if (const json errors = logic::form_structure_errors(
                saved.document, form->document, fill_rules ? fill_rules->rules : json());
            !errors.empty()) {
            throw http::invalid_fields(errors);
        }
        // Passes the revision that was read so that the update takes effect only on that one: a
        // form read at 7 is saved as 8, and if someone else saved first the result is false and
        // the modeller gets a 409.
        if (!forms.update_form(organization_id, saved, form->revision)) {
            throw http::ApiError(
                409, "revision_conflict",
                "O formulário foi alterado por outra pessoa. Recarregue para continuar.");
        }
        transaction.commit();
        return saved;
    });
}

}  // namespace integrations::ai
