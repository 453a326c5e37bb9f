// Validation behaviour the shared tables leave open: how far the URL check follows a browser's
// parser, and how definitions are read before they are validated.
#include <gtest/gtest.h>

#include <string>

#include "logic/validation.h"

namespace {

using nlohmann::json;

struct UrlCase {
    std::string text;
    bool valid;
};

std::ostream& operator<<(std::ostream& out, const UrlCase& c) {
    return out << '"' << c.text << '"';
}

class UrlCheck : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlCheck, AcceptsWhatABrowserParsesAsAnHttpAddressWithAHost) {
    EXPECT_EQ(logic::is_valid_url(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlCheck,
    ::testing::Values(UrlCase{"http://", false}, UrlCase{"https://?q=1", false},
                      UrlCase{"http://exa mple.com", false},
                      UrlCase{"http://example.com:99999/", false},
                      UrlCase{"http://example.com:8080/a", true},
                      UrlCase{"http://user:senha@example.com/", true},
                      UrlCase{"http://[::1]:8080/", true}, UrlCase{"  https://a.b  ", true},
                      UrlCase{"http:example.com", true}, UrlCase{"httpx://example.com", false}));

json table_form(const json& totals) {
    return json{
        {"fields",
         {{{"id", "itens"},
           {"type", "table"},
           {"props", {{"columns", {{{"id", "valor"}, {"type", "money"}}}}, {"totals", totals}}}},
          {{"id", "total"}, {"type", "number"}}}}};
}

TEST(FormTotals, AnUnknownOperationIsReadAsASum) {
    const json data{
        {"itens", {{{"rowId", "a"}, {"valor", 2.5}}, {{"rowId", "b"}, {"valor", "1,50"}}}}};
    const json totals = logic::compute_form_totals(
        table_form({{{"columnId", "valor"}, {"operation", "median"}, {"targetFieldId", "total"}}}),
        data);
    EXPECT_EQ(totals, json({{"total", 4}}));
}

TEST(FormTotals, ATotalWithoutTargetIsSkipped) {
    const json data{{"itens", {{{"rowId", "a"}, {"valor", 2}}}}};
    const json totals = logic::compute_form_totals(
        table_form({{{"columnId", "valor"}, {"operation", "sum"}, {"targetFieldId", "  "}}}), data);
    EXPECT_EQ(totals, json::object());
}

TEST(StepStates, AWholeStepRecordIsReadThroughItsFields) {
    const json definition{{"fields", {{{"id", "nome"}, {"type", "text"}}}}};
    const json step{{"stepId", "etapa_1"}, {"fields", {{"nome", {{"required", true}}}}}};
    const json result = logic::validate_form(definition, json::object(), step);
    ASSERT_EQ(result["errors"].size(), 1U);
    EXPECT_EQ(result["errors"][0]["code"], "required");
    EXPECT_EQ(result["valid"], json(false));
}

}  // namespace
