/*
 * Checks submitted form data against a JSON form definition and computes the totals that table
 * fields feed into other fields. Reader functions first turn the definition into plain structs,
 * replacing missing or malformed entries with defaults, so the checks work on known types and
 * limits. validate_form computes the totals, lays them over the data in one view for conditions,
 * then walks the fields in definition order. Each check appends its findings to a JSON error array
 * passed down by reference, so one run reports problems from many fields. Table fields take their
 * own path, which ends in the same per-value checks for each cell.
 */
#include "logic/validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "logic/numeric.h"
#include "logic/rules.h"
#include "logic/text.h"

namespace logic {
namespace {

// --- Definition reading: the same coercions the page applies when it loads a form. ---

const std::array<std::string_view, 10> field_types{
    "text", "number", "money", "date", "time", "select", "multiselect", "file", "info", "table"};
// Narrower than the field types: a column declared as "table" or "info" is not in this list and is
// read as "text", so tables do not nest.
const std::array<std::string_view, 8> column_types{"text",   "number", "money",       "date",
                                                   "select", "time",   "multiselect", "file"};
// Each name here has its own branch in passes_format, which accepts names it does not know. A
// format added in only one of the two places would have no effect.
const std::array<std::string_view, 4> formats{"email", "url", "cpf", "cnpj"};
// totals_of handles "count" before it collects numbers and the other four after, so a new
// operation needs a branch there or it yields 0.
const std::array<std::string_view, 5> total_operations{"sum", "avg", "count", "min", "max"};

// The match is exact and case-sensitive: with field_types and fallback "text", "number" stays
// "number", while "Number", 5 or a missing entry all become "text".
template <std::size_t N>
std::string one_of(const json& value, const std::array<std::string_view, N>& allowed,
                   std::string_view fallback) {
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (std::find(allowed.begin(), allowed.end(), s) != allowed.end()) {
            return s;
        }
    }
    return std::string(fallback);
}

// Other JSON types are not converted: the number 7 gives "", not "7".
std::string string_or_empty(const json& value) {
    return value.is_string() ? value.get<std::string>() : "";
}

// Looks up a key without throwing, so reads can be chained over missing or wrongly typed parts. An
// absent key and a non-object parent both yield the same shared null, which callers cannot tell
// from a stored null. The result otherwise refers into `object`, so that object must outlive it.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// A number written as text, such as "5", does not count, so a limit given that way is ignored.
bool is_finite_number(const json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

// One set of limits, used both for a field's or column's permanent rules and for the rules of a
// conditional entry. An unset optional means no limit, while a stored 0 is a real limit.
struct Checks {
    bool required = false;
    std::string format;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> min_length;
    std::optional<double> max_length;
    std::string regex;

    // Separates conditional entries that carry checks from bare ones, where the condition holding
    // is itself the error. The optionals are tested for presence, so a `min` of 0 still counts.
    bool any() const {
        return required || !format.empty() || min || max || min_length || max_length ||
               !regex.empty();
    }
};

// Rules that apply only while `condition` holds. A non-empty `message` replaces the standard text
// of the errors they produce.
struct Conditional {
    json condition;
    std::string message;
    Checks checks;
};

struct Validations {
    Checks checks;
    std::vector<Conditional> conditional;
};

// Reads the limits from any object that holds them. It serves both a "validations" object and each
// conditional entry, which keeps its limits beside its condition.
Checks read_checks(const json& raw) {
    Checks checks;
    // Only the JSON boolean true makes a field required; 1 or "true" does not.
    checks.required = member(raw, "required") == json(true);
    checks.format = one_of(member(raw, "format"), formats, "");
    if (is_finite_number(member(raw, "min"))) {
        checks.min = member(raw, "min").get<double>();
    }
    if (is_finite_number(member(raw, "max"))) {
        checks.max = member(raw, "max").get<double>();
    }
    if (is_finite_number(member(raw, "minLength"))) {
        // Lengths are compared with whole counts, so the fraction is dropped: 2.9 becomes 2.
        checks.min_length = std::trunc(member(raw, "minLength").get<double>());
    }
    if (is_finite_number(member(raw, "maxLength"))) {
        checks.max_length = std::trunc(member(raw, "maxLength").get<double>());
    }
    const json& regex = member(raw, "regex");
    if (regex.is_string()) {
        checks.regex = regex.get<std::string>();
    }
    return checks;
}

// Conditional entries that are not objects are dropped. One without a condition is kept with a
// null condition, which check_conditionals skips.
Validations read_validations(const json& raw) {
    Validations validations;
    validations.checks = read_checks(raw);
    const json& conditional = member(raw, "conditional");
    if (conditional.is_array()) {
        for (const auto& entry : conditional) {
            if (!entry.is_object()) {
                continue;
            }
            const json& message = member(entry, "message");
            validations.conditional.push_back(
                {member(entry, "condition"), message.is_string() ? message.get<std::string>() : "",
                 read_checks(entry)});
        }
    }
    return validations;
}

// Guarantees that props is an object, empty when the definition gives anything else.
json plain_object(const json& value) {
    return value.is_object() ? value : json::object();
}

struct Column {
    std::string id;
    std::string type;
    json props;
    Validations validations;
};

// Describes one aggregate over a column and the form field that receives it. An empty `column_id`
// makes "count" count rows, and a blank `target_field_id` disables the total.
struct Total {
    std::string column_id;
    std::string operation;
    std::string target_field_id;
};

// For both row limits 0 means no limit, which is also what positive_count returns for unusable
// input.
struct TableProps {
    std::vector<Column> columns;
    double min_rows = 0;
    double max_rows = 0;
    std::vector<Total> totals;
};

// Turns a row limit into a whole number, with 0 standing for none: 3.7 gives 3, while 0.5, -2 and
// "3" all give 0.
double positive_count(const json& value) {
    return is_finite_number(value) && value.get<double>() > 0 ? std::trunc(value.get<double>()) : 0;
}

TableProps read_table_props(const json& props) {
    TableProps table;
    const json& columns = member(props, "columns");
    if (columns.is_array()) {
        std::size_t position = 0;
        for (const auto& raw : columns) {
            // Counts from 1 and advances for every entry, named or not, so a second column without
            // an id becomes "col_2" even if the first has its own id. Cells are looked up by this
            // id, so rows must use the same generated name.
            ++position;
            const json& id = member(raw, "id");
            const bool has_id = id.is_string() && !id.get_ref<const std::string&>().empty();
            table.columns.push_back(
                {has_id ? id.get<std::string>() : "col_" + std::to_string(position),
                 one_of(member(raw, "type"), column_types, "text"),
                 plain_object(member(raw, "props")), read_validations(member(raw, "validations"))});
        }
    }
    table.min_rows = positive_count(member(props, "minRows"));
    table.max_rows = positive_count(member(props, "maxRows"));
    const json& totals = member(props, "totals");
    if (totals.is_array()) {
        for (const auto& raw : totals) {
            // An entry that is not an object ends up with an empty target, which totals_of skips.
            table.totals.push_back({string_or_empty(member(raw, "columnId")),
                                    one_of(member(raw, "operation"), total_operations, "sum"),
                                    string_or_empty(member(raw, "targetFieldId"))});
        }
    }
    return table;
}

struct Field {
    std::string id;
    std::string type;
    json props;
    Validations validations;
};

// Keeps the definition's order, which also sets the order of the reported errors. A malformed
// entry is not dropped: it becomes a "text" field with an empty id. The result holds copies and
// does not depend on the definition staying alive.
std::vector<Field> read_fields(const json& definition) {
    std::vector<Field> fields;
    const json& raw_fields = member(definition, "fields");
    if (!raw_fields.is_array()) {
        return fields;
    }
    for (const auto& raw : raw_fields) {
        fields.push_back(
            {string_or_empty(member(raw, "id")), one_of(member(raw, "type"), field_types, "text"),
             plain_object(member(raw, "props")), read_validations(member(raw, "validations"))});
    }
    return fields;
}

// --- Checks. ---

std::string number_text(double value) {
    // Avoids exponent form in messages, so a limit of 0.0000001 is not shown as 1e-7.
    return text::number_to_plain_string(value);
}

// Fills in the first "{name}" of the message and leaves the message alone if there is none. The
// inserted value is not scanned again, so braces in it stay as text.
std::string with_value(std::string message, std::string_view name, std::string_view value) {
    const std::string placeholder = "{" + std::string(name) + "}";
    const auto at = message.find(placeholder);
    if (at != std::string::npos) {
        message.replace(at, placeholder.size(), value);
    }
    return message;
}

// Where an error belongs: the field, or a cell of a table field.
struct Target {
    std::string field_id;
    // Empty for errors that concern the whole field; field_error then leaves the key out of the
    // JSON.
    std::string row_id;
    std::string column_id;
};

// Builds the one error shape used throughout, both for local checks and for errors taken from the
// server. "rowId" and "columnId" appear only when set, so a reader can tell a field error from a
// cell error by the keys present.
json field_error(const Target& target, std::string_view code, const std::string& message) {
    json error{{"fieldId", target.field_id}};
    if (!target.row_id.empty()) {
        error["rowId"] = target.row_id;
    }
    if (!target.column_id.empty()) {
        error["columnId"] = target.column_id;
    }
    error["code"] = code;
    error["message"] = message;
    return error;
}

// True for empty text, so callers must check the length themselves where digits are mandatory.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Requires two ASCII digits at `at` and `at + 1`; nothing is checked here, so callers must test
// length and digits first.
int two_digits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Options may be plain strings or objects with a "value". An object without a string value adds an
// empty string; other entries are skipped.
std::vector<std::string> option_values(const json& props) {
    std::vector<std::string> values;
    const json& options = member(props, "options");
    if (!options.is_array()) {
        return values;
    }
    for (const auto& option : options) {
        if (option.is_string()) {
            values.push_back(option.get<std::string>());
        } else if (option.is_object()) {
            values.push_back(string_or_empty(member(option, "value")));
        }
    }
    return values;
}

// A non-blank source id turns off the membership check for select and multiselect, because the
// inline options are then not taken as the full list.
bool has_data_source(const json& props) {
    const json& id = member(props, "dataSourceId");
    return id.is_string() && !text::trim(id.get_ref<const std::string&>()).empty();
}

// Accepts a non-blank string, or an object whose "id" or "fileId" is a non-blank string. Only the
// shape is checked, not whether the file exists.
bool is_file_reference(const json& value) {
    if (value.is_string()) {
        return !text::trim(value.get_ref<const std::string&>()).empty();
    }
    const auto non_blank = [](const json& v) {
        return v.is_string() && !text::trim(v.get_ref<const std::string&>()).empty();
    };
    return value.is_object() &&
           (non_blank(member(value, "id")) || non_blank(member(value, "fileId")));
}

// Applies the checks that fit the type to a value that both callers have already found not empty.
// A value of the wrong type gets one error and stops, since the later checks could not read it;
// otherwise the failures add up. "required" is left to the callers, and a type without a branch,
// such as "table", adds nothing.
void check_value(const std::string& type, const json& props, const Checks& checks,
                 const json& value, const Target& target, json& errors) {
    const auto add = [&](std::string_view code, const std::string& message) {
        errors.push_back(field_error(target, code, message));
    };
    if (type == "text") {
        if (!value.is_string()) {
            add("invalid_type", "O valor deve ser texto.");
            return;
        }
        const auto& s = value.get_ref<const std::string&>();
        // Counts characters rather than bytes: "ação" has length 4 although it takes 6 bytes in
        // UTF-8.
        const auto length = static_cast<double>(text::code_point_count(s));
        if (checks.min_length && length < *checks.min_length) {
            add("min_length", with_value("Informe ao menos {minLength} caracteres.", "minLength",
                                         number_text(*checks.min_length)));
        }
        if (checks.max_length && length > *checks.max_length) {
            add("max_length", with_value("Informe no máximo {maxLength} caracteres.", "maxLength",
                                         number_text(*checks.max_length)));
        }
        if (!checks.format.empty() && !passes_format(checks.format, s)) {
            add("format", with_value("Formato {format} inválido.", "format", checks.format));
        }
        if (!checks.regex.empty() && !pattern_matches(s, checks.regex)) {
            add("regex", "O valor não atende ao padrão exigido.");
        }
    } else if (type == "number" || type == "money") {
        const auto number = parse_numeric(value, type);
        if (!number) {
            add("invalid_type", "O valor deve ser numérico.");
            return;
        }
        // Both bounds are inclusive: with a min of 5, 5 passes and 4.99 fails.
        if (checks.min && *number < *checks.min) {
            add("min", with_value("O valor deve ser maior ou igual a {min}.", "min",
                                  number_text(*checks.min)));
        }
        if (checks.max && *number > *checks.max) {
            add("max", with_value("O valor deve ser menor ou igual a {max}.", "max",
                                  number_text(*checks.max)));
        }
    } else if (type == "date") {
        if (!value.is_string()) {
            add("invalid_type", "A data deve ser texto no formato AAAA-MM-DD.");
            return;
        }
        const auto& s = value.get_ref<const std::string&>();
        // A malformed date returns here, so the pattern below only ever sees a real calendar date.
        if (!is_valid_date(s)) {
            add("format", "Data inválida; use AAAA-MM-DD.");
            return;
        }
        if (!checks.regex.empty() && !pattern_matches(s, checks.regex)) {
            add("regex", "A data não atende ao padrão exigido.");
        }
    } else if (type == "time") {
        if (!value.is_string()) {
            add("invalid_type", "O horário deve ser texto no formato HH:MM.");
            return;
        }
        if (!is_valid_time(value.get_ref<const std::string&>())) {
            add("format", "Horário inválido; use HH:MM ou HH:MM:SS.");
        }
    } else if (type == "select") {
        if (!value.is_string()) {
            add("invalid_type", "A opção selecionada deve ser texto.");
            return;
        }
        const auto options = option_values(props);
        // With no inline options there is nothing to compare against, so any string is accepted.
        if (!has_data_source(props) && !options.empty() &&
            std::find(options.begin(), options.end(), value.get<std::string>()) == options.end()) {
            add("invalid_option", "Opção selecionada inválida.");
        }
    } else if (type == "multiselect") {
        // The element test must come first, because the search below reads each element as a
        // string.
        if (!value.is_array() ||
            !std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); })) {
            add("invalid_type", "O campo de seleção múltipla deve ser uma lista de opções.");
            return;
        }
        const auto options = option_values(props);
        if (!has_data_source(props) && !options.empty()) {
            // Stops at the first unknown option, so a list with several yields one error that
            // names the earliest.
            const auto unknown = std::find_if(value.begin(), value.end(), [&](const json& v) {
                return std::find(options.begin(), options.end(), v.get<std::string>()) ==
                       options.end();
            });
            if (unknown != value.end()) {
                add("invalid_option",
                    with_value("Opção inválida: {value}.", "value", unknown->get<std::string>()));
            }
        }
        // For this type the length limits count selected entries, and a repeated option counts
        // each time.
        const auto count = static_cast<double>(value.size());
        if (checks.min_length && count < *checks.min_length) {
            add("min_length", with_value("Selecione ao menos {minLength} opções.", "minLength",
                                         number_text(*checks.min_length)));
        }
        if (checks.max_length && count > *checks.max_length) {
            add("max_length", with_value("Selecione no máximo {maxLength} opções.", "maxLength",
                                         number_text(*checks.max_length)));
        }
    } else if (type == "file") {
        // A single reference and a list of references are both accepted; in a list, one bad
        // element rejects the whole value with a single error.
        const bool valid =
            is_file_reference(value) ||
            (value.is_array() && std::all_of(value.begin(), value.end(), is_file_reference));
        if (!valid) {
            add("invalid_file", "Referência de arquivo inválida.");
        }
    }
}

