/*
 * Walks a JSON rule once, without running it, and gathers the first mistake and the form fields it
 * reads. Inspector::walk handles nesting and looks each operator up in a static table; the
 * operator's Shape then tells argument_of whether an argument is a path, a per-element rule, a
 * pattern or an ordinary rule to walk again. A position string grows and shrinks along with the
 * recursion, so a problem or field is recorded with the place being visited at that moment.
 * check_expression adds a comparison with the known fields, and expression_check_json turns the
 * report into the answer sent out.
 */
#include "logic/expressions.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "logic/rules.h"

namespace logic {
namespace {

using nlohmann::json;

// Serves as a maximum meaning "no upper limit"; arity_message tests for this exact value to word
// the message as "pelo menos".
constexpr int k_unbounded = std::numeric_limits<int>::max();

// How many arguments an operator takes. Counts outside these bounds are accepted by the
// evaluator but ignore arguments or give a constant, so they are reported as mistakes.
struct Arity {
    // Both bounds are inclusive, so {2, 2} accepts exactly two arguments.
    int minimum;
    int maximum;
};

// What the arguments of an operator are read as.
enum class Shape {
    plain,       // every argument a rule
    variable,    // path, fallback
    missing,     // paths
    some_paths,  // minimum, list of paths
    iteration,   // list, per-element rule, (reduce) initial value
    pattern,     // text, regular expression
};

// The shape defaults to plain, which is why most table entries give just the argument counts.
struct Operator {
    Arity arity;
    Shape shape = Shape::plain;
};

const std::unordered_map<std::string_view, Operator>& operators() {
    // Built on the first call and shared afterwards. The string_view keys point at string
    // literals, which outlive the table; a key taken from a temporary string would dangle.
    static const std::unordered_map<std::string_view, Operator> table{
        {"var", {{0, 2}, Shape::variable}},
        {"missing", {{0, k_unbounded}, Shape::missing}},
        {"missing_some", {{2, 2}, Shape::some_paths}},
        {"if", {{0, k_unbounded}}},
        {"?:", {{0, k_unbounded}}},
        {"==", {{2, 2}}},
        {"!=", {{2, 2}}},
        {"===", {{2, 2}}},
        {"!==", {{2, 2}}},
        {"!", {{1, 1}}},
        {"!!", {{1, 1}}},
        {"and", {{1, k_unbounded}}},
        {"or", {{1, k_unbounded}}},
        {"<", {{2, k_unbounded}}},
        {"<=", {{2, k_unbounded}}},
        {">", {{2, k_unbounded}}},
        {">=", {{2, k_unbounded}}},
        {"+", {{0, k_unbounded}}},
        {"*", {{0, k_unbounded}}},
        {"-", {{1, 2}}},
        {"/", {{2, 2}}},
        {"%", {{2, 2}}},
        {"min", {{1, k_unbounded}}},
        {"max", {{1, k_unbounded}}},
        {"cat", {{0, k_unbounded}}},
        {"substr", {{2, 3}}},
        {"in", {{2, 2}}},
        {"matches", {{2, 2}, Shape::pattern}},
        {"map", {{2, 2}, Shape::iteration}},
        {"filter", {{2, 2}, Shape::iteration}},
        {"all", {{2, 2}, Shape::iteration}},
        {"some", {{2, 2}, Shape::iteration}},
        {"none", {{2, 2}, Shape::iteration}},
        {"reduce", {{2, 3}, Shape::iteration}},
        {"merge", {{0, k_unbounded}}},
    };
    return table;
}

// Whether readings address the form data or the element of an iteration.
enum class Scope { form, element };

// Accepts ASCII letters, underscores and, after the first character, digits: "missing_some"
// passes, while "==" and "?:" do not and get the bracket form in key_segment.
bool is_identifier(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

// ".op" for plain names, "['op']" for the others.
std::string key_segment(std::string_view key) {
    if (is_identifier(key)) {
        return "." + std::string{key};
    }
    std::string segment = "['";
    for (const char c : key) {
        // Quotes and backslashes are escaped so that the quoted key still has a clear end inside
        // the position.
        if (c == '\'' || c == '\\') {
            segment += '\\';
        }
        segment += c;
    }
    return segment + "']";
}

// Picks one of three wordings: "and" (1, unbounded) gives "pelo menos 1 argumento.", "!" (1, 1)
// gives "1 argumento.", and "var" (0, 2) gives "de 0 a 2 argumentos.".
std::string arity_message(std::string_view name, Arity arity) {
    const std::string op = "O operador “" + std::string{name} + "” espera ";
    const auto count = [](int n) {
        return std::to_string(n) + (n == 1 ? " argumento." : " argumentos.");
    };
    if (arity.maximum == k_unbounded) {
        return op + "pelo menos " + count(arity.minimum);
    }
    if (arity.minimum == arity.maximum) {
        return op + count(arity.minimum);
    }
    return op + "de " + std::to_string(arity.minimum) + " a " + count(arity.maximum);
}

// A path literal as the evaluator turns it into text; nullopt when it is not a literal path.
std::optional<std::string> path_text(const json& path) {
    if (path.is_string()) {
        return path.get<std::string>();
    }
    if (path.is_number_integer() || path.is_number_unsigned()) {
        return path.dump();
    }
    // A whole number stored as a float loses its fraction, so 3.0 becomes "3" and names the same
    // field as the integer 3. The 1e15 limit keeps the cast within long long; other values, such
    // as 1.5, keep their JSON form.
    if (path.is_number_float()) {
        const double value = path.get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
            return std::to_string(static_cast<long long>(value));
        }
        return path.dump();
    }
    return std::nullopt;
}

// Holds the state of one inspection: the report, the current position and the fields already seen.
// Use a new instance for each rule, since nothing resets these between walks.
class Inspector {
  public:
    // Moves the report out, so call it once, after the walk has finished.
    ExpressionReport take() { return std::move(m_report); }

