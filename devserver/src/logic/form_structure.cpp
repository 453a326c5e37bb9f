/*
 * Checks a submitted form definition (fields, groups, table columns, options, validations and
 * conditions) and returns a JSON object that maps a dotted path such as fields.total.label to a
 * Portuguese message; it is empty when no problem was found. The main path, form_structure_errors,
 * does size and shape checks first, then a pass that settles the field ids, then the checks of
 * each field, and last the stored fill rules. Helpers named *_problem return the first problem as
 * plain text without knowing where it sits, and the check_* functions add the item's name and file
 * it under a path in a shared Errors. Forms pairs lookup tables of the submitted and the previous
 * form, so a message can tell a removed field from one that never existed. Two smaller entry
 * points reuse these parts to check fill rules and step states against a form.
 */
#include "logic/form_structure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "logic/autofill.h"
#include "logic/expressions.h"
#include "logic/rules.h"
#include "logic/text.h"

namespace logic {
namespace {

using nlohmann::json;

const std::array<std::string_view, 10> field_types{
    "text", "number", "money", "date", "time", "select", "multiselect", "file", "info", "table"};
// Leaves out "info" and "table", so a table cannot be nested inside a column. The totals code in
// check_table also depends on "number" and "money" being spelled as they are here.
const std::array<std::string_view, 8> column_types{"text",   "number", "money",       "date",
                                                   "select", "time",   "multiselect", "file"};
const std::array<std::string_view, 5> total_operations{"sum", "avg", "count", "min", "max"};
const std::array<std::string_view, 5> formats{"email", "url", "cpf", "cnpj", ""};

template <std::size_t N>
bool is_one_of(const json& value, const std::array<std::string_view, N>& allowed) {
    // get_ref throws on a value of another type, so the is_string test has to come first. A true
    // result therefore also tells the caller that the value can be read as a string.
    return value.is_string() && std::find(allowed.begin(), allowed.end(),
                                          value.get_ref<const std::string&>()) != allowed.end();
}

// Makes an absent key, an explicit null and a parent that is not an object look the same: all give
// a null value. The checks chain calls on this, reading props.columns without testing each level.
// The result is a reference into the object, so the object must outlive it and must not be a
// temporary.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Reads a value of the wrong type as empty text, which lets messages and lookups run on malformed
// input. Callers that must tell a wrong type from a blank text test is_string themselves.
std::string text_of(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string{};
}

// Infinity and NaN are refused along with non-numbers, so the comparisons that follow a passed
// check behave as ordinary arithmetic.
bool is_finite_number(const json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

std::string count_text(std::size_t count) {
    return std::to_string(count);
}

// At most 80 code points of a text, so a message stays readable whatever the label holds.
std::string shortened(std::string_view text) {
    constexpr std::size_t limit = 80;
    std::size_t points = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a code point
        // is counted. The 81st such byte triggers the cut: 80 code points come back whole, 81
        // become the first 80 plus the ellipsis. Cutting at a first byte never splits a character.
        if ((byte & 0xC0U) != 0x80U && points++ == limit) {
            return std::string{text.substr(0, at)} + "…";
        }
    }
    return std::string{text};
}

std::string in_quotes(std::string_view text) {
    return "“" + shortened(text) + "”";
}

// How a message names an item: its label, else its id.
std::string name_of(const json& item) {
    const std::string label = text::trim(text_of(member(item, "label")));
    return in_quotes(label.empty() ? text_of(member(item, "id")) : label);
}

// A dataSourceId made only of blanks counts as none, and the field must then list its own options.
bool has_data_source(const json& props) {
    return !text::trim(text_of(member(props, "dataSourceId"))).empty();
}

// The field-error map: the first problem found for a path is the one kept.
class Errors {
  public:
    // Order of calls decides what the user sees: a second problem on the same path is dropped
    // without notice. Run the more basic check first when two checks share a path.
    void add(const std::string& path, const std::string& message) {
        if (!m_errors.contains(path)) {
            m_errors[path] = message;
        }
    }
    // Moves the map out, so call it once, as the last use of the object.
    json take() { return std::move(m_errors); }

