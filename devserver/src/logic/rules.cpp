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

    explicit Value(const json* value) : m_value(value) {}

    std::variant<Absent, std::nullptr_t, bool, double, const json*, TextRef, ListRef, RecordRef>
        m_value;
};

// An object a rule runs on or makes: entries sorted by key.
struct Record {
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

Value text_value(std::string bytes, std::size_t units) {
    return Value(std::make_shared<const Text>(Text{std::move(bytes), units}));
}

const Value& empty_text() {
    static const Value value = text_value(std::string{}, 0);
    return value;
}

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
    return instance != nullptr && !left.is_text() && !right.is_text() &&
           instance == right.instance();
}

// Text made piece by piece, given up as soon as it grows past its limit, so a rule can never
// build a text much longer than its budget allows.
class TextBuilder {
  public:
    explicit TextBuilder(std::size_t limit) : m_limit(limit) {}

    void append(std::string_view piece, std::size_t units) {
        if (units > m_limit - m_units) {
            throw RuleOverBudget();
        }
        m_units += units;
        m_bytes += piece;
    }
    void append_ascii(std::string_view piece) { append(piece, piece.size()); }

    // A list's elements joined by commas, nested lists in the same way.
    void append_value(const Value& value, int depth) {
        if (value.is_text()) {
            append(value.text(), value.text_units());
        } else if (value.is_boolean()) {
            append_ascii(value.boolean() ? "true" : "false");
        } else if (value.is_number()) {
            append_ascii(text::number_to_string(value.number()));
        } else if (value.is_list()) {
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
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    index = value;
    return index < size;
}

Value find_path(const Value& data, std::string_view path, const Value& fallback) {
    if (path.empty()) {
        return data;
    }
    Value current = data;
    std::size_t begin = 0;
    while (true) {
        const auto dot = path.find('.', begin);
        const std::string_view segment = path.substr(
            begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        if (current.is_list()) {
            std::size_t index = 0;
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
        if (dot == std::string_view::npos) {
            break;
        }
        begin = dot + 1;
    }
    return current.is_absent() ? fallback : current;
}

// A copy of a value as a json, made without recursion so that deep data cannot exhaust the stack.
json to_json(const Value& root) {
    json out;
    struct Task {
        const Value* value;
        const json* data;
        json* target;
    };
    std::vector<Task> pending{{&root, nullptr, &out}};
    const auto sized_array = [](json& target, std::size_t size) -> json::array_t& {
        target = json::array();
        auto& items = target.get_ref<json::array_t&>();
        items.resize(size);
        return items;
    };
    while (!pending.empty()) {
        const Task task = pending.back();
        pending.pop_back();
        json& target = *task.target;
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
                    pending.push_back({nullptr, &item, &target[key]});
                }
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
            target = absent();
        }
    }
    return out;
}

// Counts the work and the size of one evaluation against its budget.
class Budget {
  public:
    void step(std::size_t count = 1) {
        if (count > max_rule_steps - m_steps) {
            throw RuleOverBudget();
        }
        m_steps += count;
    }
    void grow(std::size_t count) {
        if (count > max_rule_size - m_size) {
            throw RuleOverBudget();
        }
        m_size += count;
    }
    std::size_t room() const { return max_rule_size - m_size; }

  private:
    std::size_t m_steps = 0;
    std::size_t m_size = 0;
};

// Loose equality; one-element lists are unwrapped in a loop, so deep data compares without
// recursion. Each unwrapping is a step of the budget, when there is one.
bool loosely_equal(Value left, Value right, Budget* budget) {
    while (true) {
        if (same_value(left, right)) {
            return true;
        }
        if (left.is_missing() || right.is_missing()) {
            return left.is_missing() && right.is_missing();
        }
        if (left.is_list()) {
            if (left.size() == 0) {
                return (right.is_text() && right.text().empty()) ||
                       (right.is_number() && right.number() == 0) ||
                       (right.is_boolean() && !right.boolean());
            }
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
            std::swap(left, right);
            continue;
        }
        if (left.is_boolean()) {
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

bool ordered(const Value& left, const Value& right, std::string_view op) {
    double comparison = 0;
    if (left.is_text() && right.is_text()) {
        comparison = text::compare_utf16(left.text(), right.text());
    } else {
        const double a = number_of(left);
        const double b = number_of(right);
        if (std::isnan(a) || std::isnan(b)) {
            return false;
        }
        comparison = a < b ? -1 : (a > b ? 1 : 0);
    }
    if (op == "<") {
        return comparison < 0;
    }
    if (op == "<=") {
        return comparison <= 0;
    }
    if (op == ">") {
        return comparison > 0;
    }
    return comparison >= 0;
}

// The few items an operation usually has stay off the heap, which evaluation would otherwise
// spend most of its time in.
template <typename Item>
class SmallList {
  public:
    void push_back(Item item) {
        if (m_heap.empty() && m_size < m_inline.size()) {
            m_inline[m_size++] = std::move(item);
            return;
        }
        if (m_heap.empty()) {
            m_heap.assign(
                std::make_move_iterator(m_inline.begin()),
                std::make_move_iterator(m_inline.begin() + static_cast<std::ptrdiff_t>(m_size)));
        }
        m_heap.push_back(std::move(item));
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Item& operator[](std::size_t index) const { return data()[index]; }
    const Item& back() const { return data()[m_size - 1]; }
    const Item* begin() const { return data(); }
    const Item* end() const { return data() + m_size; }

  private:
    const Item* data() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }

    std::array<Item, 8> m_inline{};
    std::vector<Item> m_heap;
    std::size_t m_size = 0;
};

using Arguments = SmallList<const json*>;
using Values = SmallList<Value>;

// Arguments that are not a list count as a one-element list.
Arguments arguments_of(const json& value) {
    Arguments args;
    if (value.is_array()) {
        for (const auto& item : value) {
            args.push_back(&item);
        }
    } else {
        args.push_back(&value);
    }
    return args;
}

Value made_list(List items) {
    return Value(std::make_shared<const List>(std::move(items)));
}

Value substr(const Value& text, const Value& start_value, const Value& length_value) {
    const std::u16string units = text::to_utf16(text.text());
    const auto size = static_cast<double>(units.size());
    const double start = start_value.is_missing() ? 0 : std::trunc(number_of(start_value));
    const double length = std::trunc(number_of(length_value));
    // A negative start counts from the end in both forms.
    const double from =
        std::isnan(start) ? 0 : (start < 0 ? std::max(0.0, size + start) : std::min(start, size));
    double to = size;
    if (!std::isnan(length)) {
        to = std::min(length < 0 ? size + length : from + length, size);
    }
    if (to <= from) {
        return empty_text();
    }
    const auto first = static_cast<std::size_t>(from);
    const auto count = static_cast<std::size_t>(to - from);
    return text_value(text::from_utf16(std::u16string_view(units).substr(first, count)), count);
}

class Evaluator {
  public:
    Value eval(const json& rule, const Value& data) {
        m_budget.step();
        if (rule.is_array()) {
            const Nesting nesting(m_depth);
            m_budget.grow(rule.size());
            List list;
            list.reserve(rule.size());
            for (const auto& item : rule) {
                list.push_back(eval(item, data));
            }
            return made_list(std::move(list));
        }
        if (!rule.is_object() || rule.size() != 1) {
            return Value::of(rule);
        }
        const Nesting nesting(m_depth);
        const auto only = rule.begin();
        return operation(only.key(), arguments_of(only.value()), data);
    }

  private:
    // One more operation or list inside the current one.
    class Nesting {
      public:
        explicit Nesting(int& depth) : m_depth(depth) {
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

    Values evaluated(const Arguments& args, const Value& data) {
        Values values;
        for (const json* item : args) {
            values.push_back(eval(*item, data));
        }
        return values;
    }

    // Text of a value; a list turned into text counts as a text made.
    Value text_of(const Value& value) {
        if (value.is_text()) {
            return value;
        }
        if (value.is_missing()) {
            return empty_text();
        }
        TextBuilder out(value.is_list() ? m_budget.room() : unlimited);
        out.append_value(value, 0);
        if (value.is_list()) {
            m_budget.grow(out.units());
        }
        return out.take();
    }

    Value missing_paths(const Values& paths, const Value& data) {
        List missing;
        for (const Value& path : paths) {
            m_budget.step();
            Value key = text_of(path);
            const Value found = find_path(data, key.text(), Value{});
            if (found.is_missing() || (found.is_text() && found.text().empty())) {
                missing.push_back(std::move(key));
            }
        }
        m_budget.grow(missing.size());
        return made_list(std::move(missing));
    }

    Value operation(std::string_view op, const Arguments& args, const Value& data) {
        if (op == "var") {
            const Value path = arg(args, 0, data);
            const Value fallback = args.size() > 1 ? eval(*args[1], data) : Value{};
            if (path.is_missing()) {
                return data;
            }
            return find_path(data, text_of(path).text(), fallback);
        }
        if (op == "missing") {
            return missing_paths(evaluated(args, data), data);
        }
        if (op == "missing_some") {
            return missing_some(args, data);
        }
        if (op == "if" || op == "?:") {
            std::size_t i = 0;
            for (; i + 1 < args.size(); i += 2) {
                if (truthy_value(eval(*args[i], data))) {
                    return eval(*args[i + 1], data);
                }
            }
            return i < args.size() ? eval(*args[i], data) : Value::null();
        }
        if (op == "==" || op == "!=") {
            const Value left = arg(args, 0, data);
            const bool equal = loosely_equal(left, arg(args, 1, data), &m_budget);
            return Value(op == "==" ? equal : !equal);
        }
        if (op == "===" || op == "!==") {
            const Value left = arg(args, 0, data);
            const bool same = same_value(left, arg(args, 1, data));
            return Value(op == "===" ? same : !same);
        }
        if (op == "!") {
            return Value(!truthy_value(arg(args, 0, data)));
        }
        if (op == "!!") {
            return Value(truthy_value(arg(args, 0, data)));
        }
        if (op == "and" || op == "or") {
            if (args.empty()) {
                return Value::null();
            }
            const bool stop_on = op == "or";
            for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                Value current = eval(*args[i], data);
                if (truthy_value(current) == stop_on) {
                    return current;
                }
            }
            return eval(*args.back(), data);
        }
        if (op == "<" || op == "<=" || op == ">" || op == ">=") {
            const Values values = evaluated(args, data);
            if (values.size() < 2) {
                return Value(false);
            }
            for (std::size_t i = 0; i + 1 < values.size(); ++i) {
                if (!ordered(values[i], values[i + 1], op)) {
                    return Value(false);
                }
            }
            return Value(true);
        }
        if (op == "+" || op == "*") {
            double total = op == "+" ? 0 : 1;
            for (const Value& value : evaluated(args, data)) {
                total = op == "+" ? total + number_of(value) : total * number_of(value);
            }
            return Value(total);
        }
        if (op == "-") {
            const Values values = evaluated(args, data);
            if (values.empty()) {
                return Value(0.0);
            }
            if (values.size() == 1) {
                return Value(-number_of(values[0]));
            }
            return Value(number_of(values[0]) - number_of(values[1]));
        }
        if (op == "/" || op == "%") {
            const double a = number_of(arg(args, 0, data));
            const double b = number_of(arg(args, 1, data));
            if (b == 0) {
                return Value(0.0);
            }
            return Value(op == "/" ? a / b : std::fmod(a, b));
        }
        if (op == "min" || op == "max") {
            const bool is_min = op == "min";
            double result = is_min ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity();
            for (const Value& value : evaluated(args, data)) {
                const double n = number_of(value);
                if (std::isnan(n) || std::isnan(result)) {
                    result = nan_value;
                } else {
                    result = is_min ? std::min(result, n) : std::max(result, n);
                }
            }
            return Value(result);
        }
        if (op == "cat") {
            const Values values = evaluated(args, data);
            TextBuilder out(m_budget.room());
            for (const Value& value : values) {
                out.append_value(value, 0);
            }
            m_budget.grow(out.units());
            return out.take();
        }
        if (op == "substr") {
            const Value value = arg(args, 0, data);
            const Value start = arg(args, 1, data);
            const Value length = arg(args, 2, data);
            Value result = substr(text_of(value), start, length);
            m_budget.grow(result.text_units());
            return result;
        }
        if (op == "in") {
            const Value needle = arg(args, 0, data);
            const Value haystack = arg(args, 1, data);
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
        if (op == "matches") {
            const Value subject = arg(args, 0, data);
            const Value pattern = arg(args, 1, data);
            return Value(pattern_matches(text_of(subject).text(), text_of(pattern).text()));
        }
        if (op == "map" || op == "filter" || op == "all" || op == "some" || op == "none") {
            return iterate(op, args, data);
        }
        if (op == "reduce") {
            return reduce(args, data);
        }
        if (op == "merge") {
            const Values values = evaluated(args, data);
            std::size_t size = 0;
            for (const Value& value : values) {
                if (value.is_list()) {
                    m_budget.step(value.size());
                    size += value.size();
                } else {
                    ++size;
                }
            }
            m_budget.grow(size);
            List out;
            out.reserve(size);
            for (const Value& value : values) {
                if (value.is_list()) {
                    value.each([&](const Value& item) {
                        out.push_back(item);
                        return true;
                    });
                } else {
                    out.push_back(value);
                }
            }
            return made_list(std::move(out));
        }
        return Value(false);
    }

    Value missing_some(const Arguments& args, const Value& data) {
        const Value minimum_value = arg(args, 0, data);
        const Value paths_value = arg(args, 1, data);
        // Only null reads as 0: an absent minimum is no number, so nothing is ever enough.
        const double minimum = minimum_value.is_null() ? 0 : number_of(minimum_value);
        Values paths;
        if (paths_value.is_list()) {
            paths_value.each([&](const Value& path) {
                paths.push_back(path);
                return true;
            });
        } else if (!paths_value.is_absent()) {
            paths.push_back(paths_value);
        }
        Value missing = missing_paths(paths, data);
        const auto present = static_cast<double>(paths.size() - missing.size());
        if (present >= minimum) {
            return made_list({});
        }
        return missing;
    }

    // The per-element rule; a missing one evaluates as an absent literal each time.
    Value apply(const json* rule, const Value& item) {
        if (rule != nullptr) {
            return eval(*rule, item);
        }
        m_budget.step();
        return {};
    }

    Value iterate(std::string_view op, const Arguments& args, const Value& data) {
        const Value list = arg(args, 0, data);
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        if (op == "map" || op == "filter") {
            List out;
            if (list.is_list()) {
                const bool keep_all = op == "map";
                if (keep_all) {
                    m_budget.grow(list.size());
                    out.reserve(list.size());
                }
                list.each([&](const Value& item) {
                    m_budget.step();
                    Value result = apply(rule, item);
                    if (keep_all) {
                        out.push_back(std::move(result));
                    } else if (truthy_value(result)) {
                        out.push_back(item);
                    }
                    return true;
                });
                if (!keep_all) {
                    m_budget.grow(out.size());
                }
            }
            return made_list(std::move(out));
        }
        if (!list.is_list()) {
            return Value(op == "none");
        }
        if (op == "all" && list.size() == 0) {
            return Value(false);
        }
        // all: stop at the first false element; some and none: at the first true one.
        const bool stop_on = op != "all";
        bool stopped = false;
        list.each([&](const Value& item) {
            m_budget.step();
            stopped = truthy_value(apply(rule, item)) == stop_on;
            return !stopped;
        });
        if (op == "all") {
            return Value(!stopped);
        }
        return Value(op == "some" ? stopped : !stopped);
    }

    Value reduce(const Arguments& args, const Value& data) {
        const Value list = arg(args, 0, data);
        // An absent accumulator stays absent, so `var` fallbacks on it apply.
        Value accumulator = arg(args, 2, data);
        if (!list.is_list()) {
            return accumulator;
        }
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        list.each([&](const Value& item) {
            m_budget.step();
            // The scope shares the accumulator rather than copying it.
            auto scope = std::make_shared<Record>();
            scope->entries.reserve(2);
            scope->entries.emplace_back("accumulator", std::move(accumulator));
            scope->entries.emplace_back("current", item);
            accumulator = apply(rule, Value(std::shared_ptr<const Record>(std::move(scope))));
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
                m_order.splice(m_order.begin(), m_order, found->second);
                return found->second->second;
            }
        }
        RE2::Options options;
        options.set_log_errors(false);
        auto made = std::make_shared<const RE2>(std::string{pattern}, options);
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_index.find(pattern); found != m_index.end()) {
            return found->second->second;
        }
        m_order.emplace_front(std::string{pattern}, made);
        m_index.emplace(m_order.front().first, m_order.begin());
        if (m_order.size() > k_capacity) {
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
        record.set(key, Value::of(value));
    }
}

void DataView::set(std::string_view key, const json& value) {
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
    return json(json::value_t::discarded);
}

bool is_absent(const json& value) {
    return value.is_discarded();
}

json make_number(double value) {
    constexpr double safe = 9007199254740992.0;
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
    TextBuilder out(unlimited);
    out.append_value(Value::of(value), 0);
    return std::string{out.take().text()};
}

bool loose_equals(const json& left, const json& right) {
    return loosely_equal(Value::of(left), Value::of(right), nullptr);
}

json lookup_path(const json& data, const json& path, const json& fallback) {
    if (path.is_null() || is_absent(path)) {
        return to_json(Value::of(data));
    }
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
    return truthy_value(Evaluator{}.eval(rule, Value(data.record())));
}

json evaluate(const json& rule, const json& data) {
    try {
        return evaluate_or_throw(rule, data);
    } catch (const RuleNotEvaluated&) {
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
    const auto compiled = compiled_pattern(pattern);
    return compiled->ok() &&
           RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled);
}

std::optional<std::string> pattern_error(std::string_view pattern) {
    const auto compiled = compiled_pattern(pattern);
    if (compiled->ok()) {
        return std::nullopt;
    }
    return compiled->error();
}

}  // namespace logic