    // Visits one rule at the given depth, where the root is 0; an operation or list found at depth
    // max_rule_depth is refused. Before returning, it restores the position it found, which
    // callers rely on to name the next sibling correctly.
    void walk(const json& rule, Scope scope, int depth) {
        // After the depth limit is hit, further walks return at once. The field list may then be
        // incomplete, so it should not be used to conclude that a field is unread.
        if (m_report.problem && m_depth_exceeded) {
            return;
        }
        // Operations and lists nest; literals inside them do not add a level.
        const bool nests = rule.is_array() || (rule.is_object() && rule.size() == 1);
        if (nests && depth >= max_rule_depth) {
            m_depth_exceeded = true;
            fail("A expressão passa de " + std::to_string(max_rule_depth) +
                 " níveis de aninhamento.");
            return;
        }
        if (rule.is_array()) {
            for (std::size_t i = 0; i < rule.size(); ++i) {
                const Mark mark = push("[" + std::to_string(i) + "]");
                walk(rule[i], scope, depth + 1);
                pop(mark);
            }
            return;
        }
        if (!rule.is_object() || rule.size() != 1) {
            return;  // a literal: nothing inside it is evaluated
        }
        const auto entry = rule.items().begin();
        const std::string& name = entry.key();
        const Mark at_operator = push(key_segment(name));
        const auto found = operators().find(name);
        // The arguments of an unknown operator are not visited, because without a shape there is
        // no telling which of them are paths. Fields read inside them are therefore not listed.
        if (found == operators().end()) {
            fail("Operador desconhecido: “" + name + "”.");
            pop(at_operator);
            return;
        }
        const Operator& op = found->second;
        const json& value = entry.value();
        // A value that is not a list counts as a single argument: {"var": "a"} and {"var": ["a"]}
        // both have one, while an empty list has none.
        const std::size_t count = value.is_array() ? value.size() : 1;
        if (static_cast<long long>(count) < op.arity.minimum ||
            static_cast<long long>(count) > op.arity.maximum) {
            // The walk goes on after a wrong count, so the fields read by the arguments are still
            // collected.
            fail(arity_message(name, op.arity));
        }
        for (std::size_t i = 0; i < count; ++i) {
            const json& argument = value.is_array() ? value[i] : value;
            // The index is added just when the arguments were written as a list: {"!": {"var":
            // "a"}} places the reading at "$['!'].var", with no "[0]".
            const Mark at_argument =
                value.is_array() ? push("[" + std::to_string(i) + "]") : mark();
            argument_of(op.shape, i, argument, scope, depth + 1);
            pop(at_argument);
        }
        pop(at_operator);
    }

  private:
    using Mark = std::size_t;

    // A mark is the length of the position text, so undoing a push is a plain truncation. Marks
    // must be popped in the reverse order of their pushes.
    Mark mark() const { return m_position.size(); }
    Mark push(std::string_view segment) {
        const Mark before = m_position.size();
        m_position += segment;
        return before;
    }
    void pop(Mark mark) { m_position.resize(mark); }

    // Keeps the first problem and drops later ones. It copies the current position, so it must be
    // called before the segment at fault is popped.
    void fail(std::string message) {
        if (!m_report.problem) {
            m_report.problem = ExpressionProblem{m_position, std::move(message)};
        }
    }

