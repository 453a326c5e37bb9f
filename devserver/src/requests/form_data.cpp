/*
 * Checks the data sent for a form against its definition and the state of each field, and fills in
 * computed totals. The states are an object keyed by field id, and a field without an entry is
 * visible and fillable. Refusals are gathered per field before anything is thrown, so one answer
 * covers all the fields at fault. validation_errors() only returns its findings, in the shape
 * invalid_data() takes.
 */
#include "requests/form_data.h"

#include <algorithm>

#include "logic/validation.h"

namespace requests::form_data {
namespace {

using nlohmann::json;

// Only a literal false counts: a missing key, null, 0 or the text "false" leaves the field open.
// contains() has to come first because [] on a const object requires the key to exist.
bool says_false(const json& state, const char* key) {
    return state.is_object() && state.contains(key) && state[key] == false;
}

}  // namespace

bool visible(const json& states, const std::string& field_id) {
    const auto state = states.find(field_id);
    return state == states.end() || !says_false(*state, "visible");
}

// Hiding wins over editing: {"visible": false, "editable": true} is not fillable.
bool fillable(const json& states, const std::string& field_id) {
    const auto state = states.find(field_id);
    return state == states.end() ||
           (!says_false(*state, "visible") && !says_false(*state, "editable"));
}

void refuse_protected(const json& definition, const json& states, const json& data) {
    json refused = json::object();
    for (const auto& [key, value] : data.items()) {
        const json* field = logic::form_field(definition, key);
        // An "info" field is in the definition but takes no value, so data for it is answered like
        // data for an unknown field.
        if (field == nullptr || field->value("type", "") == "info") {
            refused[key] = "Campo inexistente no formulário.";
        } else if (!fillable(states, key)) {
            refused[key] = "Campo não editável nesta etapa.";
        }
    }
    if (!refused.empty()) {
        throw http::ApiError(403, "field_protected",
                             "Alguns campos não podem ser preenchidos nesta etapa.", refused);
    }
}

void apply_totals(const json& definition, const json& states, json& data) {
    const json totals = logic::compute_form_totals(definition, data);
    for (const auto& [target, value] : totals.items()) {
        // A total replaces whatever was sent for its target. A target that is hidden, not editable
        // or absent from the form is skipped, and data keeps what it had there.
        if (logic::form_field(definition, target) != nullptr && fillable(states, target)) {
            data[target] = value;
        }
    }
}

json validation_errors(const json& definition, const json& data, const json& states) {
    const json result = logic::validate_form(definition, data, states);
    json fields = json::object();
    // A result without "valid" is treated as invalid, and its errors are read.
    if (result.value("valid", false)) {
        return fields;
    }
    for (const json& error : result.value("errors", json::array())) {
        const std::string field = error.value("fieldId", "");
        // The first message for a field wins; errors that name no field are left out.
        if (!field.empty() && !fields.contains(field)) {
            fields[field] = error.value("message", "Campo inválido.");
        }
    }
    return fields;
}

http::ApiError invalid_data(json fields) {
    return http::ApiError(400, "validation", "Corrija os campos destacados.", std::move(fields));
}

// Accepts one file or an array of them, each a string or an object: ["a", {"id": "b"}, {"fileId":
// "c"}, 7] gives a, b and c. "id" takes precedence whenever it is present, even as null. An object
// without a usable id adds an empty entry instead of vanishing, so require_files_of() still has to
// look it up.
std::vector<std::string> file_ids(const json& value) {
    std::vector<std::string> ids;
    const auto add = [&](const json& item) {
        if (item.is_string()) {
            ids.push_back(item.get<std::string>());
        } else if (item.is_object()) {
            const json id = item.contains("id") ? item["id"] : item.value("fileId", json());
            ids.push_back(id.is_string() ? id.get<std::string>() : std::string{});
        }
    };
    if (value.is_array()) {
        std::ranges::for_each(value, add);
    } else {
        add(value);
    }
    return ids;
}

void require_files_of(db::Connection& connection, const std::string& organization_id,
                      const json& definition, const json& data,
                      const std::optional<files::Owner>& owner) {
    json refused = json::object();
    const auto check = [&](const std::string& key, const json& value) {
        for (const std::string& id : file_ids(value)) {
            const std::optional<files::FileRecord> file =
                files::repository::find_file(connection, organization_id, id);
            // Without an owner every named file is refused; otherwise the file must exist in the
            // organisation and belong to exactly this owner. A value that names no file passes.
            if (!owner || !file || file->owner != *owner) {
                refused[key] = "Anexe os arquivos a este formulário antes de enviar.";
            }
        }
    };
    for (const auto& [key, value] : data.items()) {
        const json* field = logic::form_field(definition, key);
        // A key the form does not know gets an empty type and is passed over here;
        // refuse_protected() is what rejects those.
        const std::string type = field == nullptr ? "" : field->value("type", "");
        if (type == "file") {
            check(key, value);
        } else if (type == "table" && value.is_array()) {
            // A file column's cells name files the same way; a refusal names the table.
            const json props = field->value("props", json::object());
            for (const json& column : props.value("columns", json::array())) {
                if (!column.is_object() || column.value("type", "") != "file") {
                    continue;
                }
                const std::string column_id = column.value("id", "");
                for (const json& row : value) {
                    // Rows may leave the cell out. A bad file in column "doc" of table "items" is
                    // reported under "items", once however many rows have one.
                    if (row.is_object() && row.contains(column_id)) {
                        check(key, row[column_id]);
                    }
                }
            }
        }
    }
    if (!refused.empty()) {
        throw http::invalid_fields(refused);
    }
}

}  // namespace requests::form_data
