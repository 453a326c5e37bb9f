#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

// Static checks of a rule of the condition language (rules.h) before it is stored or run: the
// operators it uses, their argument counts, literal patterns, and the form fields it reads.
namespace logic {

// Where a problem sits inside the rule: "$" is the whole rule, ".op" the arguments of an
// operation, "[n]" the n-th argument, e.g. "$.and[1]['=='][0].var".
struct ExpressionProblem {
    std::string position;
    std::string message;
};

// A form field the rule reads, with the position of its first reading.
struct FieldReference {
    std::string field_id;
    std::string position;
};

struct ExpressionReport {
    std::optional<ExpressionProblem> problem;  // the first one, in reading order
    std::vector<FieldReference> fields;        // each field once, in reading order
};

using FieldIds = std::unordered_set<std::string>;

// The rule's own problems and the fields it reads. A reading names a field by the first segment
// of its path ("itens.0.col_valor" reads "itens"); readings inside the per-element rule of map,
// filter, reduce, all, some and none address the element and are not fields. Paths computed by a
// rule cannot be known and are skipped.
ExpressionReport inspect_expression(const nlohmann::json& rule);

// The first reference to a field that is not in known, if any.
const FieldReference* first_unknown_field(const ExpressionReport& report, const FieldIds& known);

// inspect_expression, then, when known is given and the rule has no problem of its own, a
// reading of a field outside known becomes the problem.
ExpressionReport check_expression(const nlohmann::json& rule, const FieldIds* known);

// "O campo “id” não existe no formulário."
std::string unknown_field_message(std::string_view field_id);

// { valid, error?: { position, message }, referencedFields }
nlohmann::json expression_check_json(const ExpressionReport& report);

}  // namespace logic
