#include "logic/rules.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "logic/text.h"

namespace logic {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

const json& absent_value() {
    static const json value(json::value_t::discarded);
    return value;
}

const json& null_value() {
    static const json value;
    return value;
}

bool is_missing(const json& value) {
    return value.is_null() || is_absent(value);
}

bool same_value(const json& left, const json& right) {
    if (&left == &right && !left.is_number()) {
        return true;
    }
    if (left.is_number() && right.is_number()) {
        return left.get<double>() == right.get<double>();
    }
    if (left.is_string() && right.is_string()) {
        return left.get_ref<const std::string&>() == right.get_ref<const std::string&>();
    }
    if (left.is_boolean() && right.is_boolean()) {
        return left.get<bool>() == right.get<bool>();
    }
    if (left.is_null() && right.is_null()) {
        return true;
    }
    return is_absent(left) && is_absent(right);
}

// Arguments that are not a list count as a one-element list.
// Pointers into a rule or to evaluated values; the few an operation usually has stay off the
// heap, which evaluation would otherwise spend most of its time in.
class PointerList {
  public:
    void push_back(const json* item) {
        if (m_heap.empty() && m_size < m_inline.size()) {
            m_inline[m_size++] = item;
            return;
        }
        if (m_heap.empty()) {
            m_heap.assign(m_inline.begin(), m_inline.begin() + static_cast<std::ptrdiff_t>(m_size));
        }
        m_heap.push_back(item);
        ++m_size;
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const json* operator[](std::size_t index) const { return data()[index]; }
    const json* back() const { return data()[m_size - 1]; }
    const json* const* begin() const { return data(); }
    const json* const* end() const { return data() + m_size; }

  private:
    const json* const* data() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }

    std::array<const json*, 8> m_inline{};
    std::vector<const json*> m_heap;
    std::size_t m_size = 0;
};

PointerList arguments_of(const json& value) {
    PointerList args;
    if (value.is_array()) {
        for (const auto& item : value) {
            args.push_back(&item);
        }
    } else {
        args.push_back(&value);
    }
    return args;
}

std::string text_at(const json& value, int depth);

std::string array_to_text(const json& list, int depth) {
    if (depth >= max_rule_depth) {
        throw RuleTooDeep();
    }
    std::string out;
    bool first = true;
    for (const auto& item : list) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += text_at(item, depth + 1);
    }
    return out;
}

