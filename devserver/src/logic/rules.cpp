/*
 * Evaluates rules written as JSON, where an object with one member names an operation and holds
 * its arguments. The public functions wrap the data, a json or the record of a DataView, as a
 * Value; an Evaluator walks the rule recursively, and to_json copies the result out. Values point
 * into the rule and the data, so both must stay alive and unchanged while an evaluation runs. Each
 * evaluation has its own step, size and depth limits, and passing one throws; evaluate and
 * evaluate_condition turn RuleNotEvaluated into null and false. Compiled patterns are the state
 * that evaluations share, kept in a cache behind a mutex.
 */
#include "logic/rules.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "logic/text.h"

namespace logic {
namespace detail {

// A text made while evaluating, with its length as the page counts it.
struct Text {
    std::string bytes;
    std::size_t units = 0;
};

class Value;
using List = std::vector<Value>;

// A value while a rule runs. Scalars are held by value. Texts, lists and objects of the data
// or of the rule are held by reference, so nothing is copied out of the data and a value read
// twice is the same instance, as on the page; the texts, lists and objects a rule makes are
// shared, so passing them on (an accumulator, a merged list) copies nothing either.
class Value {
  public:
    Value() = default;  // absent
    explicit Value(bool value) : m_value(value) {}
    explicit Value(double value) : m_value(value) {}
    explicit Value(std::shared_ptr<const Text> text) : m_value(std::move(text)) {}
    explicit Value(std::shared_ptr<const List> list) : m_value(std::move(list)) {}
    explicit Value(std::shared_ptr<const Record> record) : m_value(std::move(record)) {}

    static Value null() {
        Value value;
        // Assigning nullptr selects the nullptr_t alternative, which keeps null apart from absent.
        // same_value tells the two apart; is_missing joins them.
        value.m_value = nullptr;
        return value;
    }

    static Value of(const json& value) {
        switch (value.type()) {
            case json::value_t::null:
                return null();
            case json::value_t::discarded:
                return {};
            case json::value_t::boolean:
                return Value(value.get<bool>());
            case json::value_t::number_integer:
            case json::value_t::number_unsigned:
            case json::value_t::number_float:
                // Numbers are doubles, as on the page, whatever digits the JSON had.
                return Value(value.get<double>());
            default:
                // Texts, lists and objects keep only the address of the json, so that json must
                // outlive the Value and must not move.
                return Value(&value);
        }
    }

    bool is_absent() const { return std::holds_alternative<Absent>(m_value); }
    bool is_null() const { return std::holds_alternative<std::nullptr_t>(m_value); }
    bool is_missing() const { return is_absent() || is_null(); }
    bool is_boolean() const { return std::holds_alternative<bool>(m_value); }
    bool is_number() const { return std::holds_alternative<double>(m_value); }
    bool is_text() const {
        return std::holds_alternative<TextRef>(m_value) ||
               (data() != nullptr && data()->is_string());
    }
    bool is_list() const {
        return std::holds_alternative<ListRef>(m_value) ||
               (data() != nullptr && data()->is_array());
    }
    bool is_object() const {
        return std::holds_alternative<RecordRef>(m_value) ||
               (data() != nullptr && data()->is_object());
    }

    bool boolean() const { return std::get<bool>(m_value); }
    double number() const { return std::get<double>(m_value); }
    // Call only when is_text() holds, since the last line dereferences data(). The view points
    // into the shared Text or the json, so it must not outlive whichever owns the bytes.
    std::string_view text() const {
        if (const auto* made = std::get_if<TextRef>(&m_value)) {
            return (*made)->bytes;
        }
        return data()->get_ref<const std::string&>();
    }
    // Length in UTF-16 units, as the page counts it.
    std::size_t text_units() const {
        if (const auto* made = std::get_if<TextRef>(&m_value)) {
            return (*made)->units;
        }
        return text::utf16_length(text());
    }

    // Elements of a list or members of an object.
    std::size_t size() const;
    // The index must be below size(); neither branch checks it.
    Value item(std::size_t index) const {
        if (const auto* made = std::get_if<ListRef>(&m_value)) {
            return (**made)[index];
        }
        return of((*data())[index]);
    }
    std::optional<Value> member(std::string_view key) const;
    // Calls visit with each element of a list in order while it returns true.
    template <typename Visit>
    bool each(Visit&& visit) const {
        // The result is true when visit accepted every element and false when it stopped the walk
        // early. An empty list gives true without a call.
        if (const auto* made = std::get_if<ListRef>(&m_value)) {
            return std::all_of((*made)->begin(), (*made)->end(), visit);
        }
        return std::all_of(data()->begin(), data()->end(),
                           [&](const json& item) { return visit(of(item)); });
    }

    // The instance that identity compares for lists and objects.
    const void* instance() const {
        if (const auto* made = std::get_if<ListRef>(&m_value)) {
            return made->get();
        }
        if (const auto* made = std::get_if<RecordRef>(&m_value)) {
            return made->get();
        }
        return data();
    }
    // Null for scalars and for texts, lists and objects made by a rule. Other code uses this to
    // choose between following json pointers and working on values.
    const json* data() const {
        const auto* referenced = std::get_if<const json*>(&m_value);
        return referenced == nullptr ? nullptr : *referenced;
    }
    const List* made_list() const {
        const auto* made = std::get_if<ListRef>(&m_value);
        return made == nullptr ? nullptr : made->get();
    }
    const Record* made_record() const {
        const auto* made = std::get_if<RecordRef>(&m_value);
        return made == nullptr ? nullptr : made->get();
    }

  private:
    struct Absent {};
    using TextRef = std::shared_ptr<const Text>;
    using ListRef = std::shared_ptr<const List>;
    using RecordRef = std::shared_ptr<const Record>;

    // Private so that other code goes through of(), which unpacks numbers, booleans and nulls
    // first. A stored pointer therefore never leads to one of those, and the type tests above can
    // rely on that.
    explicit Value(const json* value) : m_value(value) {}