// Runs the conditional entries independently, so several can add errors for the same value.
// Conditions are evaluated against `scope`, which is the form for a field and the form plus the
// row for a cell, while the checks apply to `value`.
void check_conditionals(const std::string& type, const json& props, const Validations& validations,
                        const json& value, const DataView& scope, const Target& target,
                        json& errors) {
    const bool empty = is_empty_value(value);
    for (const auto& entry : validations.conditional) {
        if (entry.condition.is_null()) {
            continue;
        }
        bool holds = false;
        // A condition that cannot be evaluated becomes an error on the field instead of ending the
        // whole validation, and the remaining entries still run.
        try {
            holds = condition_or_throw(entry.condition, scope);
        } catch (const std::exception&) {
            errors.push_back(field_error(target, "condition_error", "Falha ao avaliar condição."));
            continue;
        }
        if (!holds) {
            continue;
        }
        // Without checks of its own, the entry describes a forbidden state: the condition holding
        // is the failure, even when the value is empty.
        if (!entry.checks.any()) {
            errors.push_back(field_error(
                target, "conditional",
                entry.message.empty() ? "Regra condicional não atendida." : entry.message));
            continue;
        }
        // An empty value gets only this error; the limits below are not tried on it.
        if (entry.checks.required && empty) {
            errors.push_back(field_error(
                target, "required", entry.message.empty() ? "Campo obrigatório." : entry.message));
            continue;
        }
        if (empty) {
            continue;
        }
        // The errors are collected apart so that the entry's message can replace their text while
        // their codes stay. For a min of 10 and a value of 5, the code is still "min" but the text
        // is the entry's own.
        json produced = json::array();
        check_value(type, props, entry.checks, value, target, produced);
        for (auto& error : produced) {
            if (!entry.message.empty()) {
                error["message"] = entry.message;
            }
            errors.push_back(std::move(error));
        }
    }
}