  private:
    // Starts as an object and not as null, so a form without problems yields {}.
    json m_errors = json::object();
};

// The fields of a form by id, with the labels they had, to name fields that a change removed.
struct FieldIndex {
    // Points into the form given to the constructor, so that form must stay alive and unchanged
    // while the index is used. The transparent comparator allows lookups by string_view without
    // building a string.
    std::map<std::string, const json*, std::less<>> by_id;

    // Tolerates any shape of form: a missing list leaves the index empty, and fields without a
    // text id are skipped. When an id repeats, emplace keeps the first field.
    explicit FieldIndex(const json& form) {
        const json& fields = member(form, "fields");
        if (!fields.is_array()) {
            return;
        }
        for (const json& field : fields) {
            const std::string id = text_of(member(field, "id"));
            if (!id.empty()) {
                by_id.emplace(id, &field);
            }
        }
    }

    const json* find(std::string_view id) const {
        const auto found = by_id.find(id);
        return found == by_id.end() ? nullptr : found->second;
    }
};

// Holds references only, so both indexes must outlive it.
struct Forms {
    const FieldIndex& current;
    const FieldIndex& previous;

    // A field that is not in the form: by the label it had before this change when it had one.
    std::string missing_field(std::string_view id) const {
        // With a former field f1 labelled Total, the result is: o campo “Total” (f1), que foi
        // removido do formulário. A blank label, or one equal to the id, would add nothing, so the
        // id is then shown alone. The text is a fragment, lowercase and without a full stop, for
        // callers to embed in a sentence.
        if (const json* before = previous.find(id)) {
            const std::string label = text::trim(text_of(member(*before, "label")));
            if (!label.empty() && label != id) {
                return "o campo " + in_quotes(label) + " (" + std::string{id} +
                       "), que foi removido do formulário";
            }
            return "o campo " + in_quotes(id) + ", que foi removido do formulário";
        }
        return "o campo " + in_quotes(id) + ", que não existe no formulário";
    }
};

// A label: a text, not blank, not too long.
std::optional<std::string> label_problem(const json& label, std::string_view blank_message) {
    // Null passes this test on purpose of the next one: a missing label is reported with the
    // caller's blank message and not as a wrong type.
    if (!label.is_null() && !label.is_string()) {
        return "o rótulo deve ser um texto.";
    }
    const std::string trimmed = text::trim(text_of(label));
    if (trimmed.empty()) {
        return std::string{blank_message};
    }
    // Counts code points of the trimmed label, so accented letters count once and surrounding
    // blanks do not use up the limit.
    if (text::code_point_count(trimmed) > max_label_length) {
        return "o rótulo pode ter no máximo " + count_text(max_label_length) + " caracteres.";
    }
    return std::nullopt;
}

// An item id: a non-blank text without surrounding blanks, not too long.
std::optional<std::string> id_problem(const json& id) {
    if (!id.is_string() || text::trim(id.get_ref<const std::string&>()).empty()) {
        return "Cada item precisa de um identificador.";
    }
    const auto& text = id.get_ref<const std::string&>();
    // Refused and not trimmed, because conditions, totals and fill rules refer to an item by its
    // exact id; silently changing it would break those references.
    if (text::trim(text) != text) {
        return "O identificador não pode começar nem terminar com espaços.";
    }
    if (text.size() > max_item_id_length) {
        return "O identificador pode ter no máximo " + count_text(max_item_id_length) +
               " caracteres.";
    }
    return std::nullopt;
}

// Options of a choice field or column: values and labels set, values unique.
std::optional<std::string> options_problem(const json& options, bool must_have_one) {
    // Without must_have_one, a missing list and an empty one are both accepted. Options that are
    // present get the same checks in either case.
    if (options.is_null()) {
        return must_have_one ? std::optional<std::string>{"adicione pelo menos uma opção."}
                             : std::nullopt;
    }
    if (!options.is_array()) {
        return "as opções devem ser uma lista.";
    }
    if (options.empty() && must_have_one) {
        return "adicione pelo menos uma opção.";
    }
    if (options.size() > max_field_options) {
        return "no máximo " + count_text(max_field_options) + " opções.";
    }
    std::set<std::string, std::less<>> values;
    for (const json& option : options) {
        std::string value;
        std::string label;
        if (option.is_string()) {
            // An option may be a bare text, which serves as both value and label, or an object
            // whose label may be left out. Thus "A" and {"value": "A"} are checked alike.
            value = label = option.get<std::string>();
        } else if (option.is_object() && member(option, "value").is_string() &&
                   (member(option, "label").is_null() || member(option, "label").is_string())) {
            // The branch condition has proved that the key exists; operator[] on a const json
            // object must not be used with a missing key.
            value = option["value"].get<std::string>();
            label =
                member(option, "label").is_string() ? option["label"].get<std::string>() : value;
        } else {
            return "todas as opções devem ter valor e rótulo.";
        }
        if (text::trim(value).empty() || text::trim(label).empty()) {
            return "todas as opções devem ter valor e rótulo.";
        }
        if (text::code_point_count(label) > max_label_length ||
            text::code_point_count(value) > max_label_length) {
            return "o valor e o rótulo de uma opção podem ter no máximo " +
                   count_text(max_label_length) + " caracteres.";
        }
        // Uniqueness concerns the value exactly as stored; two options may share a label. The
        // length check above also bounds how much text this message can carry.
        if (!values.insert(value).second) {
            return "valor de opção duplicado: " + value + ".";
        }
    }
    return std::nullopt;
}

// The numeric checks of one set of validations (a field's, a column's or a conditional's).
std::optional<std::string> checks_problem(const json& checks) {
    // Comes first so that the comparisons below can rely on finite numbers. They still test
    // is_number because each of the four keys may be absent.
    for (const char* key : {"min", "max", "minLength", "maxLength"}) {
        const json& value = member(checks, key);
        if (!value.is_null() && !is_finite_number(value)) {
            return std::string{"o valor de "} + key + " deve ser um número.";
        }
    }
    const json& min = member(checks, "min");
    const json& max = member(checks, "max");
    // Equal bounds are fine, and fractions count: min 3.9 with max 3 is refused.
    if (min.is_number() && max.is_number() && min.get<double>() > max.get<double>()) {
        return "o valor mínimo não pode ser maior que o máximo.";
    }
    const json& min_length = member(checks, "minLength");
    const json& max_length = member(checks, "maxLength");
    // Lengths are compared by their whole part, unlike min and max. A minLength of 3.9 with a
    // maxLength of 3 passes, since both truncate to 3, and -0.5 truncates to zero and is not
    // negative.
    if (min_length.is_number() && std::trunc(min_length.get<double>()) < 0) {
        return "o comprimento mínimo não pode ser negativo.";
    }
    if (max_length.is_number() && std::trunc(max_length.get<double>()) < 0) {
        return "o comprimento máximo não pode ser negativo.";
    }
    if (min_length.is_number() && max_length.is_number() &&
        std::trunc(min_length.get<double>()) > std::trunc(max_length.get<double>())) {
        return "o comprimento mínimo não pode ser maior que o máximo.";
    }
    const json& required = member(checks, "required");
    if (!required.is_null() && !required.is_boolean()) {
        return "a obrigatoriedade deve ser verdadeiro ou falso.";
    }
    const json& format = member(checks, "format");
    if (!format.is_null() && !is_one_of(format, formats)) {
        return "formato desconhecido: " +
               (format.is_string() ? format.get<std::string>() : format.dump()) + ".";
    }
    return std::nullopt;
}

std::optional<std::string> pattern_problem(const json& regex) {
    if (regex.is_null()) {
        return std::nullopt;
    }
    if (!regex.is_string()) {
        return "a expressão regular deve ser um texto.";
    }
    const auto& pattern = regex.get_ref<const std::string&>();
    // The length limit is applied before pattern_error is given the pattern, so an oversized one
    // is turned away without that work.
    if (text::code_point_count(pattern) > max_pattern_length) {
        return "a expressão regular pode ter no máximo " + count_text(max_pattern_length) +
               " caracteres.";
    }
    // An empty pattern is treated like an absent one.
    if (pattern.empty()) {
        return std::nullopt;
    }
    if (const std::optional<std::string> error = pattern_error(pattern)) {
        return "expressão regular inválida (RE2): " + *error + ".";
    }
    return std::nullopt;
}

// Names a rule may read besides the form's fields (a table row's cells, for instance).
struct Scope {
    const FieldIds& fields;
    // Null when no names beyond the form's fields are readable, as for a condition on a field
    // itself. Both members refer to sets owned by the caller.
    const FieldIds* extra = nullptr;
};

// A condition: a rule of the condition language that reads only fields the form has.
std::optional<std::string> condition_problem(const json& condition, const Scope& scope,
                                             const Forms& forms) {
    if (condition.is_null()) {
        return std::nullopt;
    }
    const ExpressionReport report = inspect_expression(condition);
    // A malformed condition is reported by the position and message from the inspection, and its
    // field references are then not looked at.
    if (report.problem) {
        return "a condição é inválida (" + report.problem->position +
               "): " + report.problem->message;
    }
    // Stops at the first unreadable name. For a condition that reads a and b where only a exists,
    // the message names b, and says whether b was removed by this change or was never there.
    for (const FieldReference& reference : report.fields) {
        if (scope.fields.contains(reference.field_id) ||
            (scope.extra && scope.extra->contains(reference.field_id))) {
            continue;
        }
        return "a condição usa " + forms.missing_field(reference.field_id) + ".";
    }
    return std::nullopt;
}

// A field's or a column's validations, under `path`; `name` is how messages name the owner.
void check_validations(const json& validations, const std::string& path, const std::string& name,
                       const Scope& scope, const Forms& forms, Errors& errors) {
    if (validations.is_null()) {
        return;
    }
    if (!validations.is_object()) {
        errors.add(path, name + ": as validações devem ser um objeto.");
        return;
    }
    // These checks, the pattern and the conditional rules use separate paths, so one problem of
    // each kind can be reported together. For a field total the paths are
    // fields.total.validations, the same with .regex, and the same with .conditional.
    if (const auto problem = checks_problem(validations)) {
        errors.add(path, name + ": " + *problem);
    }
    if (const auto problem = pattern_problem(member(validations, "regex"))) {
        errors.add(path + ".regex", name + ": " + *problem);
    }
    const json& conditional = member(validations, "conditional");
    if (conditional.is_null()) {
        return;
    }
    const std::string conditional_path = path + ".conditional";
    if (!conditional.is_array()) {
        errors.add(conditional_path, name + ": as regras condicionais devem ser uma lista.");
        return;
    }
    if (conditional.size() > max_conditional_rules) {
        errors.add(conditional_path, name + ": no máximo " + count_text(max_conditional_rules) +
                                         " regras condicionais.");
        return;
    }
    // Counts from 1 and advances before the shape test, so a skipped entry still takes its number
    // and the message matches the place in the list.
    std::size_t position = 0;
    for (const json& entry : conditional) {
        ++position;
        const std::string which = name + ", regra condicional " + count_text(position) + ": ";
        if (!entry.is_object()) {
            errors.add(conditional_path, which + "a regra deve ser um objeto.");
            continue;
        }
        const json& message = member(entry, "message");
        if (!message.is_null() && !message.is_string()) {
            errors.add(conditional_path, which + "a mensagem deve ser um texto.");
        }
        // A conditional rule carries its limits directly beside its condition, so the same helper
        // reads the entry itself. All rules of the list share one path: the first problem found
        // across them is the one kept, though the loop runs to the end.
        if (const auto problem = checks_problem(entry)) {
            errors.add(conditional_path, which + *problem);
        }
        if (const auto problem = pattern_problem(member(entry, "regex"))) {
            errors.add(conditional_path, which + *problem);
        }
        if (const auto problem = condition_problem(member(entry, "condition"), scope, forms)) {
            errors.add(conditional_path, which + *problem);
        }
    }
}

// Both row limits are optional. The path ends in .rows for either of them, so at most one row
// problem is reported per table.
void check_rows(const json& props, const std::string& path, const std::string& name,
                Errors& errors) {
    const json& min_rows = member(props, "minRows");
    const json& max_rows = member(props, "maxRows");
    for (const json* value : {&min_rows, &max_rows}) {
        if (!value->is_null() && !is_finite_number(*value)) {
            errors.add(path + ".rows", name + ": o número de linhas deve ser um número.");
            return;
        }
    }
    // Negative values are tested before truncation, so -0.5 is refused here. A maxRows of 0 is
    // exempt from the comparison: minRows 2 with maxRows 0 passes, while minRows 3 with maxRows 2
    // does not.
    if ((min_rows.is_number() && min_rows.get<double>() < 0) ||
        (max_rows.is_number() && max_rows.get<double>() < 0)) {
        errors.add(path + ".rows", name + ": o número de linhas não pode ser negativo.");
    } else if (min_rows.is_number() && max_rows.is_number() && max_rows.get<double>() > 0 &&
               std::trunc(min_rows.get<double>()) > std::trunc(max_rows.get<double>())) {
        errors.add(path + ".rows", name + ": o mínimo de linhas não pode ser maior que o máximo.");
    }
}

// A table's columns, then its totals, which read those columns and write other fields.
void check_table(const json& field, const std::string& path, const std::string& name,
                 const Scope& form_scope, const Forms& forms, Errors& errors) {
    const json& props = member(field, "props");
    check_rows(props, path, name, errors);
    const json& columns = member(props, "columns");
    const std::string columns_path = path + ".columns";
    // A missing or empty list ends the table's checks, because the totals could not refer to
    // anything.
    if (!columns.is_array() || columns.empty()) {
        errors.add(columns_path, name + ": adicione pelo menos uma coluna na tabela.");
        return;
    }
    if (columns.size() > max_table_columns) {
        errors.add(columns_path, name + ": a tabela pode ter no máximo " +
                                     count_text(max_table_columns) + " colunas.");
        return;
    }
    // Filled completely before any column is examined: a column's condition may read a column that
    // comes later in the row, and the totals look up types here. A bad or repeated id returns at
    // once, since the later steps rely on unique, valid ids.
    std::map<std::string, std::string, std::less<>> column_types_by_id;
    // _row and _form are names a column's condition may read in addition to the columns' own ids.
    FieldIds row_names{"_row", "_form"};
    for (const json& column : columns) {
        const std::string id = text_of(member(column, "id"));
        if (!column.is_object() || id_problem(member(column, "id"))) {
            errors.add(columns_path, name + ": cada coluna precisa de um identificador válido.");
            return;
        }
        if (!column_types_by_id.emplace(id, text_of(member(column, "type"))).second) {
            errors.add(columns_path, name + ": identificador de coluna repetido: " + id + ".");
            return;
        }
        row_names.insert(id);
    }
    // Column conditions see the form's fields and the row's names together. The table's own
    // validations are checked elsewhere with the form's scope, so they cannot read column ids
    // unless a field has the same id.
    const Scope row_scope{form_scope.fields, &row_names};
    for (const json& column : columns) {
        const std::string id = column["id"].get<std::string>();
        const std::string column_path = columns_path + "." + id;
        const std::string column_name = name + ", coluna " + name_of(column);
        // Each column has its own path, so a problem in one moves on to the next column and does
        // not hide problems in the others.
        if (!is_one_of(member(column, "type"), column_types)) {
            errors.add(column_path, column_name + ": tipo de coluna não permitido em tabelas: " +
                                        text_of(member(column, "type")) + ".");
            continue;
        }
        if (const auto problem =
                label_problem(member(column, "label"), "informe o rótulo da coluna.")) {
            errors.add(column_path, column_name + ": " + *problem);
            continue;
        }
        const json& column_props = member(column, "props");
        if (!column_props.is_null() && !column_props.is_object()) {
            errors.add(column_path, column_name + ": as propriedades devem ser um objeto.");
            continue;
        }
        const std::string type = column["type"].get<std::string>();
        if (type == "select" || type == "multiselect") {
            // Unlike a choice field without a data source, a choice column may have no options;
            // those it lists must still be valid.
            if (const auto problem = options_problem(member(column_props, "options"), false)) {
                errors.add(column_path, column_name + ": " + *problem);
            }
        }
        check_validations(member(column, "validations"), column_path, column_name, row_scope, forms,
                          errors);
    }

    const json& totals = member(props, "totals");
    const std::string totals_path = path + ".totals";
    if (totals.is_null()) {
        return;
    }
    if (!totals.is_array()) {
        errors.add(totals_path, name + ": as totalizações devem ser uma lista.");
        return;
    }
    if (totals.size() > max_table_totals) {
        errors.add(totals_path,
                   name + ": no máximo " + count_text(max_table_totals) + " totalizações.");
        return;
    }
    const std::string own_id = text_of(member(field, "id"));
    // All totals share one path, so the loop returns at the first problem instead of collecting
    // more.
    for (const json& total : totals) {
        const json& operation = member(total, "operation");
        if (!total.is_object() || !is_one_of(operation, total_operations)) {
            errors.add(totals_path, name + ": operação de totalização desconhecida: " +
                                        text_of(operation) + ".");
            return;
        }
        const std::string column_id = text_of(member(total, "columnId"));
        const auto column = column_types_by_id.find(column_id);
        // Operations other than count need a number or money column: avg over a date column is
        // refused. A count may leave the column out, but one that it names must exist.
        if (operation != "count") {
            if (column_id.empty()) {
                errors.add(totals_path, name + ": selecione a coluna da totalização.");
                return;
            }
            if (column == column_types_by_id.end()) {
                errors.add(totals_path, name + ": a totalização usa a coluna " +
                                            in_quotes(column_id) + ", que não existe na tabela.");
                return;
            }
            if (column->second != "number" && column->second != "money") {
                errors.add(totals_path, name + ": a totalização " + operation.get<std::string>() +
                                            " precisa de uma coluna numérica; " +
                                            in_quotes(column_id) + " não é.");
                return;
            }
        } else if (!column_id.empty() && column == column_types_by_id.end()) {
            errors.add(totals_path, name + ": a totalização usa a coluna " + in_quotes(column_id) +
                                        ", que não existe na tabela.");
            return;
        }
        const std::string target_id = text_of(member(total, "targetFieldId"));
        if (text::trim(target_id).empty()) {
            errors.add(totals_path, name + ": selecione o campo de destino da totalização.");
            return;
        }
        // Looked up in the submitted form, so a total whose target this change removes is caught,
        // with the old label in the message.
        const json* target = forms.current.find(target_id);
        if (!target) {
            errors.add(totals_path, name + ": a totalização tem como destino " +
                                        forms.missing_field(target_id) + ".");
            return;
        }
        const std::string target_type = text_of(member(*target, "type"));
        // A total cannot write into its own table, into another table or into an info field.
        if (target_id == own_id || target_type == "table" || target_type == "info") {
            errors.add(totals_path, name + ": o campo de destino " + name_of(*target) +
                                        " não pode receber uma totalização.");
            return;
        }
    }
}

// Requires an object with a valid text id, which the id pass in form_structure_errors has
// established; reading the id below depends on it.
void check_field(const json& field, const Scope& scope, const Forms& forms, Errors& errors) {
    const std::string id = field["id"].get<std::string>();
    const std::string path = "fields." + id;
    const std::string name = name_of(field);
    const json& type = member(field, "type");
    // An unknown type ends the checks, since the type decides which of the later ones apply. Label
    // and group problems do not stop the rest because they have paths of their own.
    if (!is_one_of(type, field_types)) {
        errors.add(path + ".type", name + ": tipo de campo desconhecido: " +
                                       (type.is_string() ? type.get<std::string>() : type.dump()) +
                                       ".");
        return;
    }
    if (const auto problem = label_problem(member(field, "label"), "informe o rótulo do campo.")) {
        errors.add(path + ".label", name + ": " + *problem);
    }
    const json& group_id = member(field, "groupId");
    if (!group_id.is_null() && !group_id.is_string()) {
        errors.add(path + ".groupId", name + ": o grupo deve ser um identificador em texto.");
    }
    const json& props = member(field, "props");
    // Null is accepted as no properties. Another shape stops here, because options and tables are
    // read from inside props and would produce misleading messages about missing content.
    if (!props.is_null() && !props.is_object()) {
        errors.add(path + ".props", name + ": as propriedades devem ser um objeto.");
        return;
    }
    const std::string kind = type.get<std::string>();
    if (kind == "select" || kind == "multiselect") {
        // With a data source the options may be absent or empty, but any that are listed are still
        // checked.
        if (const auto problem =
                options_problem(member(props, "options"), !has_data_source(props))) {
            errors.add(path + ".options", name + ": " + *problem);
        }
    }
    if (kind == "table") {
        check_table(field, path, name, scope, forms, errors);
    }
    // Validations stored on an info field are ignored, whatever they contain.
    if (kind != "info") {
        check_validations(member(field, "validations"), path + ".validations", name, scope, forms,
                          errors);
    }
}

// Groups are optional. A list of the wrong shape, or a group without a usable id, is filed under
// the plain path groups and ends the check; problems of an identifiable group go under its id and
// let the loop continue.
void check_groups(const json& groups, Errors& errors) {
    if (groups.is_null()) {
        return;
    }
    if (!groups.is_array()) {
        errors.add("groups", "Os grupos devem ser uma lista.");
        return;
    }
    if (groups.size() > max_form_groups) {
        errors.add("groups",
                   "O formulário pode ter no máximo " + count_text(max_form_groups) + " grupos.");
        return;
    }
    std::set<std::string, std::less<>> seen;
    for (const json& group : groups) {
        if (!group.is_object()) {
            errors.add("groups", "Cada grupo deve ser um objeto.");
            return;
        }
        if (const auto problem = id_problem(member(group, "id"))) {
            errors.add("groups", "Grupo " + name_of(group) + ": " + *problem);
            return;
        }
        const std::string id = group["id"].get<std::string>();
        // The second group with an id shares its path with the first, so its label is not checked.
        if (!seen.insert(id).second) {
            errors.add("groups." + id,
                       "Grupo " + name_of(group) + ": identificador repetido: " + id + ".");
            continue;
        }
        if (const auto problem =
                label_problem(member(group, "label"), "informe o nome do grupo.")) {
            errors.add("groups." + id, "Grupo " + name_of(group) + ": " + *problem);
        }
    }
}

// Fill rules stored for the version that still read or write a field this change removes.
void check_fill_rules(const json& fill_rules, const Forms& forms, Errors& errors) {
    if (!fill_rules.is_array()) {
        return;
    }
    for (const json& rule : fill_rules) {
        if (!rule.is_object()) {
            continue;
        }
        // Inputs and targets are joined because removing a field breaks the rule in either role.
        std::vector<std::string> used = autofill_inputs(rule);
        const std::vector<std::string> targets = autofill_targets(rule);
        used.insert(used.end(), targets.begin(), targets.end());
        for (const std::string& field_id : used) {
            const json* before = forms.previous.find(field_id);
            // Reports only fields that the previous form had and the submitted one lacks. If the
            // previous form has a and b, the new one keeps b, and a rule reads a to fill b, the
            // error goes under fields.a. When several rules use a, the first is named.
            if (!before || forms.current.find(field_id)) {
                continue;
            }
            errors.add("fields." + field_id,
                       name_of(*before) + ": o campo foi removido, mas a regra de preenchimento " +
                           in_quotes(text_of(member(rule, "id"))) +
                           " ainda o usa. Ajuste as regras de preenchimento antes de removê-lo.");
        }
    }
}

}  // namespace

// The previous form supplies the labels of removed fields, and fill_rules are those stored for the
// version. Neither is itself validated; wrong shapes there count as empty.
json form_structure_errors(const json& form, const json& previous, const json& fill_rules) {
    Errors errors;
    // Also catches a form that is not an object, for which contains is false. Here and when fields
    // is not a list, the groups are still checked, so the user sees both kinds of problem at once.
    if (!form.contains("fields")) {
        errors.add("fields", "Informe a lista de campos.");
        check_groups(member(form, "groups"), errors);
        return errors.take();
    }
    const json& fields = form["fields"];
    if (!fields.is_array()) {
        errors.add("fields", "Deve ser uma lista.");
        check_groups(member(form, "groups"), errors);
        return errors.take();
    }
    // Counted before the form is serialized below, so a list with too many fields is refused
    // without paying for that. Both limits return before any item is examined.
    if (fields.size() > max_form_fields) {
        errors.add("fields",
                   "O formulário pode ter no máximo " + count_text(max_form_fields) + " campos.");
        return errors.take();
    }
    // Measures the serialized size of fields and groups alone; other keys of the form do not count
    // towards the limit.
    const json sized{{"fields", fields}, {"groups", member(form, "groups")}};
    if (sized.dump().size() > max_form_bytes) {
        errors.add("fields", "O formulário passa do tamanho máximo de " +
                                 count_text(max_form_bytes / (1024 * 1024)) + " MiB.");
        return errors.take();
    }
    check_groups(member(form, "groups"), errors);

    // Ids first: every later check names fields by them.
    FieldIds ids;
    // An item that is not an object, or has no valid id, ends the whole check, because check_field
    // reads the id unconditionally. A repeated id does not: the remaining fields are still
    // examined.
    for (const json& field : fields) {
        if (!field.is_object()) {
            errors.add("fields", "Cada campo deve ser um objeto.");
            return errors.take();
        }
        if (const auto problem = id_problem(member(field, "id"))) {
            errors.add("fields", "Campo " + name_of(field) + ": " + *problem);
            return errors.take();
        }
        const std::string id = field["id"].get<std::string>();
        if (!ids.insert(id).second) {
            // Two fields share the path, so the list holds the problem.
            errors.add("fields", name_of(field) + ": identificador repetido: " + id + ".");
        }
    }
    // Built after the id pass, and the set of ids is complete by now, so a condition may read a
    // field that appears later in the list. These locals must outlive forms and scope, which refer
    // to them.
    const FieldIndex current(form);
    const FieldIndex before(previous);
    const Forms forms{current, before};
    const Scope scope{ids};
    for (const json& field : fields) {
        check_field(field, scope, forms, errors);
    }
    check_fill_rules(fill_rules, forms, errors);
    return errors.take();
}

// Checks rules against one form, with no earlier form to compare, so a removed field and a
// mistyped one get the same message. Errors are keyed by rule here, whereas check_fill_rules keys
// them by field.
json fill_rule_field_errors(const json& rules, const json& form) {
    Errors errors;
    if (!rules.is_array()) {
        return errors.take();
    }
    const FieldIndex fields(form);
    for (const json& rule : rules) {
        if (!rule.is_object()) {
            continue;
        }
        std::vector<std::string> used = autofill_inputs(rule);
        const std::vector<std::string> targets = autofill_targets(rule);
        used.insert(used.end(), targets.begin(), targets.end());
        for (const std::string& field_id : used) {
            if (fields.find(field_id)) {
                continue;
            }
            const std::string rule_id = text_of(member(rule, "id"));
            errors.add("rules." + rule_id, "Regra " + in_quotes(rule_id) + ": usa o campo " +
                                               in_quotes(field_id) +
                                               ", que não existe no formulário salvo.");
            // One unknown field is enough to report the rule; inputs are looked at before targets.
            break;
        }
    }
    return errors.take();
}

// Expects an object keyed by field id; any other shape gives an empty result. Only the keys are
// checked, not the state stored under them.
json step_state_field_errors(const json& states, const json& form) {
    Errors errors;
    if (!states.is_object()) {
        return errors.take();
    }
    const FieldIndex fields(form);
    for (const auto& [field_id, state] : states.items()) {
        if (!fields.find(field_id)) {
            errors.add("fields." + field_id,
                       "O campo " + in_quotes(field_id) + " não existe no formulário salvo.");
        }
    }
    return errors.take();
}

}  // namespace logic