    std::variant<Absent, std::nullptr_t, bool, double, const json*, TextRef, ListRef, RecordRef>
        m_value;
};

// An object a rule runs on or makes: entries sorted by key.
struct Record {
    // Keys must be unique and in ascending order, because position() is a binary search. They are
    // views, so the text of a key must outlive the record.
    std::vector<std::pair<std::string_view, Value>> entries;

    auto position(std::string_view key) const {
        return std::lower_bound(
            entries.begin(), entries.end(), key,
            [](const auto& entry, std::string_view k) { return entry.first < k; });
    }
    const Value* find(std::string_view key) const {
        const auto found = position(key);
        return found != entries.end() && found->first == key ? &found->second : nullptr;
    }
    void set(std::string_view key, Value value) {
        // position() gives a const iterator; its distance from the start is turned into a mutable
        // one. Inserting at the lower bound keeps the order, and an existing key has its value
        // replaced, so no duplicates arise.
        const auto at = entries.begin() + (position(key) - entries.cbegin());
        if (at != entries.end() && at->first == key) {
            at->second = std::move(value);
        } else {
            entries.emplace(at, key, std::move(value));
        }
    }
    void erase(std::string_view key) {
        const auto found = position(key);
        if (found != entries.end() && found->first == key) {
            entries.erase(found);
        }
    }
};

std::size_t Value::size() const {
    if (const List* list = made_list()) {
        return list->size();
    }
    if (const Record* record = made_record()) {
        return record->entries.size();
    }
    return data() != nullptr ? data()->size() : 0;
}

// Valid only for objects: anything that is not a made record is taken to be a json object and
// dereferenced. No value means the key is not there, which differs from a member that holds null.
std::optional<Value> Value::member(std::string_view key) const {
    if (const Record* record = made_record()) {
        const Value* found = record->find(key);
        return found == nullptr ? std::nullopt : std::optional<Value>(*found);
    }
    const auto found = data()->find(key);
    return found == data()->end() ? std::nullopt : std::optional<Value>(of(*found));
}

}  // namespace detail

namespace {

using detail::List;
using detail::Record;
using detail::Text;
using detail::Value;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// The caller must pass the UTF-16 length of the bytes. text_units() returns it unchecked, and the
// size budget is charged by it.
Value text_value(std::string bytes, std::size_t units) {
    return Value(std::make_shared<const Text>(Text{std::move(bytes), units}));
}

const Value& empty_text() {
    static const Value value = text_value(std::string{}, 0);
    return value;
}

// Empty lists and empty objects count as false, although JavaScript treats both as true. The text
// "0" is true, since only the empty text is false. NaN, null and absent are false.
bool truthy_value(const Value& value) {
    if (value.is_boolean()) {
        return value.boolean();
    }
    if (value.is_number()) {
        return value.number() != 0 && !std::isnan(value.number());
    }
    if (value.is_text()) {
        return !value.text().empty();
    }
    if (value.is_list() || value.is_object()) {
        return value.size() > 0;
    }
    return false;
}

// Null, absent, lists and objects give NaN, so arithmetic on them gives NaN and an order
// comparison with them fails. A caller that wants null to read as 0 has to handle it first, as
// missing_some does.
double number_of(const Value& value) {
    if (value.is_number()) {
        return value.number();
    }
    if (value.is_boolean()) {
        return value.boolean() ? 1 : 0;
    }
    if (value.is_text()) {
        return text::string_to_number(value.text());
    }
    return nan_value;
}

// Strict equality: 1 and "1" differ because no branch converts. NaN does not equal itself, null
// matches only null, and absent matches only absent.
bool same_value(const Value& left, const Value& right) {
    if (left.is_number() && right.is_number()) {
        return left.number() == right.number();
    }
    if (left.is_text() && right.is_text()) {
        return left.text() == right.text();
    }
    if (left.is_boolean() && right.is_boolean()) {
        return left.boolean() == right.boolean();
    }
    if (left.is_null() || right.is_null()) {
        return left.is_null() && right.is_null();
    }
    if (left.is_absent() || right.is_absent()) {
        return left.is_absent() && right.is_absent();
    }
    // Lists and objects: the same instance.
    const void* instance = left.instance();
    // Scalars of different types, such as 1 and true, also get this far, and both have a null
    // instance. Without the null test they would compare as equal.
    return instance != nullptr && instance == right.instance();
}

// Text made piece by piece, given up as soon as it grows past its limit, so a rule can never
// build a text much longer than its budget allows.
class TextBuilder {
  public:
    explicit TextBuilder(std::size_t limit) : m_limit(limit) {}

    void append(std::string_view piece, std::size_t units) {
        // m_units never exceeds m_limit, so the subtraction cannot wrap, whereas adding the two
        // counts might. With a limit of 10 and 8 used, a piece of 2 units fits and one of 3 throws
        // before any byte is copied.
        if (units > m_limit - m_units) {
            throw RuleOverBudget();
        }
        m_units += units;
        m_bytes += piece;
    }
    void append_ascii(std::string_view piece) { append(piece, piece.size()); }

    // A list's elements joined by commas, nested lists in the same way.
    void append_value(const Value& value, int depth) {
        // Null and absent match no branch and add nothing, but the comma before them is still
        // written, so [1,null,2] becomes "1,,2".
        if (value.is_text()) {
            append(value.text(), value.text_units());
        } else if (value.is_boolean()) {
            append_ascii(value.boolean() ? "true" : "false");
        } else if (value.is_number()) {
            append_ascii(text::number_to_string(value.number()));
        } else if (value.is_list()) {
            // Nested lists recurse here, so the depth limit protects the stack against deeply
            // nested data, which the evaluator's own nesting count does not cover.
            if (depth >= max_rule_depth) {
                throw RuleTooDeep();
            }
            bool first = true;
            value.each([&](const Value& item) {
                if (!first) {
                    append_ascii(",");
                }
                first = false;
                append_value(item, depth + 1);
                return true;
            });
        } else if (value.is_object()) {
            append_ascii("[object Object]");
        }
    }