// Checks a single field or cell. `required` comes in separately because a step may demand a field
// that its definition leaves optional; validations.checks.required is not read here. An optional
// empty value skips the limits, but conditionals run in every case since they may demand a value
// themselves.
void validate_field(const std::string& type, const json& props, const Validations& validations,
                    bool required, const json& value, const DataView& scope, const Target& target,
                    json& errors) {
    if (type == "info") {
        return;
    }
    if (required && is_empty_value(value)) {
        errors.push_back(field_error(target, "required", "Campo obrigatório."));
    } else if (!is_empty_value(value)) {
        check_value(type, props, validations.checks, value, target, errors);
    }
    check_conditionals(type, props, validations, value, scope, target, errors);
}

// Returns pointers into `value`, which must stay alive and unchanged while they are used. Entries
// that are not objects are left out, so they count neither toward row limits nor in totals.
std::vector<const json*> table_rows(const json& value) {
    std::vector<const json*> rows;
    if (value.is_array()) {
        for (const auto& row : value) {
            if (row.is_object()) {
                rows.push_back(&row);
            }
        }
    }
    return rows;
}

// Checks the table as a whole first, then every cell of every row. Apart from a value that is not
// a list, no error stops the run, so bad row ids do not hide bad cells.
void validate_table(const Field& field, bool required, const json& value, const DataView& form,
                    json& errors) {
    const Target table_target{field.id, "", ""};
    // A missing table counts as one with no rows, so the required and minimum checks below still
    // apply to it.
    if (!value.is_null() && !value.is_discarded() && !value.is_array()) {
        errors.push_back(field_error(table_target, "invalid_type",
                                     "O campo de tabela deve ser uma lista de linhas."));
        return;
    }
    const auto rows = table_rows(value);
    const TableProps table = read_table_props(field.props);
    // Separate from the minimum below: an empty required table with a minimum of 2 gets both
    // errors.
    if (required && rows.empty()) {
        errors.push_back(
            field_error(table_target, "required", "Informe ao menos uma linha na tabela."));
    }
    const auto count = static_cast<double>(rows.size());
    if (table.min_rows > 0 && count < table.min_rows) {
        errors.push_back(field_error(table_target, "min_rows",
                                     with_value("Informe no mínimo {minRows} linhas.", "minRows",
                                                number_text(table.min_rows))));
    }
    if (table.max_rows > 0 && count > table.max_rows) {
        errors.push_back(field_error(table_target, "max_rows",
                                     with_value("Informe no máximo {maxRows} linhas.", "maxRows",
                                                number_text(table.max_rows))));
    }
    // The table's own conditions see only the form's view, since no row has been chosen yet.
    check_conditionals("table", field.props, field.validations, value, form, table_target, errors);

    std::set<std::string> seen;
    for (const auto* row : rows) {
        // Ids are compared after trimming, so "a" and " a " in one table are duplicates. The
        // trimmed form is also what the errors carry.
        const std::string row_id = text::trim(string_or_empty(member(*row, "rowId")));
        if (row_id.empty()) {
            errors.push_back(field_error(table_target, "missing_row_id",
                                         "Cada linha da tabela deve possuir um rowId válido."));
        } else if (!seen.insert(row_id).second) {
            errors.push_back(field_error({field.id, row_id, ""}, "duplicate_row_id",
                                         "Identificador de linha duplicado na tabela."));
        }
        // The cell's data refers to the form's and the row's values rather than copying them,
        // so `_row` is the very row the form holds.
        DataView scope = form;
        // The view is built anew for each row, so values of one row do not leak into the
        // conditions of the next.
        scope.set_members(*row);
        scope.set("_row", *row);
        scope.set("_form", form);
        for (const auto& column : table.columns) {
            // A cell the row lacks reads as null, so a required column still reports it.
            const json& cell = member(*row, column.id.c_str());
            // Only the column's definition can make a cell required; step states reach the table
            // field but not its cells.
            validate_field(column.type, column.props, column.validations,
                           column.validations.checks.required, cell, scope,
                           {field.id, row_id, column.id}, errors);
        }
    }
}

