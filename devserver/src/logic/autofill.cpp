/*
 * Computes the values a form's fill rules write, and finds chains of rules that loop. Run goes
 * over the rules in passes until none is newly due: due compares a rule's inputs with m_changed,
 * fire gets the value from a constant, an expression or the data-source hook, and write stores it
 * in m_patch and adds the field to m_changed, which can make further rules due. Later reads see
 * the patch laid over the given data, so the caller's data stays untouched. find_autofill_cycle
 * takes its edges from the same autofill_inputs that due relies on.
 */
#include "logic/autofill.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "logic/numeric.h"
#include "logic/rules.h"

namespace logic {
namespace {

// Gives a shared null when the value is not an object or lacks the key, so lookups can be chained
// without checks. The result may refer into the object passed in and must not outlive it. A loop
// over the null runs zero times, which is how a rule without targets is handled.
const json& member(const json& object, const char* key) {
    static const json k_null;
    if (!object.is_object()) {
        return k_null;
    }
    const auto found = object.find(key);
    return found == object.end() ? k_null : *found;
}

// The length kept is last minus first plus one: "  ab " has first 2 and last 3, so two characters
// remain.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string{text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1)};
}

// A value that is not a string reads as empty, so callers test one condition for missing, mistyped
// and blank ids.
std::string trimmed_text(const json& value) {
    return value.is_string() ? trimmed(value.get_ref<const std::string&>()) : std::string{};
}

void add_unique(std::vector<std::string>& list, std::string id) {
    if (!id.empty() && std::find(list.begin(), list.end(), id) == list.end()) {
        list.push_back(std::move(id));
    }
}

// The field a data path starts at: "itens.0.col_valor" reads "itens".
std::string field_of_path(const json& path) {
    std::string text;
    if (path.is_string()) {
        text = path.get<std::string>();
    } else if (path.is_number_integer()) {
        // A whole-number path names a field by its digits: 3 reads the field "3".
        text = std::to_string(path.get<std::int64_t>());
    } else {
        return {};
    }
    // Without a dot, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('.'));
}

// Operators whose later arguments run against each element of a list, not the form data.
bool scopes_items(const std::string& op) {
    return op == "map" || op == "filter" || op == "reduce" || op == "all" || op == "some" ||
           op == "none";
}

// Walks a rule with an explicit stack, so any nesting is safe.
void collect_reads(const json& rule, std::vector<std::string>& reads) {
    std::vector<const json*> pending{&rule};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            for (const json& item : *node) {
                pending.push_back(&item);
            }
            continue;
        }
        // Only an object with exactly one member is treated as an operation; literals and other
        // objects add no reads.
        if (!node->is_object() || node->size() != 1) {
            continue;
        }
        // The entry is read through a named iterator: a binding to `*items().begin()` would
        // refer into a proxy destroyed at the end of that statement.
        const auto only = node->begin();
        const std::string& op = only.key();
        const json& argument = only.value();
        if (op == "var") {
            // The path is either the argument itself or the first element of a list. An empty list
            // is pushed below as it is and adds nothing.
            const json& path = argument.is_array() && !argument.empty() ? argument[0] : argument;
            if (path.is_string() || path.is_number_integer()) {
                add_unique(reads, field_of_path(path));
            } else {
                // A computed path such as {"var": {"var": "a"}} cannot be resolved without data,
                // so the reads inside it are collected instead: here "a".
                pending.push_back(&path);
            }
        } else if (op == "missing" || op == "missing_some") {
            // missing_some has its names in the second argument, while missing takes them
            // directly.
            const json& names = op == "missing_some" && argument.is_array() && argument.size() > 1
                                    ? argument[1]
                                    : argument;
            if (names.is_array()) {
                for (const json& name : names) {
                    if (name.is_string()) {
                        add_unique(reads, field_of_path(name));
                    } else {
                        pending.push_back(&name);
                    }
                }
            } else if (names.is_string()) {
                add_unique(reads, field_of_path(names));
            }
        } else if (scopes_items(op) && argument.is_array()) {
            // The expression at index 1 sees list elements, so its names are not form fields and
            // it is not walked. For reduce, the starting value at index 2 is walked like the list
            // itself.
            if (!argument.empty()) {
                pending.push_back(&argument[0]);
            }
            if (op == "reduce" && argument.size() > 2) {
                pending.push_back(&argument[2]);
            }
        } else {
            pending.push_back(&argument);
        }
    }
}

