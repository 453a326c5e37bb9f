/*
 * Feeds random JSON to form validation, form totals, server error mapping, the autofill cycle
 * search, autofill runs and flow validation, and requires that none of them throws. DocumentFuzzer
 * draws everything from one engine with a fixed seed. Each document therefore depends on all the
 * draws before it, and adding a word, a key or a call changes every later document. The results
 * are not checked, only that each call returns.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/autofill.h"
#include "logic/flow_validation.h"
#include "logic/validation.h"

namespace {

using nlohmann::json;

// Random documents made of the keys and values the form and flow readers look for, so that the
// readers meet every shape a stored document could take, from a fixed seed so a failure repeats.
class DocumentFuzzer {
  public:
    explicit DocumentFuzzer(unsigned seed) : m_random(seed) {}

    json value(int depth) {
        // At depth 0 only the first six cases can be drawn, and they are all scalars, which ends
        // the recursion. Above that, 6 gives a list and both 7 and 8 give an object.
        switch (pick(depth <= 0 ? 6 : 9)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 0;
            case 2:
                // Whole numbers from -4 to 4, so that negative and zero limits, counts and orders
                // turn up often.
                return static_cast<int>(pick(9)) - 4;
            case 3:
                // Half of these overflow to infinity, a value JSON text cannot hold. The rest run
                // from 0 to 4 in steps of a half.
                return pick(2) == 0 ? 1e308 * 10 : 0.5 * static_cast<double>(pick(9));
            case 4:
            case 5:
                return word();
            case 6: {
                json list = json::array();
                // The length is drawn once, at the start of the loop. Drawing it in the condition
                // would change the limit on every turn.
                for (std::size_t i = 0, n = pick(5); i < n; ++i) {
                    list.push_back(value(depth - 1));
                }
                return list;
            }
            default: {
                json object = json::object();
                // Up to five members. A key drawn twice overwrites the earlier value, so the
                // object may end up smaller.
                for (std::size_t i = 0, n = pick(6); i < n; ++i) {
                    object[key()] = value(depth - 1);
                }
                return object;
            }
        }
    }

    // An object with the given keys present (values random) and a few random others.
    json record(const std::vector<std::string>& keys, int depth) {
        json object = value(0).is_object() ? value(0) : json::object();
        for (const std::string& name : keys) {
            // Each key is left out one time in six, so readers also meet records with missing
            // members.
            if (pick(6) != 0) {
                // Members that name or refer to something get a word and not an arbitrary value.
                // Since ids and references share one small vocabulary, a reference often finds its
                // target and the code behind the match is reached.
                object[name] = name == "id" || name == "type" || name == "fieldId" ||
                                       name == "columnId" || name == "targetFieldId"
                                   ? json(word())
                                   : value(depth);
            }
        }
        return object;
    }

    json list_of(const std::vector<std::string>& keys, int depth) {
        json list = json::array();
        for (std::size_t i = 0, n = pick(6); i < n; ++i) {
            // One entry in eight is an arbitrary value, so a reader cannot assume that every item
            // of a list is an object.
            list.push_back(pick(8) == 0 ? value(1) : record(keys, depth));
        }
        return list;
    }

    // A form whose fields, tables, totals and conditional checks are mostly well formed.
    json form() {
        json fields = json::array();
        for (std::size_t i = 0, n = pick(8); i < n; ++i) {
            json field = record({"id", "type", "label", "order", "groupId"}, 1);
            // props and validations are always objects here, which lets the lines below add
            // members to them. Definitions where they have other shapes come from value, not from
            // this method.
            field["props"] = record({"options", "dataSourceId", "minRows", "maxRows"}, 2);
            field["props"]["columns"] = list_of({"id", "type", "validations", "props"}, 2);
            field["props"]["totals"] = list_of({"columnId", "operation", "targetFieldId"}, 1);
            field["validations"] =
                record({"required", "min", "max", "minLength", "maxLength", "regex", "format"}, 1);
            // Depth 3 leaves room for a condition to hold a nested expression.
            field["validations"]["conditional"] =
                list_of({"condition", "message", "required", "min", "regex"}, 3);
            fields.push_back(std::move(field));
        }
        return json{{"fields", std::move(fields)}, {"groups", value(2)}};
    }

    json rules() {
        json list = json::array();
        for (std::size_t i = 0, n = pick(6); i < n; ++i) {
            json rule = record({"id", "trigger", "sourceFieldId"}, 1);
            // source and targets are set after the record, so they are always present and have the
            // right outer shape. What they contain may still be missing or of the wrong type.
            rule["source"] = record({"kind", "value", "expr", "dataSourceId", "params"}, 3);
            rule["targets"] = list_of({"fieldId", "from", "overwrite"}, 1);
            list.push_back(std::move(rule));
        }
        return list;
    }

  private:
    std::string key() {
        // Besides member names the list has operators such as var, ==, if and map, so a random
        // object can turn out to be a rule expression.
        static const std::vector<std::string> keys{
            "id",        "type",      "label",         "fields",
            "groups",    "props",     "columns",       "totals",
            "columnId",  "operation", "targetFieldId", "validations",
            "required",  "min",       "max",           "minLength",
            "maxLength", "regex",     "format",        "conditional",
            "condition", "message",   "options",       "value",
            "rowId",     "minRows",   "maxRows",       "dataSourceId",
            "rules",     "trigger",   "sourceFieldId", "source",
            "kind",      "expr",      "params",        "targets",
            "fieldId",   "from",      "overwrite",     "visible",
            "editable",  "elements",  "connections",   "sourceId",
            "targetId",  "config",    "isDefault",     "var",
            "==",        "if",        "map",           "itens",
            "a"};
        return keys[pick(keys.size())];
    }

    std::string word() {
        // Mixes valid type, policy and trigger names with awkward text: "[" is an unclosed regex,
        // "(a|a)*$" can make a backtracking matcher try very many paths, 2026-02-30 and 12:60 have
        // the right form but do not exist, and the emoji takes four bytes in UTF-8.
        static const std::vector<std::string> words{"",
                                                    "a",
                                                    "itens",
                                                    "text",
                                                    "number",
                                                    "money",
                                                    "date",
                                                    "time",
                                                    "select",
                                                    "multiselect",
                                                    "file",
                                                    "info",
                                                    "table",
                                                    "sum",
                                                    "avg",
                                                    "count",
                                                    "min",
                                                    "max",
                                                    "email",
                                                    "cpf",
                                                    "cnpj",
                                                    "url",
                                                    "[",
                                                    "(a|a)*$",
                                                    "initial",
                                                    "onChange",
                                                    "rule",
                                                    "expr",
                                                    "constant",
                                                    "datasource",
                                                    "always",
                                                    "never",
                                                    "ifEmpty",
                                                    "a.b",
                                                    "itens.0",
                                                    "startEvent",
                                                    "endEvent",
                                                    "humanTask",
                                                    "exclusiveGateway",
                                                    "2026-02-30",
                                                    "12:60",
                                                    "😀"};
        return words[pick(words.size())];
    }

    std::size_t pick(std::size_t n) {
        // Both ends are included, so the result is between 0 and n - 1. n must be at least 1,
        // because 0 - 1 wraps to the largest size_t. How the distribution maps engine output is
        // left to the standard library, so the same seed may give other documents on another
        // platform.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

    std::mt19937 m_random;
};

TEST(DocumentFuzz, FormFlowAndFillReadersNeverThrowOnStoredShapes) {
    DocumentFuzzer fuzzer(20261230);
    for (int i = 0; i < 3000; ++i) {
        // One iteration in four uses a shapeless definition and a different one in four uses
        // shapeless rules, so at least one of the two is always well structured.
        const json definition = i % 4 == 0 ? fuzzer.value(5) : fuzzer.form();
        const json data = fuzzer.value(4);
        const json states = fuzzer.value(3);
        const json rules = i % 4 == 1 ? fuzzer.value(5) : fuzzer.rules();
        // Text for reproducing a failure. states is not part of it, and infinities appear as null.
        SCOPED_TRACE(definition.dump() + " | " + data.dump() + " | " + rules.dump());
        EXPECT_NO_THROW(logic::validate_form(definition, data, states));
        EXPECT_NO_THROW(logic::compute_form_totals(definition, data));
        EXPECT_NO_THROW(logic::errors_from_server(data));
        EXPECT_NO_THROW(logic::find_autofill_cycle(rules));
        // Even iterations act as a change of field a and odd ones as the opening of the form, so
        // that both kinds of trigger are tried.
        EXPECT_NO_THROW(logic::run_autofill(
            rules, logic::AutofillContext{definition, data, states, i % 2 == 0 ? "a" : ""}));
        // The rules document is passed as the flow and the form definition as the second argument,
        // so flow validation mostly meets documents of the wrong kind.
        EXPECT_NO_THROW(logic::validate_flow(rules, definition));
    }
}

}  // namespace