// Returns an object that maps each target field id to its number. If two totals share a target,
// the later one wins.
json totals_of(const TableProps& table, const json& value) {
    json totals = json::object();
    const auto rows = table_rows(value);
    for (const auto& total : table.totals) {
        if (text::trim(total.target_field_id).empty()) {
            continue;
        }
        if (total.operation == "count") {
            double count = 0;
            for (const auto* row : rows) {
                // With no column named, each row counts; otherwise only rows with a non-empty cell
                // do. Three rows with one blank cell give 3 or 2 respectively.
                count += total.column_id.empty() ||
                                 !is_empty_value(member(*row, total.column_id.c_str()))
                             ? 1
                             : 0;
            }
            totals[total.target_field_id] = make_number(count);
            continue;
        }
        // Used when the total names a column the table does not define; otherwise the column's
        // type decides how its cells are parsed.
        std::string column_type = "number";
        for (const auto& column : table.columns) {
            if (column.id == total.column_id) {
                column_type = column.type;
                break;
            }
        }
        std::vector<double> values;
        // Cells that do not parse are left out rather than taken as 0, which matters for the
        // average: 10, 20 and an unreadable cell average 15, not 10.
        for (const auto* row : rows) {
            if (const auto number =
                    parse_numeric(member(*row, total.column_id.c_str()), column_type)) {
                values.push_back(*number);
            }
        }
        // Remains the result for any operation when no cell gave a number, which also keeps the
        // average from dividing by zero.
        double result = 0;
        if (!values.empty()) {
            if (total.operation == "sum" || total.operation == "avg") {
                for (const double v : values) {
                    result += v;
                }
                if (total.operation == "avg") {
                    result /= static_cast<double>(values.size());
                }
            } else if (total.operation == "min") {
                result = *std::min_element(values.begin(), values.end());
            } else if (total.operation == "max") {
                result = *std::max_element(values.begin(), values.end());
            }
        }
        totals[total.target_field_id] = make_number(result);
    }
    return totals;
}

