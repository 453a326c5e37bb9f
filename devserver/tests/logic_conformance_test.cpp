// Runs the shared case tables, so the devserver and the page agree on rules and validation.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "conformance_tables.h"
#include "logic/numeric.h"
#include "logic/rules.h"
#include "logic/validation.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path& conformance_dir = conformance::k_dir;
using conformance::json_files;
using conformance::read_json;

// Values JSON cannot hold are written as { "$special": "NaN" | "Infinity" | "-Infinity" |
// "undefined" }.
json decode_special(const json& value) {
    // Only an object with this single key and a text value is a marker. {"$special": "NaN", "x":
    // 1} has two members and is decoded as a plain object.
    if (value.is_object() && value.size() == 1 && value.contains("$special") &&
        value["$special"].is_string()) {
        const auto& name = value["$special"].get_ref<const std::string&>();
        if (name == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (name == "Infinity") {
            return std::numeric_limits<double>::infinity();
        }
        if (name == "-Infinity") {
            return -std::numeric_limits<double>::infinity();
        }
        if (name == "undefined") {
            return logic::absent();
        }
        // The failure is recorded but the function goes on, and the marker comes back as an
        // ordinary object.
        ADD_FAILURE() << "unknown $special " << name;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& item : value) {
            out.push_back(decode_special(item));
        }
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, item] : value.items()) {
            out[key] = decode_special(item);
        }
        return out;
    }
    return value;
}

std::string show(const json& value) {
    // Handles the values that dump would not show faithfully. A non-finite number is dumped as
    // null, which would make a failure message misleading. Inside a list or object such a number
    // still prints as null.
    if (value.is_discarded()) {
        return "undefined";
    }
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return logic::to_text(value);
    }
    return value.dump();
}

// Numbers compare by value (NaN equals NaN here); everything else structurally.
bool same_result(const json& actual, const json& expected) {
    // An absent value is a discarded json, and it matches only another absent one. In particular
    // it does not match null.
    if (actual.is_discarded() || expected.is_discarded()) {
        return actual.is_discarded() && expected.is_discarded();
    }
    // Must come before the type check, because json gives 1 and 1.0 different types. Both are
    // compared as double, so integers beyond 2^53 that differ slightly may count as equal.
    if (actual.is_number() && expected.is_number()) {
        const double a = actual.get<double>();
        const double e = expected.get<double>();
        return (std::isnan(a) && std::isnan(e)) || a == e;
    }
    if (actual.type() != expected.type()) {
        return false;
    }
    if (actual.is_array()) {
        // The size check has to come first: this form of std::equal reads as many items from
        // expected as actual has.
        return actual.size() == expected.size() &&
               std::equal(actual.begin(), actual.end(), expected.begin(), same_result);
    }
    if (actual.is_object()) {
        if (actual.size() != expected.size()) {
            return false;
        }
        // With equal sizes, finding every expected key also proves that actual has no extra ones.
        return std::all_of(expected.items().begin(), expected.items().end(), [&](const auto& item) {
            const auto found = actual.find(item.key());
            return found != actual.end() && same_result(*found, item.value());
        });
    }
    return actual == expected;
}

// Test names allow only letters, digits and underscores.
std::string test_name(const fs::path& file, std::size_t index) {
    // The index keeps names apart within a file, so row 3 of a-b.json becomes a_b_3.
    std::string name = file.stem().string() + "_" + std::to_string(index);
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    // The cast in the predicate is needed because isalnum is undefined for a negative char, which
    // bytes outside ASCII can be.
    return name;
}

// One table row, stored in the file as [rule, data, expected]. Data and expected are decoded for
// $special markers, while the rule is used as written.
struct RuleRow {
    std::string name;
    json rule;
    json data;
    json expected;
};

std::ostream& operator<<(std::ostream& out, const RuleRow& row) {
    return out << row.name;
}

// Called while gtest registers the tests, before any of them runs. The index restarts for each
// file, and the file stem tells their rows apart.
std::vector<RuleRow> rule_rows() {
    std::vector<RuleRow> rows;
    for (const auto& file : json_files(conformance_dir / "rules")) {
        const json table = read_json(file);
        std::size_t index = 0;
        for (const auto& row : table.at("rows")) {
            rows.push_back({test_name(file, index++), row.at(0), decode_special(row.at(1)),
                            decode_special(row.at(2))});
        }
    }
    return rows;
}

class RuleTable : public ::testing::TestWithParam<RuleRow> {};

TEST_P(RuleTable, EvaluatesAsTheTableSays) {
    const auto& row = GetParam();
    const json actual = logic::evaluate(row.rule, row.data);
    EXPECT_TRUE(same_result(actual, row.expected))
        << "rule " << row.rule.dump() << " on " << show(row.data) << "\n  expected "
        << show(row.expected) << "\n  actual   " << show(actual);
}

INSTANTIATE_TEST_SUITE_P(Conformance, RuleTable, ::testing::ValuesIn(rule_rows()),
                         [](const auto& test_info) { return test_info.param.name; });