    void read_field(const std::string& path, Scope scope) {
        if (scope != Scope::form) {
            return;
        }
        const std::string field = path.substr(0, path.find('.'));
        // An empty first segment names no field, as with the path "" or ".x". A repeated field
        // fails the insert and keeps the position of its first reading.
        if (field.empty() || !m_seen.insert(field).second) {
            return;
        }
        m_report.fields.push_back(FieldReference{field, m_position});
    }

    void argument_of(Shape shape, std::size_t index, const json& argument, Scope scope, int depth) {
        // A case that returns has dealt with the argument itself; one that breaks falls to the
        // ordinary walk at the end, which is how computed paths, lists and patterns get inspected.
        switch (shape) {
            case Shape::variable:
                if (index == 0) {
                    variable_path(argument, scope, depth);
                    return;
                }
                break;
            case Shape::missing:
                if (argument.is_string()) {
                    read_field(argument.get<std::string>(), scope);
                    return;
                }
                break;
            case Shape::some_paths:
                // Strings in this list are paths, whereas a plain walk would take them for
                // literals and miss the fields. Other items are walked one level deeper, to
                // account for the list itself.
                if (index == 1 && argument.is_array()) {
                    for (std::size_t i = 0; i < argument.size(); ++i) {
                        const Mark at_path = push("[" + std::to_string(i) + "]");
                        if (argument[i].is_string()) {
                            read_field(argument[i].get<std::string>(), scope);
                        } else {
                            walk(argument[i], scope, depth + 1);
                        }
                        pop(at_path);
                    }
                    return;
                }
                break;
            case Shape::iteration:
                // Only the second argument switches to element scope; the list and the initial
                // value of reduce keep the outer one. A nested iteration inherits element scope,
                // so nothing within it is taken for a form field.
                if (index == 1) {
                    walk(argument, Scope::element, depth);
                    return;
                }
                break;
            case Shape::pattern:
                // Only a literal pattern can be tested here; one computed by a rule is walked like
                // any other argument.
                if (index == 1 && argument.is_string()) {
                    if (const auto error = pattern_error(argument.get_ref<const std::string&>())) {
                        fail("Expressão regular inválida: " + *error + ".");
                    }
                    return;
                }
                break;
            case Shape::plain:
                break;
        }
        walk(argument, scope, depth);
    }

    void variable_path(const json& path, Scope scope, int depth) {
        if (path.is_null()) {
            return;  // the whole data
        }
        if (const std::optional<std::string> text = path_text(path)) {
            read_field(*text, scope);
            return;
        }
        // The path itself is unknown, but walking the rule that computes it still records the
        // fields this rule reads.
        if (path.is_object() && path.size() == 1) {
            walk(path, scope, depth);  // computed while running: no field to name
            return;
        }
        // Reached by booleans, lists and objects that do not have exactly one key.
        fail("O caminho de “var” deve ser um texto ou um número.");
    }

    ExpressionReport m_report;
    std::string m_position = "$";
    std::unordered_set<std::string> m_seen;
    bool m_depth_exceeded = false;
};

}  // namespace

ExpressionReport inspect_expression(const json& rule) {
    Inspector inspector;
    inspector.walk(rule, Scope::form, 0);
    return inspector.take();
}

// The pointer leads into report.fields, so it holds only while the report lives and that list is
// unchanged.
const FieldReference* first_unknown_field(const ExpressionReport& report, const FieldIds& known) {
    for (const FieldReference& reference : report.fields) {
        if (!known.contains(reference.field_id)) {
            return &reference;
        }
    }
    return nullptr;
}

std::string unknown_field_message(std::string_view field_id) {
    return "O campo “" + std::string{field_id} + "” não existe no formulário.";
}

ExpressionReport check_expression(const json& rule, const FieldIds* known) {
    ExpressionReport report = inspect_expression(rule);
    if (!report.problem && known != nullptr) {
        if (const FieldReference* unknown = first_unknown_field(report, *known)) {
            // Setting the problem leaves report.fields alone, so unknown stays valid while its
            // position and name are copied.
            report.problem =
                ExpressionProblem{unknown->position, unknown_field_message(unknown->field_id)};
        }
    }
    return report;
}

// The fields are listed even for an invalid rule, while "error" appears only when there is a
// problem.
json expression_check_json(const ExpressionReport& report) {
    json fields = json::array();
    for (const FieldReference& reference : report.fields) {
        fields.push_back(reference.field_id);
    }
    json answer{{"valid", !report.problem.has_value()}, {"referencedFields", std::move(fields)}};
    if (report.problem) {
        answer["error"] =
            json{{"position", report.problem->position}, {"message", report.problem->message}};
    }
    return answer;
}

}  // namespace logic