// What the current step says about one field. The fallbacks favour an open field: visible,
// editable and optional.
struct StepState {
    bool visible = true;
    bool editable = true;
    bool required = false;
};

// Accepts either the map from field id to state or a step record that wraps it. No value means the
// step says nothing about the field, so validate_form goes by the definition alone.
std::optional<StepState> state_of(const json& states, const std::string& field_id) {
    // A whole step record carries the map under "fields".
    const json& map =
        states.is_object() && states.contains("stepId") ? member(states, "fields") : states;
    if (!map.is_object()) {
        return std::nullopt;
    }
    const auto found = map.find(field_id);
    if (found == map.end()) {
        return std::nullopt;
    }
    // Only an explicit false hides or locks a field, and only an explicit true requires it; other
    // values fall back to the defaults.
    return StepState{member(*found, "visible") != json(false),
                     member(*found, "editable") != json(false),
                     member(*found, "required") == json(true)};
}

}  // namespace

// A light shape check: no whitespace, exactly one "@", and something before it.
bool is_valid_email(std::string_view text) {
    if (text::contains_space(text)) {
        return false;
    }
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 ||
        text.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    // The domain needs a dot with at least one character on each side.
    const std::string_view domain = text.substr(at + 1);
    // The size test must come first, or size() - 2 could wrap around. The search then skips the
    // first and last character: for "b.c" it looks at "." and passes, for ".bc" it looks at "b"
    // and fails.
    return domain.size() >= 3 &&
           domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

// Accepts http and https addresses by finding the host and port in the manner of a browser's URL
// parser. Path, query and fragment are not examined.
bool is_valid_url(std::string_view text) {
    const std::string trimmed = text::trim(text);
    // Used only to recognise the scheme in any letter case. It has the same length as `trimmed`,
    // so `pos` is valid in both.
    std::string lower;
    for (const char c : trimmed) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::size_t pos = 0;
    if (lower.rfind("http:", 0) == 0) {
        pos = 5;
    } else if (lower.rfind("https:", 0) == 0) {
        pos = 6;
    } else {
        return false;
    }
    // Any number of slashes or backslashes may follow the scheme, even none, so "http:example.com"
    // passes.
    while (pos < trimmed.size() && (trimmed[pos] == '/' || trimmed[pos] == '\\')) {
        ++pos;
    }
    const auto end = trimmed.find_first_of("/\\?#", pos);
    std::string authority =
        trimmed.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Drops a user name and password; the last "@" is taken, so an earlier one belongs to the part
    // removed.
    const auto at = authority.rfind('@');
    if (at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    // The port follows the last colon, unless that colon is inside a bracketed IPv6 host.
    std::string host = authority;
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    // For "[::1]:80" the last colon follows the bracket, so "80" is the port. For "[::1]" it lies
    // inside the brackets and the whole text is the host.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = authority.substr(colon + 1);
        // The tests are in this order so that std::stoi only sees one to five digits and cannot
        // throw. An empty port, as in "example.com:", is allowed.
        if (!all_digits(port) || port.size() > 5 || (!port.empty() && std::stoi(port) > 65535)) {
            return false;
        }
        host = authority.substr(0, colon);
    }
    return !host.empty() && host.find_first_of(" <>^|%\t\n\r") == std::string::npos;
}

namespace {

// Verifies the two trailing check digits of a CPF or CNPJ. `first_weights` must have length - 2
// entries and `second_weights` length - 1, because the second digit also covers the first. For
// 123456789 with the CPF weights the sum is 210, remainder 1, giving 0; with that 0 appended the
// sum is 255, remainder 2, giving 9, so 12345678909 passes.
bool check_digits(const std::string& digits, std::size_t length,
                  const std::vector<int>& first_weights, const std::vector<int>& second_weights) {
    // One digit repeated throughout is refused separately, since a number such as 11111111111
    // would satisfy the arithmetic below.
    if (digits.size() != length || digits.find_first_not_of(digits[0]) == std::string::npos) {
        return false;
    }
    const auto digit_for = [&](const std::vector<int>& weights) {
        int sum = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            sum += (digits[i] - '0') * weights[i];
        }
        const int r = sum % 11;
        return r >= 2 ? 11 - r : 0;
    };
    return digit_for(first_weights) == digits[length - 2] - '0' &&
           digit_for(second_weights) == digits[length - 1] - '0';
}

// Lets punctuated and bare numbers compare alike, "123.456.789-09" becoming "12345678909". Letters
// are dropped as well, so they do not make a number invalid by themselves.
std::string only_digits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    return digits;
}

}  // namespace

