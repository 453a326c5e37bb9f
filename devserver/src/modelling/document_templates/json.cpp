/*
 * Translates between the database rows, the mapping structs and the JSON the page exchanges. The
 * two request readers fail differently: document_template_input gathers a message per bad member
 * and throws once at the end, while template_mapping throws at the first bad shape, with one fixed
 * message under `mapping`. placeholders_json and tables_json write the same member names that
 * template_mapping reads, so a renamed member has to change in both directions.
 */
#include "modelling/document_templates/json.h"

#include <algorithm>
#include <functional>
#include <string>

#include "http/errors.h"
#include "http/json_body.h"

namespace modelling::document_templates {
namespace {

using nlohmann::json;

constexpr std::string_view k_bad_mapping = "O mapeamento enviado é inválido.";

// Being [[noreturn]], it lets the helpers below use a value right after the type check, and lets
// parse_mapping_text end in its catch without a return.
[[noreturn]] void bad_mapping() {
    throw http::invalid_fields(json{{"mapping", std::string{k_bad_mapping}}});
}

// A text member of the mapping, trimmed; absent or null is "".
std::string mapping_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        bad_mapping();
    }
    return std::string{http::trim(found->get_ref<const std::string&>())};
}

// Returns a reference into `object`, or to the static empty array when the member is absent or
// null, so the caller must keep `object` alive while it walks the list.
const json& mapping_list(const json& object, const char* key) {
    static const json k_empty = json::array();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return k_empty;
    }
    if (!found->is_array()) {
        bad_mapping();
    }
    return *found;
}

// Any ApiError of the general body parser is replaced here, so unreadable text is reported under
// `mapping` like a wrong shape; other exceptions pass through.
json parse_mapping_text(std::string_view text) {
    try {
        return http::parse_object(text);
    } catch (const http::ApiError&) {
        bad_mapping();
    }
}

}  // namespace

// The row's file_id is not sent. An unset application goes out as "", which
// document_template_input reads back as unset.
json document_template_json(const DocumentTemplateRow& row) {
    return json{{"id", row.id},
                {"name", row.name},
                {"description", row.description},
                {"applicationId", row.application_id.value_or("")},
                {"outputs", row.outputs},
                {"currentVersion", row.current_version},
                {"active", row.active},
                {"createdAt", row.created_at},
                {"updatedAt", row.updated_at}};
}

json template_version_json(const TemplateVersionRow& row) {
    // With exceptions switched off, json::parse gives a discarded value for broken text. That is
    // no array, so stored text that is broken or of another type shows as [] instead of failing
    // the whole response.
    const auto list = [](const std::string& text) {
        json value = json::parse(text, nullptr, false);
        return value.is_array() ? value : json::array();
    };
    return json{
        {"id", row.id},
        {"templateId", row.template_id},
        {"version", row.version},
        {"file", {{"fileId", row.file_id}, {"version", row.file_version}, {"sha256", row.sha256}}},
        {"placeholders", list(row.placeholders_json)},
        {"tables", list(row.tables_json)},
        {"createdBy", row.created_by},
        {"createdAt", row.created_at}};
}

// Starting from json::array() matters: a default json would stay null when there are no
// placeholders, instead of [].
json placeholders_json(const std::vector<PlaceholderMapping>& placeholders) {
    json list = json::array();
    for (const PlaceholderMapping& placeholder : placeholders) {
        list.push_back(json{{"key", placeholder.key},
                            {"source", placeholder.source},
                            {"required", placeholder.required}});
    }
    return list;
}

json tables_json(const std::vector<TableMapping>& tables) {
    json list = json::array();
    for (const TableMapping& table : tables) {
        // Made anew for each table, so a table without columns still carries "columns": [].
        json columns = json::array();
        for (const ColumnMapping& column : table.columns) {
            columns.push_back(json{{"key", column.key}, {"columnId", column.column_id}});
        }
        list.push_back(
            json{{"key", table.key}, {"tableFieldId", table.table_field_id}, {"columns", columns}});
    }
    return list;
}

