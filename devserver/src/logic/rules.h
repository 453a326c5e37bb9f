#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The condition language of forms and flows: one-key JSON objects whose key is the operator.
namespace logic {

using nlohmann::json;

// Limits of one evaluation, the same as the page's. A rule nests at most this many operations
// and lists, and a list turned into text at most this many lists.
inline constexpr int max_rule_depth = 100;
// Work: every rule value evaluated, and every list element that an operation walks over.
inline constexpr std::size_t max_rule_steps = 1'000'000;
// Size: the characters (UTF-16 units) of the texts made and the elements of the lists made.
inline constexpr std::size_t max_rule_size = 10'000'000;

// An evaluation given up at one of the limits above.
class RuleNotEvaluated : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RuleTooDeep : public RuleNotEvaluated {
  public:
    RuleTooDeep() : RuleNotEvaluated("rule nested too deeply") {}
};

class RuleOverBudget : public RuleNotEvaluated {
  public:
    RuleOverBudget() : RuleNotEvaluated("rule over its budget of work or size") {}
};

// An absent value (JavaScript's undefined) is a discarded json; NaN is a float NaN.
json absent();
bool is_absent(const json& value);

namespace detail {
struct Record;
}

// Data for a rule made of entries that refer to values held elsewhere, so that a caller can
// lay values over a form's data (totals, a table row) without copying any of it. The keys and
// values given must outlive the view; a later entry with the same key replaces the earlier one.
class DataView {
  public:
    DataView();

    // Every member of `object`; nothing when it is not an object.
    void set_members(const json& object);
    void set(std::string_view key, const json& value);
    // Another view as one entry, as it is now.
    void set(std::string_view key, const DataView& view);
    void erase(std::string_view key);

    std::shared_ptr<const detail::Record> record() const { return m_record; }

  private:
    detail::Record& writable();

    std::shared_ptr<detail::Record> m_record;
};

// Never fails: a rule past a limit evaluates to null (a false condition). As on the page, a
// list result can hold absent elements (`map` over missing keys); a caller that sends a
// result on must turn them into null first.
json evaluate(const json& rule, const json& data);
bool evaluate_condition(const json& rule, const json& data);
// The same, but a rule past a limit throws RuleNotEvaluated, for callers that report it.
json evaluate_or_throw(const json& rule, const json& data);
json evaluate_or_throw(const json& rule, const DataView& data);
bool condition_or_throw(const json& rule, const DataView& data);

bool truthy(const json& value);
double to_number(const json& value);
// Text as the page would print it; null and absent give "". Throws RuleTooDeep for lists
// nested too deeply.
std::string to_text(const json& value);
bool loose_equals(const json& left, const json& right);
json lookup_path(const json& data, const json& path, const json& fallback);

// A number as a json: integral values become integers so they print without ".0".
json make_number(double value);

// Whether a pattern (RE2 syntax) matches somewhere in the text; an invalid pattern never
// matches. Compiled patterns are kept in a bounded cache that every thread shares.
bool pattern_matches(std::string_view text, std::string_view pattern);
// Why a pattern does not compile, or nothing when it does.
std::optional<std::string> pattern_error(std::string_view pattern);

}  // namespace logic