bool is_valid_cpf(std::string_view text) {
    return check_digits(only_digits(text), 11, {10, 9, 8, 7, 6, 5, 4, 3, 2},
                        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

// The weights count down to 2 and start again from 9, unlike the single run used for a CPF.
bool is_valid_cnpj(std::string_view text) {
    return check_digits(only_digits(text), 14, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2},
                        {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool is_valid_date(std::string_view text) {
    // The length test comes first, which keeps the fixed positions and substrings after it within
    // the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !all_digits(text.substr(0, 4)) ||
        !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2))) {
        return false;
    }
    const int year = two_digits(text, 0) * 100 + two_digits(text, 2);
    const int month = two_digits(text, 5);
    const int day = two_digits(text, 8);
    // Must precede the table lookup below, which uses month - 1 as its index.
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int limit = month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
    return day <= limit;
}

bool is_valid_time(std::string_view text) {
    // Five characters mean HH:MM and eight mean HH:MM:SS; no other length gets as far as the
    // indexing.
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' ||
        !all_digits(text.substr(0, 2)) || !all_digits(text.substr(3, 2))) {
        return false;
    }
    // The hour ends at 23, so "24:00" is refused.
    if (two_digits(text, 0) > 23 || two_digits(text, 3) > 59) {
        return false;
    }
    if (text.size() == 8) {
        return text[5] == ':' && all_digits(text.substr(6, 2)) && two_digits(text, 6) <= 59;
    }
    return true;
}