enum class Trigger { initial, on_change, rule, integration };

// A missing or unknown trigger falls to on_change.
Trigger trigger_of(const json& rule) {
    const json& trigger = member(rule, "trigger");
    if (trigger == "initial") {
        return Trigger::initial;
    }
    if (trigger == "rule") {
        return Trigger::rule;
    }
    if (trigger == "integration") {
        return Trigger::integration;
    }
    return Trigger::on_change;
}

// A missing or unknown kind falls to "constant", so such a rule writes source.value, or null when
// there is none.
std::string kind_of(const json& rule) {
    const json& kind = member(member(rule, "source"), "kind");
    if (kind == "expr" || kind == "datasource") {
        return kind.get<std::string>();
    }
    return "constant";
}

// A value as it can be written into a field and sent: lists may hold absent elements after
// `map` over missing keys, which become null, and a value nested deeper than a rule may be is
// refused, so that comparing and printing it stays shallow.
json sendable(json value, int depth = 0) {
    if (is_absent(value)) {
        return nullptr;
    }
    if (value.is_array() || value.is_object()) {
        // The outermost container has depth 0 and scalars are not counted: with a limit of 2,
        // [[1]] would pass and [[[1]]] would throw.
        if (depth >= max_rule_depth) {
            throw RuleTooDeep();
        }
        for (json& item : value) {
            item = sendable(std::move(item), depth + 1);
        }
    }
    return value;
}

struct FieldInfo {
    std::map<std::string, std::string, std::less<>> types;

    explicit FieldInfo(const json& definition) {
        for (const json& field : member(definition, "fields")) {
            const json& id = member(field, "id");
            if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
                const json& type = member(field, "type");
                // emplace keeps the first type when two fields share an id.
                types.emplace(id.get<std::string>(),
                              type.is_string() ? type.get<std::string>() : std::string{"text"});
            }
        }
    }

    bool holds_value(const std::string& id) const {
        const auto found = types.find(id);
        return found != types.end() && found->second != "info";
    }
};

const json& state_of(const json& states, const std::string& field_id) {
    return member(states, field_id.c_str());
}

// Keeps references to the rules and the context, so both must outlive it. The patch, the skips and
// the change set only grow, so an instance serves a single call of result.
class Run {
  public:
    Run(const json& rules, const AutofillContext& context)
        : m_rules(rules), m_context(context), m_fields(context.definition) {
        if (!context.changed_field_id.empty()) {
            m_changed.insert(std::string{context.changed_field_id});
        }
        // What each rule reads is asked on every pass; walk its expression once.
        if (m_rules.is_array()) {
            for (const json& rule : m_rules) {
                // A rule that is not an object gets an entry too, which keeps m_inputs aligned
                // with m_rules by index. When the rules are not an array there are no entries, and
                // result returns an empty patch.
                m_inputs.push_back(autofill_inputs(rule));
            }
        }
    }

    // A rule counts as fired even when its targets are all skipped. A pass that fires nothing ends
    // the loop, so n rules need at most n + 1 passes. For example, rule 0 writes c from b, rule 1
    // writes b from a, and a changed: pass one fires rule 1, pass two fires rule 0 and pass three
    // fires nothing.
    json result() {
        std::vector<bool> fired(m_inputs.size(), false);
        // Each pass fires the rules that became due; a write can make later rules due.
        for (bool progress = true; progress;) {
            progress = false;
            for (std::size_t index = 0; index < fired.size(); ++index) {
                if (!fired[index] && due(m_rules[index], m_inputs[index])) {
                    fired[index] = true;
                    progress = true;
                    fire(m_rules[index]);
                }
            }
        }
        return json{{"patch", m_patch}, {"skipped", m_skipped}};
    }