// A list segment is all digits ("01" is element 1) and within the list.
bool list_index(std::string_view segment, std::size_t size, std::size_t& index) {
    if (segment.empty() || segment.size() > 15 ||
        !std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::size_t value = 0;
    for (const char c : segment) {
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    index = value;
    return index < size;
}

// References into the data, so looked-up lists and objects keep their identity.
const json& find_path(const json& data, const json& path, const json& fallback) {
    if (is_missing(path)) {
        return data;
    }
    // Most paths are texts already; others are read as the page prints them.
    std::string printed;
    if (!path.is_string()) {
        printed = to_text(path);
    }
    const std::string_view text =
        path.is_string() ? std::string_view{path.get_ref<const std::string&>()} : printed;
    if (text.empty()) {
        return data;
    }
    const json* current = &data;
    std::size_t begin = 0;
    while (true) {
        const auto dot = text.find('.', begin);
        const std::string_view segment = text.substr(
            begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        if (current->is_array()) {
            std::size_t index = 0;
            if (!list_index(segment, current->size(), index)) {
                return fallback;
            }
            current = &(*current)[index];
        } else if (current->is_object()) {
            const auto found = current->find(segment);
            if (found == current->end()) {
                return fallback;
            }
            current = &*found;
        } else {
            return fallback;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        begin = dot + 1;
    }
    return is_absent(*current) ? fallback : *current;
}

bool ordered(const json& left, const json& right, std::string_view op) {
    double comparison = 0;
    if (left.is_string() && right.is_string()) {
        comparison = text::compare_utf16(left.get_ref<const std::string&>(),
                                         right.get_ref<const std::string&>());
    } else {
        const double a = to_number(left);
        const double b = to_number(right);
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

json substr(const json& value, const json& start_value, const json* length_value) {
    const std::u16string units = text::to_utf16(to_text(value));
    const auto size = static_cast<double>(units.size());
    const double start = is_missing(start_value) ? 0 : std::trunc(to_number(start_value));
    const double length =
        length_value == nullptr ? nan_value : std::trunc(to_number(*length_value));
    // A negative start counts from the end in both forms.
    const double from =
        std::isnan(start) ? 0 : (start < 0 ? std::max(0.0, size + start) : std::min(start, size));
    double to = size;
    if (!std::isnan(length)) {
        to = std::min(length < 0 ? size + length : from + length, size);
    }
    if (to <= from) {
        return "";
    }
    const auto first = static_cast<std::size_t>(from);
    const auto count = static_cast<std::size_t>(to - from);
    return text::from_utf16(std::u16string_view(units).substr(first, count));
}

bool pattern_matches(const std::string& subject, const std::string& pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 compiled(pattern, options);
    if (!compiled.ok()) {
        return false;
    }
    return RE2::PartialMatch(subject, compiled);
}

class Evaluator {
  public:
    const json& eval(const json& rule, const json& data) {
        if (m_depth >= max_rule_depth) {
            throw RuleTooDeep();
        }
        ++m_depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};

        if (rule.is_array()) {
            json list = json::array();
            for (const auto& item : rule) {
                list.push_back(eval(item, data));
            }
            return keep(std::move(list));
        }
        if (!rule.is_object() || rule.size() != 1) {
            return rule;
        }
        const auto only = rule.begin();
        return operation(only.key(), arguments_of(only.value()), data);
    }

  private:
    const json& keep(json value) {
        if (!m_arena) {
            m_arena.emplace();
        }
        m_arena->push_back(std::move(value));
        return m_arena->back();
    }

    const json& number(double value) { return keep(make_number(value)); }
    static const json& boolean(bool value) {
        static const json k_true(true);
        static const json k_false(false);
        return value ? k_true : k_false;
    }

    const json& arg(const PointerList& args, std::size_t index, const json& data) {
        return index < args.size() ? eval(*args[index], data) : absent_value();
    }

    PointerList evaluated(const PointerList& args, const json& data) {
        PointerList values;
        for (const auto* item : args) {
            values.push_back(&eval(*item, data));
        }
        return values;
    }

    json missing_paths(const json& paths, const json& data) {
        json missing = json::array();
        for (const auto& path : paths) {
            const json& found = find_path(data, path, absent_value());
            if (is_missing(found) ||
                (found.is_string() && found.get_ref<const std::string&>().empty())) {
                missing.push_back(to_text(path));
            }
        }
        return missing;
    }

    const json& operation(std::string_view op, const PointerList& args, const json& data) {
        if (op == "var") {
            return var(args, data);
        }
        if (op == "missing") {
            return keep(missing_paths(json(evaluated_list(args, data)), data));
        }
        if (op == "missing_some") {
            return missing_some(args, data);
        }
        if (op == "if" || op == "?:") {
            std::size_t i = 0;
            for (; i + 1 < args.size(); i += 2) {
                if (truthy(eval(*args[i], data))) {
                    return eval(*args[i + 1], data);
                }
            }
            return i < args.size() ? eval(*args[i], data) : null_value();
        }
        if (op == "==" || op == "!=") {
            const bool equal = loose_equals(arg(args, 0, data), arg(args, 1, data));
            return boolean(op == "==" ? equal : !equal);
        }
        if (op == "===" || op == "!==") {
            const bool same = same_value(arg(args, 0, data), arg(args, 1, data));
            return boolean(op == "===" ? same : !same);
        }
        if (op == "!") {
            return boolean(!truthy(arg(args, 0, data)));
        }
        if (op == "!!") {
            return boolean(truthy(arg(args, 0, data)));
        }
        if (op == "and" || op == "or") {
            if (args.empty()) {
                return null_value();
            }
            const bool stop_on = op == "or";
            for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                const json& current = eval(*args[i], data);
                if (truthy(current) == stop_on) {
                    return current;
                }
            }
            return eval(*args.back(), data);
        }
        if (op == "<" || op == "<=" || op == ">" || op == ">=") {
            const auto values = evaluated(args, data);
            if (values.size() < 2) {
                return boolean(false);
            }
            for (std::size_t i = 0; i + 1 < values.size(); ++i) {
                if (!ordered(*values[i], *values[i + 1], op)) {
                    return boolean(false);
                }
            }
            return boolean(true);
        }
        if (op == "+" || op == "*") {
            double total = op == "+" ? 0 : 1;
            for (const auto* value : evaluated(args, data)) {
                total = op == "+" ? total + to_number(*value) : total * to_number(*value);
            }
            return number(total);
        }
        if (op == "-") {
            const auto values = evaluated(args, data);
            if (values.empty()) {
                return number(0);
            }
            if (values.size() == 1) {
                return number(-to_number(*values[0]));
            }
            return number(to_number(*values[0]) - to_number(*values[1]));
        }
        if (op == "/" || op == "%") {
            const double a = to_number(arg(args, 0, data));
            const double b = to_number(arg(args, 1, data));
            if (b == 0) {
                return number(0);
            }
            return number(op == "/" ? a / b : std::fmod(a, b));
        }
        if (op == "min" || op == "max") {
            const bool is_min = op == "min";
            double result = is_min ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity();
            for (const auto* value : evaluated(args, data)) {
                const double n = to_number(*value);
                if (std::isnan(n) || std::isnan(result)) {
                    result = nan_value;
                } else {
                    result = is_min ? std::min(result, n) : std::max(result, n);
                }
            }
            return number(result);
        }
        if (op == "cat") {
            std::string out;
            for (const auto* value : evaluated(args, data)) {
                out += to_text(*value);
            }
            return keep(std::move(out));
        }
        if (op == "substr") {
            const json& value = arg(args, 0, data);
            const json& start = arg(args, 1, data);
            if (args.size() < 3) {
                return keep(substr(value, start, nullptr));
            }
            const json& length = eval(*args[2], data);
            return keep(substr(value, start, &length));
        }
        if (op == "in") {
            const json& needle = arg(args, 0, data);
            const json& haystack = arg(args, 1, data);
            if (haystack.is_string()) {
                return boolean(haystack.get_ref<const std::string&>().find(to_text(needle)) !=
                               std::string::npos);
            }
            if (haystack.is_array()) {
                return boolean(std::any_of(haystack.begin(), haystack.end(), [&](const json& item) {
                    return loose_equals(item, needle);
                }));
            }
            return boolean(false);
        }
        if (op == "matches") {
            const json& subject = arg(args, 0, data);
            const json& pattern = arg(args, 1, data);
            return boolean(pattern_matches(to_text(subject), to_text(pattern)));
        }
        if (op == "map" || op == "filter" || op == "all" || op == "some" || op == "none") {
            return iterate(op, args, data);
        }
        if (op == "reduce") {
            const json& list = arg(args, 0, data);
            const json& initial = arg(args, 2, data);
            if (!list.is_array()) {
                return initial;
            }
            // An absent accumulator stays absent, so `var` fallbacks on it apply.
            json accumulator = initial;
            for (const auto& item : list) {
                const json& scope = keep(json{{"current", item}, {"accumulator", accumulator}});
                accumulator = args.size() > 1 ? eval(*args[1], scope) : absent_value();
            }
            return keep(std::move(accumulator));
        }
        if (op == "merge") {
            json out = json::array();
            for (const auto* value : evaluated(args, data)) {
                if (value->is_array()) {
                    for (const auto& item : *value) {
                        out.push_back(item);
                    }
                } else {
                    out.push_back(*value);
                }
            }
            return keep(std::move(out));
        }
        return boolean(false);
    }

    json evaluated_list(const PointerList& args, const json& data) {
        json list = json::array();
        for (const auto* value : evaluated(args, data)) {
            list.push_back(is_absent(*value) ? json() : *value);
        }
        return list;
    }

    const json& var(const PointerList& args, const json& data) {
        const json& path = arg(args, 0, data);
        if (args.size() > 1) {
            const json& fallback = eval(*args[1], data);
            return find_path(data, path, fallback);
        }
        return find_path(data, path, absent_value());
    }

    const json& missing_some(const PointerList& args, const json& data) {
        const json& minimum_value = arg(args, 0, data);
        const json& paths_value = arg(args, 1, data);
        const double minimum = minimum_value.is_null() ? 0 : to_number(minimum_value);
        json paths = paths_value.is_array() ? paths_value : json::array({paths_value});
        json missing = missing_paths(paths, data);
        const auto present = static_cast<double>(paths.size() - missing.size());
        if (present >= minimum) {
            return keep(json::array());
        }
        return keep(std::move(missing));
    }

    const json& iterate(std::string_view op, const PointerList& args, const json& data) {
        const json& list = arg(args, 0, data);
        const json* rule = args.size() > 1 ? args[1] : nullptr;
        const auto test = [&](const json& item) {
            return rule != nullptr && truthy(eval(*rule, item));
        };
        if (op == "map" || op == "filter") {
            json out = json::array();
            if (list.is_array()) {
                for (const auto& item : list) {
                    if (op == "filter") {
                        if (test(item)) {
                            out.push_back(item);
                        }
                    } else {
                        const json& mapped = rule != nullptr ? eval(*rule, item) : absent_value();
                        out.push_back(mapped);
                    }
                }
            }
            return keep(std::move(out));
        }
        if (!list.is_array()) {
            return boolean(op == "none");
        }
        if (op == "all") {
            return boolean(!list.empty() && std::all_of(list.begin(), list.end(), test));
        }
        if (op == "some") {
            return boolean(std::any_of(list.begin(), list.end(), test));
        }
        return boolean(std::none_of(list.begin(), list.end(), test));
    }

    // Values made while evaluating, which results refer to; many rules make none.
    std::optional<std::deque<json>> m_arena;
    int m_depth = 0;
};

}  // namespace

json absent() {
    return absent_value();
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
    switch (value.type()) {
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: {
            const double n = value.get<double>();
            return n != 0 && !std::isnan(n);
        }
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

double to_number(const json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_string()) {
        return text::string_to_number(value.get_ref<const std::string&>());
    }
    return nan_value;
}

std::string to_text(const json& value) {
    return text_at(value, 0);
}

namespace {

std::string text_at(const json& value, int depth) {
    switch (value.type()) {
        case json::value_t::string:
            return value.get<std::string>();
        case json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case json::value_t::number_float:
            return text::number_to_string(value.get<double>());
        case json::value_t::array:
            return array_to_text(value, depth);
        case json::value_t::object:
            return "[object Object]";
        default:
            return "";
    }
}

}  // namespace

// Iterative, so that deeply nested one-element lists compare without deep recursion.
bool loose_equals(const json& left_value, const json& right_value) {
    const json* left = &left_value;
    const json* right = &right_value;
    std::deque<json> converted;
    while (true) {
        if (same_value(*left, *right)) {
            return true;
        }
        if (is_missing(*left) || is_missing(*right)) {
            return is_missing(*left) && is_missing(*right);
        }
        if (left->is_array()) {
            if (left->empty()) {
                return (right->is_string() && right->get_ref<const std::string&>().empty()) ||
                       (right->is_number() && right->get<double>() == 0) ||
                       (right->is_boolean() && !right->get<bool>());
            }
            if (left->size() != 1) {
                return false;
            }
            left = &left->front();
            continue;
        }
        if (right->is_array()) {
            std::swap(left, right);
            continue;
        }
        if (left->is_boolean()) {
            left = &converted.emplace_back(left->get<bool>() ? 1 : 0);
            continue;
        }
        if (right->is_boolean()) {
            right = &converted.emplace_back(right->get<bool>() ? 1 : 0);
            continue;
        }
        if ((left->is_number() && right->is_string()) ||
            (left->is_string() && right->is_number())) {
            const double a = to_number(*left);
            const double b = to_number(*right);
            return !std::isnan(a) && !std::isnan(b) && a == b;
        }
        return false;
    }
}

json lookup_path(const json& data, const json& path, const json& fallback) {
    return find_path(data, path, fallback);
}

json evaluate_or_throw(const json& rule, const json& data) {
    Evaluator evaluator;
    return evaluator.eval(rule, data);
}

json evaluate(const json& rule, const json& data) {
    try {
        return evaluate_or_throw(rule, data);
    } catch (const RuleTooDeep&) {
        return nullptr;
    }
}

bool evaluate_condition(const json& rule, const json& data) {
    return truthy(evaluate(rule, data));
}

}  // namespace logic
