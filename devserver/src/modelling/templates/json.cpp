/*
 * Turns template rows into the JSON the API answers and a request body into a TemplateInput.
 * Reading the body gathers messages in one errors object keyed by member and throws once at the
 * end, so the caller learns of several bad members together and a half-filled input is never
 * returned. Only the shape is checked here: whether the application exists is settled later, in
 * TemplateService::create.
 */
#include "modelling/templates/json.h"

#include "http/errors.h"
#include "http/json_body.h"

namespace modelling::templates {

using nlohmann::json;

namespace {

json optional_json(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

}  // namespace

json template_json(const TemplateRow& row) {
    return json{{"id", row.id},
                {"name", row.name},
                {"description", row.description},
                {"kind", kind_name(row.kind)},
                {"active", row.active},
                {"applicationId", optional_json(row.application_id)},
                {"versionId", optional_json(row.version_id)},
                {"hasPayload", row.has_payload},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

json templates_json(const std::vector<TemplateRow>& rows) {
    // Starts as an array because a default json is null: with no rows the answer must be [] and
    // not null.
    json list = json::array();
    for (const TemplateRow& row : rows) {
        list.push_back(template_json(row));
    }
    return list;
}

TemplateInput template_input(const json& body) {
    json errors = json::object();
    TemplateInput read;
    // A missing or null member reads as empty text without an error. A wrong type also reads as
    // empty but records its message under the key, so later checks have to look at errors before
    // judging the text.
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
    // A name of the wrong type already has its message, and checking the empty text read in its
    // place could overwrite it.
    if (!errors.contains("name")) {
        if (const std::optional<std::string> error = http::name_error(read.name, 80)) {
            errors["name"] = *error;
        }
    }
    read.description = text("description");
    // Measured after trimming: 500 characters pass, 501 do not. A description of the wrong type
    // reads as empty and so keeps its first message.
    if (http::character_count(read.description) > 500) {
        errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    const auto kind = body.find("kind");
    // A missing, null, non-string or unknown kind ends up as nullopt and gets the same message, so
    // the member is required on edits as well as on creation.
    const std::optional<TemplateKind> known = kind != body.end() && kind->is_string()
                                                  ? parse_kind(kind->get<std::string>())
                                                  : std::nullopt;
    if (known) {
        read.kind = *known;
    } else {
        errors["kind"] = k_kind_message;
    }
    if (const auto payload = body.find("payload"); payload != body.end() && !payload->is_null()) {
        if (!payload->is_object()) {
            errors["payload"] = "O desenho precisa ser um objeto JSON.";
        } else {
            // An empty object is still a payload, so {} replaces a stored drawing, while null or
            // no member leaves payload_json unset.
            read.payload_json = payload->dump();
        }
    }
    // Stays unset when missing or null, which lets create fall back to true and update to the
    // stored flag.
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

}  // namespace modelling::templates