  private:
    bool opening() const { return m_context.changed_field_id.empty(); }

    bool reads_changed(const std::vector<std::string>& inputs) const {
        return std::any_of(inputs.begin(), inputs.end(),
                           [this](const std::string& id) { return m_changed.contains(id); });
    }

    bool due(const json& rule, const std::vector<std::string>& inputs) const {
        if (!rule.is_object()) {
            return false;
        }
        switch (trigger_of(rule)) {
            case Trigger::initial:
                return opening();
            case Trigger::rule:
                return opening() || reads_changed(inputs);
            case Trigger::on_change: {
                const std::string source = trimmed_text(member(rule, "sourceFieldId"));
                // A named trigger field is the only one watched; without it, a change to any input
                // counts. Such a rule can fire on opening too, once another rule has written the
                // field it watches.
                return source.empty() ? reads_changed(inputs) : m_changed.contains(source);
            }
            case Trigger::integration:
                return false;
        }
        return false;
    }

    // The value a field holds now: written by an earlier rule of this run, else as given.
    const json* current_value(const std::string& field_id) const {
        // The pointer refers into m_patch or the given data, so it is good only until the next
        // write. nullptr means the key is absent, which differs from a stored null.
        if (const auto written = m_patch.find(field_id); written != m_patch.end()) {
            return &*written;
        }
        const json& data = m_context.data;
        if (!data.is_object()) {
            return nullptr;
        }
        const auto given = data.find(field_id);
        return given == data.end() ? nullptr : &*given;
    }

    // The data rules may read, without copying it: the values written so far over the data as
    // given, less the fields the step hides from rules.
    DataView visible_data() const {
        DataView data;
        data.set_members(m_context.data);
        for (const auto& [id, value] : m_patch.items()) {
            data.set(id, value);
        }
        // Hiding comes last so that a value written during this run is hidden as well. Only an
        // explicit false hides a field; without a state it stays readable.
        if (m_context.step_states.is_object()) {
            for (const auto& [id, state] : m_context.step_states.items()) {
                if (member(state, "availableToRules") == json(false)) {
                    data.erase(id);
                }
            }
        }
        return data;
    }

    void skip(const std::string& field_id, std::string_view reason) {
        m_skipped.push_back(json{{"fieldId", field_id}, {"reason", reason}});
    }

    void skip_targets(const json& rule, std::string_view reason) {
        for (const std::string& target : autofill_targets(rule)) {
            skip(target, reason);
        }
    }

    // A field's value as a data source is given it: as text, trimmed; empty for a field the
    // step hides from rules and for a value that is absent, null, a list or an object.
    std::string text_for_source(const std::string& field_id) const {
        if (field_id.empty() ||
            member(state_of(m_context.step_states, field_id), "availableToRules") == json(false)) {
            return {};
        }
        const json* value = current_value(field_id);
        if (value == nullptr || value->is_null() || value->is_array() || value->is_object()) {
            return {};
        }
        return trimmed(to_text(*value));
    }

    // The value is obtained once and then offered to each target, so writing the first target does
    // not alter what the second receives. An expression that cannot be evaluated records a skip
    // for each target, and the run goes on with the other rules.
    void fire(const json& rule) {
        const json& source = member(rule, "source");
        const std::string kind = kind_of(rule);
        json value;
        if (kind == "datasource") {
            fire_data_source(rule, source);
            return;
        }
        if (kind == "expr") {
            try {
                value = sendable(evaluate_or_throw(member(source, "expr"), visible_data()));
            } catch (const RuleNotEvaluated&) {
                skip_targets(rule, "expression_error");
                return;
            }
        } else {
            value = member(source, "value");
        }
        for (const json& target : member(rule, "targets")) {
            write(target, value);
        }
    }