    std::size_t units() const { return m_units; }
    Value take() { return text_value(std::move(m_bytes), m_units); }

  private:
    std::size_t m_limit;
    std::size_t m_units = 0;
    std::string m_bytes;
};

// A list segment is all digits ("01" is element 1) and within the list.
bool list_index(std::string_view segment, std::size_t size, std::size_t& index) {
    if (segment.empty() ||
        !std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto significant = segment.find_first_not_of('0');
    // Handled apart because there is no first significant digit to start from: "0" and "000" both
    // mean the first element, which exists only in a list that is not empty.
    if (significant == std::string_view::npos) {
        index = 0;
        return size > 0;
    }
    // Leading zeros aside, more than 15 digits is beyond any list.
    if (segment.size() - significant > 15) {
        return false;
    }
    std::size_t value = 0;
    for (const char c : segment.substr(significant)) {
        // At most 15 digits arrive here, so a 64-bit size cannot wrap. "012" gives 12, which is
        // accepted only if the list has 13 elements or more.
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    index = value;
    return index < size;
}

// Splits the path at its dots and descends one level per segment: "items.1.name" takes the member
// items, its second element and then the member name. A segment that does not fit, such as a word
// applied to a list or any step into a scalar, gives the fallback. An empty path means the whole
// data.
Value find_path(const Value& data, std::string_view path, const Value& fallback) {
    if (path.empty()) {
        return data;
    }
    // Inside the data the walk follows json pointers; values a rule made are walked as values.
    const json* node = data.data();
    Value current = data;
    std::size_t begin = 0;
    while (true) {
        const auto dot = path.find('.', begin);
        const std::string_view segment = path.substr(
            begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        std::size_t index = 0;
        if (node != nullptr) {
            if (node->is_array()) {
                if (!list_index(segment, node->size(), index)) {
                    return fallback;
                }
                node = &(*node)[index];
            } else if (node->is_object()) {
                const auto found = node->find(segment);
                if (found == node->end()) {
                    return fallback;
                }
                node = &*found;
            } else {
                return fallback;
            }
        } else {
            if (current.is_list()) {
                if (!list_index(segment, current.size(), index)) {
                    return fallback;
                }
                current = current.item(index);
            } else if (current.is_object()) {
                std::optional<Value> found = current.member(segment);
                if (!found) {
                    return fallback;
                }
                current = std::move(*found);
            } else {
                return fallback;
            }
            // A made record or list can hold values that point into the data. Once the walk
            // reaches one, node is set and the remaining segments follow pointers; current is
            // stale from then on, which is why the result below prefers node.
            node = current.data();
        }
        if (dot == std::string_view::npos) {
            break;
        }
        begin = dot + 1;
    }
    Value found = node != nullptr ? Value::of(*node) : std::move(current);
    // Only an absent result is replaced by the fallback. A member that is there and holds null is
    // returned as null.
    return found.is_absent() ? fallback : found;
}

// A copy of a value as a json, made without recursion so that deep data cannot exhaust the stack.
json to_json(const Value& root) {
    json out;
    // One pending copy: exactly one of value and data is set, and target is the slot in the result
    // to fill. The slot's address must stay valid until the task is taken off the stack.
    struct Task {
        const Value* value;
        const json* data;
        json* target;
    };
    std::vector<Task> pending{{&root, nullptr, &out}};
    const auto sized_array = [](json& target, std::size_t size) -> json::array_t& {
        target = json::array();
        auto& items = target.get_ref<json::array_t&>();
        // The array gets its full size before the addresses of its elements are queued; growing it
        // later would move the elements and leave those targets dangling.
        items.resize(size);
        return items;
    };
    while (!pending.empty()) {
        const Task task = pending.back();
        pending.pop_back();
        json& target = *task.target;
        // A made list or record may contain values backed by json, so each value is checked again
        // and its subtree is then copied from the json directly.
        const json* data = task.data != nullptr ? task.data : task.value->data();
        if (data != nullptr) {
            if (data->is_array()) {
                auto& items = sized_array(target, data->size());
                for (std::size_t i = 0; i < items.size(); ++i) {
                    pending.push_back({nullptr, &(*data)[i], &items[i]});
                }
            } else if (data->is_object()) {
                target = json::object();
                for (const auto& [key, item] : data->items()) {
                    // Object members live in map nodes, so adding further keys does not move the
                    // slots already queued.
                    pending.push_back({nullptr, &item, &target[key]});
                }
            } else if (data->is_number()) {
                // As the rule saw it: a double.
                target = make_number(data->get<double>());
            } else {
                target = *data;
            }
            continue;
        }
        const Value& value = *task.value;
        if (const List* list = value.made_list()) {
            auto& items = sized_array(target, list->size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                pending.push_back({&(*list)[i], nullptr, &items[i]});
            }
        } else if (const Record* record = value.made_record()) {
            target = json::object();
            for (const auto& [key, item] : record->entries) {
                pending.push_back({&item, nullptr, &target[std::string{key}]});
            }
        } else if (value.is_text()) {
            target = std::string{value.text()};
        } else if (value.is_number()) {
            target = make_number(value.number());
        } else if (value.is_boolean()) {
            target = value.boolean();
        } else if (value.is_null()) {
            target = nullptr;
        } else {
            // An absent value stays marked as absent in the copy, so callers can still tell it
            // from null with is_absent.
            target = absent();
        }
    }
    return out;
}

// Counts the work and the size of one evaluation against its budget.
class Budget {
  public:
    void step(std::size_t count = 1) {
        // Comparing with what is left, rather than adding first, keeps a huge count from wrapping
        // around, and m_steps never passes its maximum.
        if (count > max_rule_steps - m_steps) {
            throw RuleOverBudget();
        }
        m_steps += count;
    }
    // Charges list elements and text units made by the rule. The total only rises: a value dropped
    // halfway through the evaluation gives nothing back. Where the size is known beforehand,
    // charge it before allocating.
    void grow(std::size_t count) {
        if (count > max_rule_size - m_size) {
            throw RuleOverBudget();
        }
        m_size += count;
    }
    // Serves as the limit of a TextBuilder, so a text that is too long stops while it is being
    // built and not once it is complete.
    std::size_t room() const { return max_rule_size - m_size; }

  private:
    std::size_t m_steps = 0;
    std::size_t m_size = 0;
};

// Loose equality; one-element lists are unwrapped in a loop, so deep data compares without
// recursion. Each unwrapping is a step of the budget, when there is one.
bool loosely_equal(Value left, Value right, Budget* budget) {
    while (true) {
        // Each pass either answers or simplifies one side. For [["5"]] and 5, two unwrappings
        // leave "5" and 5, which then compare as numbers and are equal.
        if (same_value(left, right)) {
            return true;
        }
        // Null and absent equal each other and nothing else, so null does not equal 0, "" or
        // false. Testing this before the conversions below keeps them from seeing a missing value.
        if (left.is_missing() || right.is_missing()) {
            return left.is_missing() && right.is_missing();
        }
        if (left.is_list()) {
            // An empty list equals "", 0 and false, but not a different empty list.
            if (left.size() == 0) {
                return (right.is_text() && right.text().empty()) ||
                       (right.is_number() && right.number() == 0) ||
                       (right.is_boolean() && !right.boolean());
            }
            // Longer lists are not joined into text, so [1,2] does not equal "1,2".
            if (left.size() != 1) {
                return false;
            }
            if (budget != nullptr) {
                budget->step();
            }
            left = left.item(0);
            continue;
        }
        if (right.is_list()) {
            // The swap lets the list branch above treat the right side too. Two separate lists [1]
            // and [1] are thus both unwrapped to 1 and compare as equal.
            std::swap(left, right);
            continue;
        }
        if (left.is_boolean()) {
            // Booleans become numbers and the loop runs again, so true equals "1" by way of 1 and
            // "1", while true and "true" differ because "true" is not a number.
            left = Value(left.boolean() ? 1.0 : 0.0);
            continue;
        }
        if (right.is_boolean()) {
            right = Value(right.boolean() ? 1.0 : 0.0);
            continue;
        }
        if ((left.is_number() && right.is_text()) || (left.is_text() && right.is_number())) {
            const double a = number_of(left);
            const double b = number_of(right);
            return !std::isnan(a) && !std::isnan(b) && a == b;
        }
        return false;
    }
}

enum class Op {
    var,
    missing,
    missing_some,
    branch,  // if, ?:
    equal,
    not_equal,
    same,
    not_same,
    negation,
    truth,
    all_true,  // and
    any_true,  // or
    less,
    less_or_equal,
    greater,
    greater_or_equal,
    sum,
    difference,
    product,
    quotient,
    remainder,
    minimum,
    maximum,
    cat,
    substr,
    in,
    matches,
    map,
    filter,
    reduce,
    all,
    some,
    none,
    merge,
    unknown,
};

// Names must match exactly, and any other name gives Op::unknown. The map's keys are views of
// string literals, which last as long as the program. A new operation needs an entry here and a
// case in Evaluator::operation.
Op op_of(std::string_view name) {
    static const std::unordered_map<std::string_view, Op> k_ops{
        {"var", Op::var},
        {"missing", Op::missing},
        {"missing_some", Op::missing_some},
        {"if", Op::branch},
        {"?:", Op::branch},
        {"==", Op::equal},
        {"!=", Op::not_equal},
        {"===", Op::same},
        {"!==", Op::not_same},
        {"!", Op::negation},
        {"!!", Op::truth},
        {"and", Op::all_true},
        {"or", Op::any_true},
        {"<", Op::less},
        {"<=", Op::less_or_equal},
        {">", Op::greater},
        {">=", Op::greater_or_equal},
        {"+", Op::sum},
        {"-", Op::difference},
        {"*", Op::product},
        {"/", Op::quotient},
        {"%", Op::remainder},
        {"min", Op::minimum},
        {"max", Op::maximum},
        {"cat", Op::cat},
        {"substr", Op::substr},
        {"in", Op::in},
        {"matches", Op::matches},
        {"map", Op::map},
        {"filter", Op::filter},
        {"reduce", Op::reduce},
        {"all", Op::all},
        {"some", Op::some},
        {"none", Op::none},
        {"merge", Op::merge},
    };
    const auto found = k_ops.find(name);
    return found == k_ops.end() ? Op::unknown : found->second;
}

bool ordered(const Value& left, const Value& right, Op op) {
    double comparison = 0;
    // Text is compared as text only when both sides are text: "10" < "9" holds, while "10" < 9
    // compares 10 with 9 and fails.
    if (left.is_text() && right.is_text()) {
        comparison = text::compare_utf16(left.text(), right.text());
    } else {
        const double a = number_of(left);
        const double b = number_of(right);
        // NaN fails all four comparisons, so null <= 1 is false, and so is null >= 1.
        if (std::isnan(a) || std::isnan(b)) {
            return false;
        }
        comparison = a < b ? -1 : (a > b ? 1 : 0);
    }
    switch (op) {
        case Op::less:
            return comparison < 0;
        case Op::less_or_equal:
            return comparison <= 0;
        case Op::greater:
            return comparison > 0;
        default:
            return comparison >= 0;
    }
}

// Pointers to the arguments of an operation; the few it usually has stay off the heap, which
// evaluation would otherwise spend much of its time in.
class Arguments {
  public:
    // Arguments that are not a list count as a one-element list.
    explicit Arguments(const json& value) {
        if (!value.is_array()) {
            m_inline[0] = &value;
            m_size = 1;
            return;
        }
        m_size = value.size();
        // The size decides where the pointers go, and begin() repeats the same test. Both must
        // agree: six arguments stay inline, and seven all go to the heap with the inline array
        // left unused.
        if (m_size > m_inline.size()) {
            m_heap.reserve(m_size);
        }
        std::size_t i = 0;
        for (const auto& item : value) {
            if (m_size > m_inline.size()) {
                m_heap.push_back(&item);
            } else {
                m_inline[i++] = &item;
            }
        }
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const json* operator[](std::size_t index) const { return begin()[index]; }
    // Needs at least one argument, since with none the index would wrap around.
    const json* back() const { return begin()[m_size - 1]; }
    const json* const* begin() const {
        return m_size > m_inline.size() ? m_heap.data() : m_inline.data();
    }
    const json* const* end() const { return begin() + m_size; }

  private:
    std::array<const json*, 6> m_inline{};
    std::vector<const json*> m_heap;
    std::size_t m_size = 0;
};

Value made_list(List items) {
    return Value(std::make_shared<const List>(std::move(items)));
}

// Positions count UTF-16 units. In "abcdef", start -3 with length 2 gives from 3 and to 5, hence
// "de"; start 1 with length -2 ends two units before the end, hence "bcd".
Value substr(const Value& text, const Value& start_value, const Value& length_value) {
    const std::u16string units = text::to_utf16(text.text());
    const auto size = static_cast<double>(units.size());
    const double start = start_value.is_missing() ? 0 : std::trunc(number_of(start_value));
    // A missing length turns into NaN, which leaves the end of the text as the limit below. A
    // start that is no number counts as 0.
    const double length = std::trunc(number_of(length_value));
    // A negative start counts from the end in both forms.
    const double from =
        std::isnan(start) ? 0 : (start < 0 ? std::max(0.0, size + start) : std::min(start, size));
    double to = size;
    if (!std::isnan(length)) {
        to = std::min(length < 0 ? size + length : from + length, size);
    }
    // Past this test, from is at least 0 and to is at most the size, with to the larger. The
    // conversions to unsigned below depend on that.
    if (to <= from) {
        return empty_text();
    }
    const auto first = static_cast<std::size_t>(from);
    const auto count = static_cast<std::size_t>(to - from);
    return text_value(text::from_utf16(std::u16string_view(units).substr(first, count)), count);
}

// Holds the budget and depth of one evaluation. The callers make a new one each time; reusing an
// instance would charge a second rule for the work of the first. Every method that evaluates does
// so through eval, which counts the steps and the nesting.
class Evaluator {
  public:
    Value eval(const json& rule, const Value& data) {
        m_budget.step();
        if (rule.is_array()) {
            const Nesting nesting(m_depth);
            // Charged before the reserve, so a list beyond the budget throws without taking its
            // memory.
            m_budget.grow(rule.size());
            List list;
            list.reserve(rule.size());
            for (const auto& item : rule) {
                list.push_back(eval(item, data));
            }
            return made_list(std::move(list));
        }
        // Everything except an object with exactly one member is a literal. An object with no
        // members or with two or more is returned as it stands, and operations inside it are not
        // evaluated.
        if (!rule.is_object() || rule.size() != 1) {
            return Value::of(rule);
        }
        const Nesting nesting(m_depth);
        const auto only = rule.begin();
        return operation(op_of(only.key()), Arguments(only.value()), data);
    }

  private:
    // One more operation or list inside the current one.
    class Nesting {
      public:
        explicit Nesting(int& depth) : m_depth(depth) {
            // The test comes before the increment. When the constructor throws, its destructor
            // does not run, so the depth would otherwise stay one too high.
            if (m_depth >= max_rule_depth) {
                throw RuleTooDeep();
            }
            ++m_depth;
        }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        int& m_depth;
    };

    // An argument that is not there evaluates as an absent literal.
    Value arg(const Arguments& args, std::size_t index, const Value& data) {
        if (index < args.size()) {
            return eval(*args[index], data);
        }
        m_budget.step();
        return {};
    }

    // Text of a value; a list turned into text counts as a text made.
    Value text_of(const Value& value) {
        if (value.is_text()) {
            return value;
        }
        if (value.is_missing()) {
            return empty_text();
        }
        // Only lists can produce long text, so they are limited by the remaining budget and
        // charged below. A number, a boolean or an object gives a short text that is not charged.
        TextBuilder out(value.is_list() ? m_budget.room() : unlimited);
        out.append_value(value, 0);
        if (value.is_list()) {
            m_budget.grow(out.units());
        }
        return out.take();
    }

    // Adds to `missing` the text of `path` when its lookup is null, absent or "".
    void check_path(const Value& path, const Value& data, List& missing) {
        m_budget.step();
        Value key = text_of(path);
        const Value found = find_path(data, key.text(), Value{});
        // 0, false and empty lists count as present. The path is reported as text, so a numeric
        // path 1 appears in the result as "1".
        if (found.is_missing() || (found.is_text() && found.text().empty())) {
            missing.push_back(std::move(key));
        }
    }

    Value operation(Op op, const Arguments& args, const Value& data) {
        switch (op) {
            case Op::var: {
                const Value path = arg(args, 0, data);
                // The fallback is evaluated before the lookup, even when the path exists, so its
                // steps count and its errors surface either way.
                const Value fallback = args.size() > 1 ? eval(*args[1], data) : Value{};
                // With a null path or no arguments, var returns the whole data; inside map or
                // filter that is the current element.
                if (path.is_missing()) {
                    return data;
                }
                return find_path(data, text_of(path).text(), fallback);
            }
            case Op::missing: {
                List missing;
                // With the data {"a":1,"b":""}, asking for "a", "b" and "c" gives ["b","c"].
                for (const json* path : args) {
                    check_path(eval(*path, data), data, missing);
                }
                m_budget.grow(missing.size());
                return made_list(std::move(missing));
            }
            case Op::missing_some:
                return missing_some(args, data);
            case Op::branch: {
                std::size_t i = 0;
                // Arguments go in pairs of condition and result, and a last one without a partner
                // is the else. With five arguments and no true condition, i stops at 4 and the
                // fifth is evaluated; with four, the result is null. Branches that are not chosen
                // are not evaluated.
                for (; i + 1 < args.size(); i += 2) {
                    if (truthy_value(eval(*args[i], data))) {
                        return eval(*args[i + 1], data);
                    }
                }
                return i < args.size() ? eval(*args[i], data) : Value::null();
            }
            case Op::equal:
            case Op::not_equal: {
                const Value left = arg(args, 0, data);
                const bool equal = loosely_equal(left, arg(args, 1, data), &m_budget);
                return Value(op == Op::equal ? equal : !equal);
            }
            case Op::same:
            case Op::not_same: {
                const Value left = arg(args, 0, data);
                const bool same = same_value(left, arg(args, 1, data));
                return Value(op == Op::same ? same : !same);
            }
            case Op::negation:
                return Value(!truthy_value(arg(args, 0, data)));
            case Op::truth:
                return Value(truthy_value(arg(args, 0, data)));
            case Op::all_true:
            case Op::any_true: {
                if (args.empty()) {
                    return Value::null();
                }
                // The result is the deciding value, not a boolean: and over 1, "" and 3 gives "",
                // while or over 0 and "a" gives "a". Later arguments are not evaluated once one
                // decides, and the last is returned untested.
                const bool stop_on = op == Op::any_true;
                for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                    Value current = eval(*args[i], data);
                    if (truthy_value(current) == stop_on) {
                        return current;
                    }
                }
                return eval(*args.back(), data);
            }
            case Op::less:
            case Op::less_or_equal:
            case Op::greater:
            case Op::greater_or_equal: {
                // Every argument is evaluated, as on the page, even once a pair has failed.
                bool holds = args.size() >= 2;
                Value previous;
                for (std::size_t i = 0; i < args.size(); ++i) {
                    Value current = eval(*args[i], data);
                    if (i > 0 && holds) {
                        // Neighbours are compared, so 1 < 5 < 3 passes for the first pair and
                        // fails for the second. Fewer than two arguments give false.
                        holds = ordered(previous, current, op);
                    }
                    previous = std::move(current);
                }
                return Value(holds);
            }
            case Op::sum:
            case Op::product: {
                // Starts from the neutral element, so no arguments give 0 for a sum and 1 for a
                // product. Numeric text is converted: "2" + 3 is 5 and not "23".
                double total = op == Op::sum ? 0 : 1;
                for (const json* item : args) {
                    const double n = number_of(eval(*item, data));
                    total = op == Op::sum ? total + n : total * n;
                }
                return Value(total);
            }
            case Op::difference: {
                if (args.empty()) {
                    return Value(0.0);
                }
                const double first = number_of(eval(*args[0], data));
                // One argument is negated. With more, only the first two count: 10, 3 and 2 give
                // 7.
                if (args.size() == 1) {
                    return Value(-first);
                }
                const double second = number_of(eval(*args[1], data));
                for (std::size_t i = 2; i < args.size(); ++i) {
                    eval(*args[i], data);  // evaluated, then ignored
                }
                return Value(first - second);
            }
            case Op::quotient:
            case Op::remainder: {
                const double a = number_of(arg(args, 0, data));
                const double b = number_of(arg(args, 1, data));
                // Dividing by zero gives 0 for both operations, not infinity or NaN. Otherwise the
                // remainder takes the sign of the dividend: -7 % 3 is -1.
                if (b == 0) {
                    return Value(0.0);
                }
                return Value(op == Op::quotient ? a / b : std::fmod(a, b));
            }
            case Op::minimum:
            case Op::maximum: {
                const bool is_min = op == Op::minimum;
                double result = is_min ? std::numeric_limits<double>::infinity()
                                       : -std::numeric_limits<double>::infinity();
                for (const json* item : args) {
                    const double n = number_of(eval(*item, data));
                    // NaN has to be tested by hand, because std::min and std::max give a result
                    // that depends on the argument order when one side is NaN. Once seen, it stays
                    // to the end. With no arguments, min gives infinity and max gives minus
                    // infinity.
                    if (std::isnan(n) || std::isnan(result)) {
                        result = nan_value;
                    } else {
                        result = is_min ? std::min(result, n) : std::max(result, n);
                    }
                }
                return Value(result);
            }
            case Op::cat: {
                // The room is read once for the whole text. Evaluating an argument may charge the
                // budget meanwhile, so the grow below checks the finished length against what is
                // left by then.
                TextBuilder out(m_budget.room());
                for (const json* item : args) {
                    out.append_value(eval(*item, data), 0);
                }
                m_budget.grow(out.units());
                return out.take();
            }
            case Op::substr: {
                const Value value = arg(args, 0, data);
                const Value start = arg(args, 1, data);
                const Value length = arg(args, 2, data);
                Value result = substr(text_of(value), start, length);
                m_budget.grow(result.text_units());
                return result;
            }
            case Op::in: {
                const Value needle = arg(args, 0, data);
                const Value haystack = arg(args, 1, data);
                // A text is searched for the needle as a substring. A list is searched with loose
                // equality, so "1" is found in [1]; each element visited costs a step. Any other
                // haystack contains nothing.
                if (haystack.is_text()) {
                    return Value(haystack.text().find(text_of(needle).text()) != std::string::npos);
                }
                if (haystack.is_list()) {
                    bool found = false;
                    haystack.each([&](const Value& item) {
                        m_budget.step();
                        found = loosely_equal(item, needle, &m_budget);
                        return !found;
                    });
                    return Value(found);
                }
                return Value(false);
            }
            case Op::matches: {
                const Value subject = arg(args, 0, data);
                const Value pattern = arg(args, 1, data);
                return Value(pattern_matches(text_of(subject).text(), text_of(pattern).text()));
            }
            case Op::map:
            case Op::filter:
                return collect(op, args, data);
            case Op::all:
            case Op::some:
            case Op::none:
                return test_items(op, args, data);
            case Op::reduce:
                return reduce(args, data);
            case Op::merge: {
                List out;
                for (const json* item : args) {
                    const Value value = eval(*item, data);
                    // Flattens one level: 1 and [2,[3]] give [1,2,[3]]. Values that are not lists,
                    // null included, are added as single elements.
                    if (value.is_list()) {
                        m_budget.step(value.size());
                        m_budget.grow(value.size());
                        out.reserve(out.size() + value.size());
                        value.each([&](const Value& element) {
                            out.push_back(element);
                            return true;
                        });
                    } else {
                        m_budget.grow(1);
                        out.push_back(value);
                    }
                }
                return made_list(std::move(out));
            }
            case Op::unknown:
                // An unknown operation gives false without evaluating its arguments and without an
                // error.
                break;
        }
        return Value(false);
    }

    Value missing_some(const Arguments& args, const Value& data) {
        const Value minimum_value = arg(args, 0, data);
        const Value paths = arg(args, 1, data);
        // Only null reads as 0: an absent minimum is no number, so nothing is ever enough.
        const double minimum = minimum_value.is_null() ? 0 : number_of(minimum_value);
        List missing;
        std::size_t count = 0;
        // Each path adds at most one entry to missing, so count minus its size cannot go below
        // zero.
        if (paths.is_list()) {
            count = paths.size();
            paths.each([&](const Value& path) {
                check_path(path, data, missing);
                return true;
            });
        } else if (!paths.is_absent()) {
            count = 1;
            check_path(paths, data, missing);
        }
        m_budget.grow(missing.size());
        // With a minimum of 2 and the paths a, b and c, finding only a leaves 1 >= 2 false and
        // returns ["b","c"]. Finding a and b satisfies the minimum, and the result is empty
        // although c is missing.
        if (static_cast<double>(count - missing.size()) >= minimum) {
            return made_list({});
        }
        return made_list(std::move(missing));
    }

    // The per-element rule; a missing one evaluates as an absent literal each time.
    Value apply(const json* rule, const Value& item) {
        m_budget.step();
        if (rule != nullptr) {
            return eval(*rule, item);
        }
        m_budget.step();
        return {};
    }

    Value collect(Op op, const Arguments& args, const Value& data) {
        const Value list = arg(args, 0, data);
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        List out;
        if (!list.is_list()) {
            return made_list(std::move(out));
        }
        if (op == Op::map) {
            // The size of a map's result is known in advance and charged before the memory is
            // reserved. A filter's is known only after the loop and is charged there.
            m_budget.grow(list.size());
            out.reserve(list.size());
        }
        list.each([&](const Value& item) {
            Value result = apply(rule, item);
            if (op == Op::map) {
                out.push_back(std::move(result));
            } else if (truthy_value(result)) {
                // A filter keeps the element itself, not the value its rule gave.
                out.push_back(item);
            }
            return true;
        });
        if (op == Op::filter) {
            m_budget.grow(out.size());
        }
        return made_list(std::move(out));
    }

    Value test_items(Op op, const Arguments& args, const Value& data) {
        const Value list = arg(args, 0, data);
        if (!list.is_list()) {
            // A value that is not a list behaves like an empty one: none is true, while all and
            // some are false.
            return Value(op == Op::none);
        }
        if (op == Op::all && list.size() == 0) {
            return Value(false);
        }
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        // all: stop at the first false element; some and none: at the first true one.
        const bool stop_on = op != Op::all;
        bool stopped = false;
        list.each([&](const Value& item) {
            // Testing 1, 0 and 2 for truth, all stops at 0 and gives false without visiting 2. For
            // 0 and 3, some stops at 3 and gives true, where none gives false.
            stopped = truthy_value(apply(rule, item)) == stop_on;
            return !stopped;
        });
        if (op == Op::all) {
            return Value(!stopped);
        }
        return Value(op == Op::some ? stopped : !stopped);
    }

    Value reduce(const Arguments& args, const Value& data) {
        const Value list = arg(args, 0, data);
        // An absent accumulator stays absent, so `var` fallbacks on it apply.
        Value accumulator = arg(args, 2, data);
        // The starting value is evaluated before this test and is the result for anything that is
        // not a list, as it is for an empty list.
        if (!list.is_list()) {
            return accumulator;
        }
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        // The scope shares the accumulator rather than copying it, and is reused for the next
        // element unless the rule kept it.
        std::shared_ptr<Record> scope;
        list.each([&](const Value& item) {
            // A rule can return the scope itself, for example with an empty var path, and the
            // accumulator then holds it. Writing into that record would make it contain itself and
            // alter a value already handed on, so a higher use count calls for a new record.
            if (!scope || scope.use_count() > 1) {
                scope = std::make_shared<Record>();
                scope->entries.reserve(2);
                // These two are added without Record::set, so they must stay in key order for
                // lookups to work. The fixed indexes below also depend on it.
                scope->entries.emplace_back("accumulator", Value{});
                scope->entries.emplace_back("current", Value{});
            }
            scope->entries[0].second = std::move(accumulator);
            scope->entries[1].second = item;
            // Adding current to accumulator over 1, 2 and 3 from 10 gives 11, 13 and 16. The
            // temporary Value is gone at the end of this statement, so the use count tested for
            // the next element reflects only what the rule kept.
            accumulator = apply(rule, Value(std::shared_ptr<const Record>(scope)));
            return true;
        });
        return accumulator;
    }

    Budget m_budget;
    int m_depth = 0;
};

// Compiled patterns, most recently used first. A compiled RE2 is safe to match from several
// threads at once, so entries are shared and only the bookkeeping takes the lock.
class PatternCache {
  public:
    std::shared_ptr<const RE2> compiled(std::string_view pattern) {
        {
            const std::lock_guard lock(m_mutex);
            if (const auto found = m_index.find(pattern); found != m_index.end()) {
                // Splicing moves the list node to the front without copying it, so the iterators
                // in the index and the views of its text stay valid.
                m_order.splice(m_order.begin(), m_order, found->second);
                return found->second->second;
            }
        }
        RE2::Options options;
        options.set_log_errors(false);
        // Compiled outside the lock, so a slow pattern does not hold up other threads. A pattern
        // with an error is cached as well; callers must check ok().
        auto made = std::make_shared<const RE2>(std::string{pattern}, options);
        const std::lock_guard lock(m_mutex);
        // Another thread may have added the same pattern in the meantime. Its entry is used and
        // this one dropped, which keeps a single list node per key.
        if (const auto found = m_index.find(pattern); found != m_index.end()) {
            return found->second->second;
        }
        m_order.emplace_front(std::string{pattern}, made);
        // The key is a view of the string in the list node, not of the caller's argument, which
        // may be gone after the call.
        m_index.emplace(m_order.front().first, m_order.begin());
        if (m_order.size() > k_capacity) {
            // The index entry has to go before the node, since its key points into the node's
            // string. A caller still matching with the evicted pattern keeps it alive through its
            // shared pointer.
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        return made;
    }

  private:
    static constexpr std::size_t k_capacity = 256;
    using Entry = std::pair<std::string, std::shared_ptr<const RE2>>;

    std::mutex m_mutex;
    std::list<Entry> m_order;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index;
};

std::shared_ptr<const RE2> compiled_pattern(std::string_view pattern) {
    static PatternCache cache;
    return cache.compiled(pattern);
}

}  // namespace

DataView::DataView() : m_record(std::make_shared<Record>()) {}

Record& DataView::writable() {
    // A view set into another shares its entries with it; change a copy of them.
    if (m_record.use_count() > 1) {
        // The copy is shallow: keys, json references and nested records still lead to the same
        // data. Holders of the old record keep seeing the entries it had.
        m_record = std::make_shared<Record>(*m_record);
    }
    return *m_record;
}

void DataView::set_members(const json& object) {
    if (!object.is_object()) {
        return;
    }
    Record& record = writable();
    for (const auto& [key, value] : object.items()) {
        // The record keeps views of the object's keys and references to its texts, lists and
        // objects, so the object must outlive the view. A key already set is overwritten.
        record.set(key, Value::of(value));
    }
}

void DataView::set(std::string_view key, const json& value) {
    // Neither the key nor the value is copied in full: the bytes of the key and a text, list or
    // object given as value must outlive the view.
    writable().set(key, Value::of(value));
}

void DataView::set(std::string_view key, const DataView& view) {
    // Taken first, so that a view set into itself holds its earlier entries, not itself.
    Value nested(std::shared_ptr<const Record>(view.m_record));
    writable().set(key, std::move(nested));
}

void DataView::erase(std::string_view key) {
    writable().erase(key);
}

json absent() {
    // Uses the library's discarded type as the mark for a value that is not there, which keeps it
    // distinct from null.
    return json(json::value_t::discarded);
}

bool is_absent(const json& value) {
    return value.is_discarded();
}

json make_number(double value) {
    constexpr double safe = 9007199254740992.0;
    // Whole results become integers, so 3.0 is written as 3. The bound is 2^53, beyond which a
    // double cannot hold every whole number. NaN and infinities stay floats, which the JSON
    // library writes as null.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < safe) {
        return json(static_cast<std::int64_t>(value));
    }
    return json(value);
}

bool truthy(const json& value) {
    return truthy_value(Value::of(value));
}

double to_number(const json& value) {
    return number_of(Value::of(value));
}

std::string to_text(const json& value) {
    // The length is not limited here, but a list nested too deeply still throws RuleTooDeep.
    TextBuilder out(unlimited);
    out.append_value(Value::of(value), 0);
    return std::string{out.take().text()};
}

bool loose_equals(const json& left, const json& right) {
    return loosely_equal(Value::of(left), Value::of(right), nullptr);
}

json lookup_path(const json& data, const json& path, const json& fallback) {
    // A null or absent path returns a copy of the whole data, as var does in a rule.
    if (path.is_null() || is_absent(path)) {
        return to_json(Value::of(data));
    }
    // Other paths go through their text, so the number 1.5 is looked up as the segments "1" and
    // "5".
    const std::string text = path.is_string() ? path.get<std::string>() : to_text(path);
    return to_json(find_path(Value::of(data), text, Value::of(fallback)));
}

json evaluate_or_throw(const json& rule, const json& data) {
    return to_json(Evaluator{}.eval(rule, Value::of(data)));
}

json evaluate_or_throw(const json& rule, const DataView& data) {
    return to_json(Evaluator{}.eval(rule, Value(data.record())));
}

bool condition_or_throw(const json& rule, const DataView& data) {
    // Tests the value directly, without building a json of the result first.
    return truthy_value(Evaluator{}.eval(rule, Value(data.record())));
}

json evaluate(const json& rule, const json& data) {
    try {
        return evaluate_or_throw(rule, data);
    } catch (const RuleNotEvaluated&) {
        // A rule that was given up looks the same as one whose result is null. Callers that need
        // to tell them apart use evaluate_or_throw.
        return nullptr;
    }
}

bool evaluate_condition(const json& rule, const json& data) {
    try {
        return truthy_value(Evaluator{}.eval(rule, Value::of(data)));
    } catch (const RuleNotEvaluated&) {
        return false;
    }
}

bool pattern_matches(std::string_view text, std::string_view pattern) {
    // The pattern may match anywhere in the text: "b" matches "abc", and covering the whole text
    // takes ^ and $. A pattern that does not compile matches nothing; pattern_error gives the
    // reason.
    const auto compiled = compiled_pattern(pattern);
    return compiled->ok() &&
           RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled);
}

std::optional<std::string> pattern_error(std::string_view pattern) {
    // Goes through the same cache as matching, so a pattern checked here is normally ready
    // compiled for its first match. The message is returned as a copy and does not depend on the
    // cache entry.
    const auto compiled = compiled_pattern(pattern);
    if (compiled->ok()) {
        return std::nullopt;
    }
    return compiled->error();
}

}  // namespace logic