DocumentTemplateInput document_template_input(const json& body) {
    json errors = json::object();
    DocumentTemplateInput read;
    // A wrong type records its error under the member's own name and yields "", so the checks
    // further down run on a harmless value and the other members are still examined.
    const auto text = [&](const char* key) {
        const auto found = body.find(key);
        if (found == body.end() || found->is_null()) {
            return std::string{};
        }
        if (!found->is_string()) {
            errors[key] = "Deve ser um texto.";
            return std::string{};
        }
        return std::string{http::trim(found->get_ref<const std::string&>())};
    };
    read.fields.name = text("name");
    // A type error already stored must not be replaced by name_error's complaint about the empty
    // text that stands in for it.
    if (!errors.contains("name")) {
        if (const std::optional<std::string> error = http::name_error(read.fields.name, 80)) {
            errors["name"] = *error;
        }
    }
    read.fields.description = text("description");
    // Counted after trimming: 500 characters pass and 501 fail. A description of the wrong type
    // counts as 0 here, so its type error stays.
    if (http::character_count(read.fields.description) > 500) {
        errors["description"] = "A descrição deve ter no máximo 500 caracteres.";
    }
    // Blank text leaves application_id unset, which means a general template. Only the text is
    // read here; looking the application up is the work of
    // DocumentTemplateRepository::application_exists.
    const std::string application = text("applicationId");
    if (!application.empty()) {
        read.fields.application_id = application;
    }
    const auto outputs = body.find("outputs");
    bool outputs_ok = outputs != body.end() && outputs->is_array();
    if (outputs_ok) {
        for (const json& item : *outputs) {
            // An item that is no string becomes "", which the next test refuses along with unknown
            // formats.
            const std::string value = item.is_string() ? item.get<std::string>() : std::string{};
            if (value != "pdf" && value != "docx") {
                outputs_ok = false;
                break;
            }
            // Repeats are dropped, not refused: ["docx", "pdf", "docx"] collects docx, pdf, and
            // the descending sort below turns that into pdf, docx.
            if (std::ranges::find(read.fields.outputs, value) == read.fields.outputs.end()) {
                read.fields.outputs.push_back(value);
            }
        }
    }
    // An empty array has the right type but leaves nothing collected, hence the second test.
    if (!outputs_ok || read.fields.outputs.empty()) {
        errors["outputs"] = "Selecione ao menos um formato de saída: pdf ou docx.";
    } else {
        // pdf before docx, whatever order they came in.
        std::ranges::sort(read.fields.outputs, std::greater<>{});
    }
    // The value goes to read.active only, while read.fields.active keeps its default of true. An
    // absent or null member leaves read.active unset, so the caller can tell "not given" from
    // false.
    if (const auto active = body.find("active"); active != body.end() && !active->is_null()) {
        if (!active->is_boolean()) {
            errors["active"] = "Use verdadeiro ou falso.";
        } else {
            read.active = active->get<bool>();
        }
    }
    if (!errors.empty()) {
        throw http::invalid_fields(errors);
    }
    return read;
}

// Checks shape only: empty or repeated keys pass through as they are. Comparing the result with
// the markers of the file is left to mapping_mismatch.
TemplateMapping template_mapping(std::string_view text) {
    const json body = parse_mapping_text(text);
    TemplateMapping mapping;
    for (const json& item : mapping_list(body, "placeholders")) {
        if (!item.is_object()) {
            bad_mapping();
        }
        // Absent, null and a boolean are accepted, and the first two mean false. Text such as
        // "true" is refused, not converted.
        const auto required = item.find("required");
        if (required != item.end() && !required->is_null() && !required->is_boolean()) {
            bad_mapping();
        }
        mapping.placeholders.push_back(PlaceholderMapping{
            mapping_text(item, "key"), mapping_text(item, "source"),
            required != item.end() && required->is_boolean() && required->get<bool>()});
    }
    for (const json& item : mapping_list(body, "tables")) {
        if (!item.is_object()) {
            bad_mapping();
        }
        TableMapping table{mapping_text(item, "key"), mapping_text(item, "tableFieldId"), {}};
        for (const json& column : mapping_list(item, "columns")) {
            if (!column.is_object()) {
                bad_mapping();
            }
            table.columns.push_back(
                ColumnMapping{mapping_text(column, "key"), mapping_text(column, "columnId")});
        }
        mapping.tables.push_back(std::move(table));
    }
    return mapping;
}

}  // namespace modelling::document_templates