bool passes_format(std::string_view format, std::string_view text) {
    if (format == "email") {
        return is_valid_email(text);
    }
    if (format == "url") {
        return is_valid_url(text);
    }
    if (format == "cpf") {
        return is_valid_cpf(text);
    }
    if (format == "cnpj") {
        return is_valid_cnpj(text);
    }
    // An empty or unknown format imposes nothing, so the text passes.
    return true;
}

// Finds the first field with this id, or null if there is none. The pointer leads into
// `definition` and is valid only while that object lives unchanged.
const json* form_field(const json& definition, std::string_view id) {
    const auto fields = definition.find("fields");
    if (fields == definition.end() || !fields->is_array()) {
        return nullptr;
    }
    for (const json& field : *fields) {
        if (field.is_object()) {
            const auto field_id = field.find("id");
            if (field_id != field.end() && field_id->is_string() &&
                field_id->get_ref<const std::string&>() == id) {
                return &field;
            }
        }
    }
    return nullptr;
}

json compute_table_totals(const json& table_props, const json& rows) {
    return totals_of(read_table_props(table_props), rows);
}

// Gathers the totals of all table fields into one object. They are computed from the submitted
// rows alone, and when two tables feed the same target the later table wins.
json compute_form_totals(const json& definition, const json& data) {
    json totals = json::object();
    for (const auto& field : read_fields(definition)) {
        if (field.type != "table") {
            continue;
        }
        const TableProps table = read_table_props(field.props);
        if (table.totals.empty()) {
            continue;
        }
        const json table_totals = totals_of(table, member(data, field.id.c_str()));
        for (const auto& [target, value] : table_totals.items()) {
            totals[target] = value;
        }
    }
    return totals;
}

