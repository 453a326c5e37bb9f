/*
 * Reads and checks the settings an application is published with: its code, its audiences and what
 * outside people may fill in at the start step. Public access takes two steps: read_public_access
 * turns a request body into a config of fixed shape and reports wrong types, then
 * public_access_errors tests a config against the form and the start step's field states. Both
 * gather errors as an object from key to message. The last two functions look at the flow, one for
 * its start event and one for tasks that still need setting up.
 */
#include "logic/catalog_rules.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

#include "logic/flow_validation.h"
#include "logic/text.h"

namespace logic::catalog {
namespace {

using nlohmann::json;

// Indexed by the numeric value of AudienceType in both directions, so the order here must match
// the enum.
constexpr std::array<std::string_view, 5> k_audience_types{"all", "user", "team", "role", "group"};
constexpr std::array<std::string_view, 5> k_identification_types{"text", "email", "phone", "number",
                                                                 "date"};
// The field types the start-step checks look at (info has no value; unknown types none either).
constexpr std::array<std::string_view, 9> k_valued_types{
    "text", "number", "money", "date", "time", "select", "multiselect", "file", "table"};

// The messages in public_access_errors spell out both limits, so a change here needs the texts
// changed too.
constexpr std::size_t k_max_identification = 12;
constexpr std::size_t k_max_shared = 100;

bool is_one_of(std::string_view value, std::span<const std::string_view> list) {
    return std::ranges::find(list, value) != list.end();
}

// On a value that is not an object, find gives end(), so any JSON may be passed. Absent and
// non-text members both read as empty.
std::string text_of(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// Callers can loop over the result without checks. It may refer into the object, which must
// therefore outlive it.
const json& list_of(const json& object, std::string_view key) {
    static const json empty = json::array();
    if (!object.is_object()) {
        return empty;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : empty;
}

// Only JSON true counts; 1 and "true" read as false.
bool flag(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && *found == json(true);
}

// The first message for a key stays, so the order of the checks decides which one is shown.
void fail(json& errors, const std::string& key, std::string_view message) {
    if (!errors.contains(key)) {
        errors[key] = message;
    }
}

// Letters are ASCII only, so accented ones are refused. Digits, hyphens and underscores may follow
// but not lead: "a1" passes and "1a" does not.
bool valid_identification_key(std::string_view key) {
    if (key.empty() || key.size() > 64) {
        return false;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(key.front())) {
        return false;
    }
    return std::ranges::all_of(
        key, [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

// What the start step lets an outside person do with one form field.
struct StartField {
    std::string type;
    bool visible_and_editable = true;
    bool required = false;
    bool internal_source = false;
};

StartField start_field(const json& field, const json& start_states) {
    StartField result{text_of(field, "type")};
    const std::string id = text_of(field, "id");
    // A missing or malformed state becomes an empty object, so the defaults below apply. The key
    // is tested first because the const operator[] requires it to exist.
    const json state =
        start_states.is_object() && start_states.contains(id) && start_states[id].is_object()
            ? start_states[id]
            : json::object();
    // Absent flags mean visible and editable; it takes an explicit false to hide or lock the
    // field.
    result.visible_and_editable = state.value("visible", json(true)) != json(false) &&
                                  state.value("editable", json(true)) != json(false);
    const json validations = field.contains("validations") && field["validations"].is_object()
                                 ? field["validations"]
                                 : json::object();
    // Either the form or the step can make a field required, and a false in the step does not lift
    // the form's requirement.
    result.required = flag(validations, "required") || flag(state, "required");
    const json props =
        field.contains("props") && field["props"].is_object() ? field["props"] : json::object();
    result.internal_source = !text::trim_blanks(text_of(props, "dataSourceId")).empty();
    return result;
}

}  // namespace

// Lower-cases ASCII letters only and leaves other characters for code_error to refuse: " App-1 "
// becomes "app-1".
std::string normalize_code(std::string_view text) {
    std::string code{text::trim_blanks(text)};
    std::ranges::transform(code, code.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return code;
}

// Expects the output of normalize_code, as capitals are refused. The allowed characters take one
// byte each, so for a code made of them size() is its number of characters.
std::optional<std::string> code_error(std::string_view code) {
    if (code.empty()) {
        return "Informe o código do aplicativo.";
    }
    const bool allowed = std::ranges::all_of(code, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!allowed || code.size() < 2 || code.size() > 64) {
        return "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado.";
    }
    return std::nullopt;
}

std::string_view audience_type_name(AudienceType type) {
    // at() throws for a value beyond the table instead of reading past its end.
    return k_audience_types.at(static_cast<std::size_t>(type));
}

std::optional<AudienceType> parse_audience_type(std::string_view name) {
    const auto it = std::ranges::find(k_audience_types, name);
    if (it == k_audience_types.end()) {
        return std::nullopt;
    }
    return static_cast<AudienceType>(it - k_audience_types.begin());
}

// "all" and specific audiences exclude each other, and the one added last wins: a user followed by
// "all" leaves only "all", while "all" followed by a user leaves only the user. An audience
// already listed is not added twice.
void add_audience(std::vector<Audience>& list, const Audience& audience) {
    if (audience.type == AudienceType::all) {
        list.assign(1, Audience{});
        return;
    }
    std::erase_if(list, [](const Audience& a) { return a.type == AudienceType::all; });
    if (std::ranges::find(list, audience) == list.end()) {
        list.push_back(audience);
    }
}

// Stops at the first bad item, with the audiences read before it still in the result, so the error
// has to be tested before the list is used.
AudienceReading read_audiences(const json& value) {
    AudienceReading reading;
    if (!value.is_array()) {
        reading.error = "Informe a lista de públicos.";
        return reading;
    }
    for (const json& item : value) {
        if (!item.is_object()) {
            reading.error = "Cada público deve ser um objeto.";
            return reading;
        }
        const std::optional<AudienceType> type = parse_audience_type(text_of(item, "type"));
        if (!type) {
            reading.error = "Tipo de público desconhecido.";
            return reading;
        }
        Audience audience{*type, {}};
        if (*type != AudienceType::all) {
            // The first key with a non-blank text wins: {"id": " ", "value": "7"} gives "7". A
            // numeric id reads as empty, so an item with nothing else is refused.
            for (const char* key : {"id", "value", "subjectId"}) {
                audience.id = std::string{text::trim_blanks(text_of(item, key))};
                if (!audience.id.empty()) {
                    break;
                }
            }
            if (audience.id.empty()) {
                reading.error = "Escolha quem faz parte de cada público.";
                return reading;
            }
        }
        add_audience(reading.audiences, audience);
    }
    return reading;
}

// Checks shapes only; limits, repeats and the form are left to public_access_errors. The config is
// filled even when there are errors, with absent, null or mistyped lists left empty. A body that
// is not an object gives empty lists and false flags.
PublicAccessReading read_public_access(const json& body) {
    PublicAccessReading reading;
    json identification = json::array();
    if (body.contains("identification") && !body["identification"].is_null()) {
        if (!body["identification"].is_array()) {
            fail(reading.errors, "identification", "Deve ser uma lista.");
        } else {
            for (const json& row : body["identification"]) {
                if (!row.is_object()) {
                    fail(reading.errors, "identification",
                         "Cada dado de identificação deve ser um objeto.");
                    // The bad row is dropped and reading goes on, so the remaining rows still
                    // reach the config.
                    continue;
                }
                std::string type{text::trim_blanks(text_of(row, "type"))};
                std::ranges::transform(type, type.begin(), [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                });
                identification.push_back(json{{"key", text::trim_blanks(text_of(row, "key"))},
                                              {"label", text::trim_blanks(text_of(row, "label"))},
                                              {"type", type},
                                              {"required", flag(row, "required")}});
            }
        }
    }
    json shared = json::array();
    if (body.contains("sharedFieldIds") && !body["sharedFieldIds"].is_null()) {
        if (!body["sharedFieldIds"].is_array()) {
            fail(reading.errors, "sharedFieldIds", "Deve ser uma lista.");
        } else {
            for (const json& id : body["sharedFieldIds"]) {
                // A non-text id stays as an empty one, which the checks refuse.
                shared.push_back(id.is_string()
                                     ? std::string{text::trim_blanks(id.get<std::string>())}
                                     : std::string{});
            }
        }
    }
    reading.config = json{{"enabled", flag(body, "enabled")},
                          {"identification", std::move(identification)},
                          {"sharedFieldIds", std::move(shared)},
                          {"sharedDocuments", flag(body, "sharedDocuments")},
                          {"allowAttachments", flag(body, "allowAttachments")}};
    return reading;
}

// The identification rows and shared fields are checked even while public access is disabled; only
// the rules about required fields wait for the enabled flag.
json public_access_errors(const json& config, const json& form, bool has_start_event,
                          const json& start_states) {
    json errors = json::object();
    const json& identification = list_of(config, "identification");
    if (identification.size() > k_max_identification) {
        fail(errors, "identification", "Informe no máximo 12 campos de identificação.");
    }
    std::set<std::string, std::less<>> keys;
    for (std::size_t i = 0; i < identification.size(); ++i) {
        const json& row = identification[i];
        // Errors of a row carry its position, as in "identification.0.key", so each can be tied to
        // its input.
        const std::string prefix = "identification." + std::to_string(i) + ".";
        const std::string key = text_of(row, "key");
        if (!valid_identification_key(key)) {
            fail(errors, prefix + "key", "A chave deve ser alfanumérica e ter até 64 caracteres.");
        } else if (!keys.insert(key).second) {
            fail(errors, prefix + "key", "A chave de identificação não pode se repetir.");
        }
        const std::string label = text_of(row, "label");
        // The label is limited in code points, not bytes, so accented letters do not use up the
        // limit faster.
        if (label.empty() || text::code_point_count(label) > 100) {
            fail(errors, prefix + "label", "Informe um rótulo de até 100 caracteres.");
        }
        if (!is_one_of(text_of(row, "type"), k_identification_types)) {
            fail(errors, prefix + "type", "Informe text, email, phone, number ou date.");
        }
    }
    const json& shared = list_of(config, "sharedFieldIds");
    if (shared.size() > k_max_shared) {
        fail(errors, "sharedFieldIds", "Informe no máximo 100 campos compartilhados.");
    }
    if (!has_start_event) {
        fail(errors, "flow", "A versão precisa ter uma etapa inicial.");
    }
    const bool enabled = flag(config, "enabled");
    const bool attachments = flag(config, "allowAttachments");
    std::map<std::string, StartField, std::less<>> allowed;  // id → field, liberable ones only
    for (const json& field : list_of(form, "fields")) {
        if (!field.is_object()) {
            continue;
        }
        const StartField start = start_field(field, start_states);
        if (!is_one_of(start.type, k_valued_types)) {
            continue;
        }
        const std::string id = text_of(field, "id");
        // File fields enter the map even without attachments, so that the loop over shared fields
        // can give them their own message.
        if (start.visible_and_editable && !start.internal_source) {
            allowed.emplace(id, start);
        }
        // A required field that outside people can see and edit must be one they can fill in.
        // Hidden or locked fields are passed over, as nobody is asked for them there.
        if (!enabled || !start.visible_and_editable || !start.required) {
            continue;
        }
        // The internal source is tested first, so a required file field that has one is reported
        // under "enabled" and not under "allowAttachments".
        if (start.internal_source) {
            fail(errors, "enabled",
                 "Campos obrigatórios com fonte interna não podem ser publicados externamente.");
        } else if (start.type == "file" && !attachments) {
            fail(errors, "allowAttachments",
                 "Habilite anexos para publicar campos de arquivo obrigatórios.");
        }
    }
    std::set<std::string, std::less<>> seen;
    for (const json& item : shared) {
        const std::string id = item.is_string() ? item.get<std::string>() : std::string{};
        // Non-text ids read as empty and are refused together with repeats. As all errors of this
        // loop share one key, only the first problem is reported, and an overlong list takes
        // precedence over them.
        if (id.empty() || !seen.insert(id).second) {
            fail(errors, "sharedFieldIds", "Os campos devem ser únicos e válidos.");
            continue;
        }
        const auto found = allowed.find(id);
        if (found == allowed.end()) {
            fail(errors, "sharedFieldIds",
                 "Inclua apenas campos editáveis e visíveis na etapa inicial.");
        } else if (found->second.type == "file" && !attachments) {
            fail(errors, "sharedFieldIds", "Habilite anexos para compartilhar campos de arquivo.");
        }
    }
    return errors;
}

// The first match in list order wins. A start event without a text id gives an empty string, while
// nullopt means there is no start event at all.
std::optional<std::string> first_start_event(const json& flow) {
    for (const json& element : list_of(flow, "elements")) {
        if (element.is_object() && text_of(element, "type") == "startEvent") {
            return text_of(element, "id");
        }
    }
    return std::nullopt;
}

// Turns the blocking issues about missing assignees and service-task settings into a to-do list
// and ignores other issues. Each element appears once per type, so a service task with two missing
// settings gives one "integration" entry with the message of the first.
json pending_configuration(const json& flow, const json& form) {
    const logic::FlowValidation validation = logic::validate_flow(flow, form);
    json pending = json::array();
    std::set<std::pair<std::string, std::string>, std::less<>> listed;
    for (const logic::FlowIssue& issue : validation.blocking) {
        std::string type;
        if (issue.code == "human_task_missing_assignee") {
            type = "responsible";
        } else if (issue.code.starts_with("service_task_missing_")) {
            type = "integration";
        } else {
            continue;
        }
        if (!listed.emplace(type, issue.element_id).second) {
            continue;
        }
        pending.push_back(
            json{{"type", type}, {"elementId", issue.element_id}, {"message", issue.message}});
    }
    return pending;
}

}  // namespace logic::catalog