    // Looks up the item named by the trigger field's value, the parameters taken from the
    // fields the rule names.
    void fire_data_source(const json& rule, const json& source) {
        const std::string source_id = trimmed_text(member(source, "dataSourceId"));
        // The hook is tested first because calling an empty std::function throws.
        if (!m_context.data_sources || source_id.empty()) {
            skip_targets(rule, "datasource_unavailable");
            return;
        }
        const std::string item_id = text_for_source(trimmed_text(member(rule, "sourceFieldId")));
        if (item_id.empty()) {
            skip_targets(rule, "datasource_no_item");
            return;
        }
        std::map<std::string, std::string, std::less<>> params;
        if (const json& named = member(source, "params"); named.is_object()) {
            for (const auto& [name, field_id] : named.items()) {
                std::string key = trimmed(name);
                std::string text = text_for_source(trimmed_text(field_id));
                if (!key.empty() && !text.empty()) {
                    // When two names trim to the same key, the one met first is kept.
                    params.emplace(std::move(key), std::move(text));
                }
            }
        }
        // The query refers to locals of this method, so the hook must not keep it after returning.
        DataSourceAnswer answer =
            m_context.data_sources(DataSourceQuery{source_id, params, item_id});
        switch (answer.outcome) {
            case DataSourceAnswer::Outcome::found:
                break;
            case DataSourceAnswer::Outcome::item_not_found:
                skip_targets(rule, "datasource_item_not_found");
                return;
            case DataSourceAnswer::Outcome::source_unavailable:
                skip_targets(rule, "datasource_unavailable");
                return;
        }
        // The id and label are assigned after the extra attributes and replace members of the same
        // name: data {"id": 9, "city": "X"} found under id "7" gives "7" as the id and keeps the
        // city.
        json item = answer.data.is_object() ? std::move(answer.data) : json::object();
        item["id"] = std::move(answer.id);
        item["label"] = std::move(answer.label);
        for (const json& target : member(rule, "targets")) {
            write(target, item, "id");
        }
    }

    // `default_from` is the path taken when the target names none.
    void write(const json& target, const json& value, std::string_view default_from = {}) {
        const std::string field_id = trimmed_text(member(target, "fieldId"));
        if (field_id.empty()) {
            return;
        }
        // The checks go from the field's existence to the step's permission to the overwrite mode,
        // and the first to fail gives the single reason recorded for this target.
        if (!m_fields.holds_value(field_id)) {
            skip(field_id, "unknown_field");
            return;
        }
        const json& state = state_of(m_context.step_states, field_id);
        // A missing flag allows the write; only an explicit false blocks it.
        if (member(state, "visible") == json(false) || member(state, "editable") == json(false)) {
            skip(field_id, "not_editable_in_step");
            return;
        }
        std::string from = trimmed_text(member(target, "from"));
        if (from.empty()) {
            from = default_from;
        }
        json next = from.empty() ? value : sendable(lookup_path(value, from, json()));
        const json* current = current_value(field_id);
        const json overwrite = member(target, "overwrite");
        // "never" protects a field whose key exists, even when its value is empty, so it fills
        // only absent fields.
        if (overwrite == "never" && current != nullptr) {
            skip(field_id, is_empty_value(*current) ? "overwrite_never" : "manual_value_kept");
            return;
        }
        // A missing or unknown mode fills absent and empty fields. Values written earlier in this
        // run count as current too, so a second rule aimed at a field just filled is skipped here.
        if (overwrite != "always" && overwrite != "never" && current != nullptr &&
            !is_empty_value(*current)) {
            skip(field_id, "manual_value_kept");
            return;
        }
        // `next` is shallow, so comparing stays shallow however deep the current value is.
        if (current != nullptr && *current == next) {
            return;
        }
        // The pointer in current may refer to this very entry, so it must not be read after the
        // move.
        m_patch[field_id] = std::move(next);
        m_changed.insert(field_id);
    }