// Without this, gtest would report a failure when the rules folder has no rows and the suite ends
// up with no tests.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RuleTable);

json optional_number(const std::optional<double>& value) {
    return value ? logic::make_number(*value) : logic::absent();
}

// Each function of numeric.json: its rows are [input, expected] or [input, argument, expected].
json run_numeric(const std::string& function, const json& row) {
    const json input = decode_special(row.at(0));
    if (function == "parseNumeric") {
        // The middle element is a type only when the row has three. In a row of two, element 1 is
        // the expected result and must not be read as the type.
        const std::string type =
            row.size() > 2 && row.at(1).is_string() ? row.at(1).get<std::string>() : "";
        return optional_number(logic::parse_numeric(input, type));
    }
    if (function == "isEmptyValue") {
        return logic::is_empty_value(input);
    }
    // The money functions take text, so a number in the table is first written out by
    // logic::to_text.
    const std::string text = input.is_string() ? input.get<std::string>() : logic::to_text(input);
    if (function == "maskMoney" || function == "formatMoneyInput") {
        return logic::format_money_input(text);
    }
    if (function == "parseMoney" || function == "parseMoneyInput") {
        return logic::make_number(logic::parse_money_input(text));
    }
    if (function == "formatMoneyValue") {
        return logic::format_money_amount(logic::to_number(input));
    }
    // Here the row is [format, text, expected]. Dates and times have their own checks, and other
    // formats go to passes_format.
    if (function == "checkFormat") {
        const std::string format = row.at(0).get<std::string>();
        const std::string subject = row.at(1).get<std::string>();
        if (format == "date") {
            return logic::is_valid_date(subject);
        }
        if (format == "time") {
            return logic::is_valid_time(subject);
        }
        return logic::passes_format(format, subject);
    }
    // The recorded failure matters because absent alone would match a row that expects null.
    ADD_FAILURE() << "no runner for " << function;
    return logic::absent();
}

TEST(NumericTable, EveryRowMatches) {
    const auto file = conformance_dir / "numeric.json";
    if (!fs::exists(file)) {
        GTEST_SKIP() << "no numeric table yet";
    }
    const json tables = read_json(file);
    for (const auto& [function, rows] : tables.items()) {
        // A member that is not a list holds no rows and is passed over.
        if (!rows.is_array()) {
            continue;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            SCOPED_TRACE(function + " row " + std::to_string(i) + ": " + row.dump());
            // The expected value is the last element whether or not the row has an argument in the
            // middle.
            const json expected = decode_special(row.back());
            const json actual = run_numeric(function, row);
            // "no value" may be written as null or undefined.
            const bool both_none =
                (expected.is_null() || expected.is_discarded()) && actual.is_discarded();
            // The allowance goes one way: an absent result satisfies an expected null, but a null
            // result does not satisfy an expected undefined.
            EXPECT_TRUE(both_none || same_result(actual, expected)) << "actual " << show(actual);
        }
    }
}

TEST(ServerErrorsTable, EveryPayloadMapsAsTheTableSays) {
    const auto file = conformance_dir / "errors.json";
    if (!fs::exists(file)) {
        GTEST_SKIP() << "no error table yet";
    }
    const json rows = read_json(file).at("errorsFromServer");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("errorsFromServer row " + std::to_string(i) + ": " + rows[i].at(0).dump());
        // Compared with plain equality on undecoded JSON, so $special markers have no meaning in
        // this table.
        EXPECT_EQ(logic::errors_from_server(rows[i].at(0)), rows[i].at(1));
    }
}

struct ValidationCase {
    std::string name;
    json body;
};

std::ostream& operator<<(std::ostream& out, const ValidationCase& c) {
    return out << c.name;
}

// Keeps each case whole, and the test picks out its parts. Only definition and expected are
// required there.
std::vector<ValidationCase> validation_cases() {
    std::vector<ValidationCase> cases;
    for (const auto& file : json_files(conformance_dir / "validation")) {
        const json table = read_json(file);
        std::size_t index = 0;
        for (const auto& item : table.at("cases")) {
            cases.push_back({test_name(file, index++), item});
        }
    }
    return cases;
}

class ValidationTable : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidationTable, ProducesTheExpectedResult) {
    const auto& body = GetParam().body;
    SCOPED_TRACE(body.value("name", ""));
    // A case without states passes null, while one without data passes an empty object.
    const json states = body.contains("states") ? body["states"] : json();
    const json actual =
        logic::validate_form(body.at("definition"), body.value("data", json::object()), states);
    const json expected = body.at("expected");
    // same_result lets a total of 3.0 match a 3 written in the table.
    EXPECT_TRUE(same_result(actual, expected))
        << "expected " << expected.dump(1) << "\nactual " << actual.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Conformance, ValidationTable, ::testing::ValuesIn(validation_cases()),
                         [](const auto& test_info) { return test_info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ValidationTable);

}  // namespace