// Totals come first because both the checks and the conditions must see them. The result holds
// "valid", "errors" and "totals", and the totals are returned even when there are errors.
json validate_form(const json& definition, const json& data, const json& step_states) {
    const json totals = compute_form_totals(definition, data);
    DataView merged;
    merged.set_members(data);
    merged.set_members(totals);
    // A computed total takes precedence over the submitted value: if the client sends 100 for a
    // field whose rows add up to 90, then 90 is checked. The explicit return type hands back a
    // reference into `totals` or `data` instead of a copy.
    const auto value_of = [&](const std::string& id) -> const json& {
        const json& total = member(totals, id.c_str());
        return total.is_null() ? member(data, id.c_str()) : total;
    };
    json errors = json::array();
    for (const auto& field : read_fields(definition)) {
        if (field.type == "info") {
            continue;
        }
        const auto state = state_of(step_states, field.id);
        // A hidden field is not checked, but its value stays in `merged`, so conditions on other
        // fields can still refer to it.
        if (state && !state->visible) {
            continue;
        }
        // A step can add a requirement, and only for an editable field, but it cannot lift one
        // that the definition sets.
        const bool required = field.validations.checks.required ||
                              (state && state->visible && state->editable && state->required);
        const json& value = value_of(field.id);
        if (field.type == "table") {
            validate_table(field, required, value, merged, errors);
        } else {
            validate_field(field.type, field.props, field.validations, required, value, merged,
                           {field.id, "", ""}, errors);
        }
    }
    return json{{"valid", errors.empty()}, {"errors", errors}, {"totals", totals}};
}

// Converts a server reply to the same error shape that validate_form produces. The list may be the
// payload itself or sit under "errors" or, failing that, "fields"; with no list the result is
// empty.
json errors_from_server(const json& payload) {
    const auto non_empty = [](const json& value) {
        return value.is_string() && !value.get_ref<const std::string&>().empty();
    };
    const json* list = &payload;
    if (payload.is_object()) {
        list = member(payload, "errors").is_array() ? &member(payload, "errors")
                                                    : &member(payload, "fields");
    }
    json errors = json::array();
    if (!list->is_array()) {
        return errors;
    }
    for (const auto& item : *list) {
        // An error that names no field cannot be placed on the form, so it is left out.
        if (!item.is_object() || !non_empty(member(item, "fieldId"))) {
            continue;
        }
        const Target target{member(item, "fieldId").get<std::string>(),
                            string_or_empty(member(item, "rowId")),
                            string_or_empty(member(item, "columnId"))};
        const json& code = member(item, "code");
        const json& message = member(item, "message");
        errors.push_back(
            field_error(target, code.is_string() ? code.get<std::string>() : "validation",
                        non_empty(message) ? message.get<std::string>() : "Campo inválido."));
    }
    return errors;
}

}  // namespace logic