    const json& m_rules;
    std::vector<std::vector<std::string>> m_inputs;  // per rule, in order
    const AutofillContext& m_context;
    FieldInfo m_fields;
    json m_patch = json::object();
    json m_skipped = json::array();
    std::set<std::string, std::less<>> m_changed;
};

}  // namespace

// The trigger field counts as an input for each kind of rule, constants included, so due and the
// cycle check both see it.
std::vector<std::string> autofill_inputs(const json& rule) {
    std::vector<std::string> reads;
    add_unique(reads, trimmed_text(member(rule, "sourceFieldId")));
    const json& source = member(rule, "source");
    const std::string kind = kind_of(rule);
    if (kind == "expr") {
        collect_reads(member(source, "expr"), reads);
    } else if (kind == "datasource" && member(source, "params").is_object()) {
        for (const auto& [name, field] : member(source, "params").items()) {
            add_unique(reads, trimmed_text(field));
        }
    }
    return reads;
}

std::vector<std::string> autofill_targets(const json& rule) {
    std::vector<std::string> writes;
    for (const json& target : member(rule, "targets")) {
        add_unique(writes, trimmed_text(member(target, "fieldId")));
    }
    return writes;
}

std::vector<std::string> find_autofill_cycle(const json& rules) {
    // Field → fields written from it, with the fields in the order they first appear.
    std::vector<std::string> nodes;
    std::map<std::string, std::vector<std::string>, std::less<>> edges;
    if (rules.is_array()) {
        for (const json& rule : rules) {
            // A run does not fire integration rules, so they cannot close a loop in it.
            if (trigger_of(rule) == Trigger::integration) {
                continue;
            }
            const std::vector<std::string> targets = autofill_targets(rule);
            for (const std::string& input : autofill_inputs(rule)) {
                add_unique(nodes, input);
                for (const std::string& target : targets) {
                    add_unique(edges[input], target);
                }
            }
        }
    }
    // Depth-first search with an explicit stack; a grey node met again closes a cycle.
    enum class Mark { white, grey, black };
    // Looking up an unseen field creates its mark as white, the first enumerator.
    std::map<std::string, Mark, std::less<>> marks;
    for (const std::string& start : nodes) {
        if (marks[start] != Mark::white) {
            continue;
        }
        std::vector<std::pair<std::string, std::size_t>> stack{{start, 0}};
        marks[start] = Mark::grey;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const std::vector<std::string>& out = edges[node];
            if (next == out.size()) {
                // The mark is set before the pop, which destroys node. A black field has been
                // explored without finding a cycle and is not entered again.
                marks[node] = Mark::black;
                stack.pop_back();
                continue;
            }
            // The target is copied and next advanced before the push, because emplace_back may
            // move the stack and leave both references dangling. The reference out stays good,
            // since inserting into a map does not move its elements.
            const std::string target = out[next++];
            const Mark mark = marks[target];
            if (mark == Mark::grey) {
                std::vector<std::string> path;
                // Grey fields are the ones on the stack, so the cycle runs from the target up to
                // the top. With a → b, b → c and c → b the stack is a, b, c when b is met again,
                // and the answer is {b, c, b}, without a.
                auto from = std::find_if(stack.begin(), stack.end(),
                                         [&](const auto& entry) { return entry.first == target; });
                for (; from != stack.end(); ++from) {
                    path.push_back(from->first);
                }
                path.push_back(target);
                return path;
            }
            if (mark == Mark::white) {
                marks[target] = Mark::grey;
                stack.emplace_back(target, 0);
            }
        }
    }
    return {};
}

json run_autofill(const json& rules, const AutofillContext& context) {
    return Run(rules, context).result();
}

}  // namespace logic
