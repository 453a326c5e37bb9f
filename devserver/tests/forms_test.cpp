/*
 * Checks over HTTP how the fill rules and step states of a form version are stored, refused and
 * applied. On a version's autofill path GET reads the rules, PUT replaces them and POST runs them
 * over the data sent, answering with a patch and the list of skipped fields. Step states are kept
 * per step under step-rules, and a run takes them into account when its body names a stepId.
 * Several tests expect the seeded data at their start, such as three rules or a step without
 * states, and would fail on leftovers of another test.
 */
#include <string>

#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Seeded: Reembolso's versions carry three fill rules (Pix by default on opening, the e-mail as
// the Pix key, the approver from a data source); version 1 is published, version 2 a draft.
const std::string k_rules_of_draft = "/api/app-versions/ver-reembolso-2/form/autofill";
// Version 1 is published, so the refused cases use this path to get version_not_draft for a body
// that is otherwise valid.
const std::string k_rules_of_published = "/api/app-versions/ver-reembolso-1/form/autofill";

// Shared by the plain tests and, through FormsRefuse, by the table of refused requests.
class Forms : public ServerTest {
  protected:
    // Runs the draft's rules by POST and returns the answer's data. A body with only data stands
    // for opening the form; changedFieldId makes it a change of that field, and stepId applies the
    // states of that step.
    json fill(const json& body, const std::string& token) const {
        const httplib::Result result = post(k_rules_of_draft, body.dump(), token);
        EXPECT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }
};

TEST_F(Forms, StepStatesAreStoredPerStepAsTheDefaultsTheyChange) {
    const std::string token = sign_in("bruno.modelador");
    const std::string path = "/api/app-versions/ver-compras-2/form/step-rules/aprovar";
    // A step with nothing stored answers with an empty set and not with an error. The whole object
    // is compared, so there is no updatedAt before the first save; it is checked for after the
    // save below.
    EXPECT_EQ(data_of(get(path, token)), json({{"stepId", "aprovar"}, {"fields", json::object()}}));

    // required for titulo is the text "true", not a boolean. It must not be converted: the
    // expected state below keeps the default, false.
    const json body = json::parse(
        R"({"fields":{"titulo":{"editable":false,"required":"true"},"valor_total":{"required":true}}})");
    const httplib::Result saved = put(path, body.dump(), token);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    // Each field comes back with all four states, the ones not sent taking their defaults:
    // visible, editable and availableToRules true, required false. So valor_total, sent with
    // required alone, differs from the defaults in that one state.
    const json expected = json::parse(R"({
      "titulo":{"visible":true,"editable":false,"required":false,"availableToRules":true},
      "valor_total":{"visible":true,"editable":true,"required":true,"availableToRules":true}})");
    EXPECT_EQ(data_of(saved)["fields"], expected);
    const json loaded = data_of(get(path, token));
    EXPECT_EQ(loaded["fields"], expected);
    EXPECT_TRUE(loaded["updatedAt"].is_string());
    // Another step of the same version has states of its own.
    EXPECT_EQ(
        data_of(get("/api/app-versions/ver-compras-2/form/step-rules/revisar", token))["fields"],
        json::object());
}

TEST_F(Forms, FillRulesRoundTripKeepingWhatTheEditorSent) {
    const std::string token = sign_in("bruno.modelador");
    const json seeded = data_of(get(k_rules_of_draft, token));
    // Makes sure that three rules are there before the save. The single rule read back afterwards
    // then shows that PUT replaces the list and does not add to it.
    ASSERT_EQ(seeded["rules"].size(), 3U);

    const json rules = json::parse(R"([
      {"trigger":"onChange","sourceFieldId":"titulo","source":{"kind":"constant","value":"x"},
       "targets":[{"fieldId":"justificativa","overwrite":"ifEmpty"}],"nota":"chave desconhecida"}])");
    const httplib::Result saved = put(k_rules_of_draft, json{{"rules", rules}}.dump(), token);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    json expected = rules;
    // The rule was sent without an id and the server gives it regra_1. All else must come back as
    // sent, including nota, a key the server has no use for, so an editor's own data is not lost.
    expected[0]["id"] = "regra_1";
    EXPECT_EQ(data_of(saved)["rules"], expected);
    EXPECT_EQ(data_of(get(k_rules_of_draft, token))["rules"], expected);
}

TEST_F(Forms, FillRulesThatFormACycleAreRefusedWithItsPath) {
    const std::string token = sign_in("bruno.modelador");
    const json before = data_of(get(k_rules_of_draft, token));
    // r1 copies the e-mail to the Pix key when the e-mail changes, and r2 copies it back when the
    // key changes, so each rule would set off the other without end.
    const json rules = json::parse(R"([
      {"id":"r1","trigger":"onChange","sourceFieldId":"email_contato",
       "source":{"kind":"expr","expr":{"var":"email_contato"}},"targets":[{"fieldId":"chave_pix"}]},
      {"id":"r2","trigger":"onChange","sourceFieldId":"chave_pix",
       "source":{"kind":"expr","expr":{"var":"chave_pix"}},"targets":[{"fieldId":"email_contato"}]}])");
    const httplib::Result refused = put(k_rules_of_draft, json{{"rules", rules}}.dump(), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    const json error = body_of(refused)["error"];
    EXPECT_EQ(error["code"], "autofill_cycle");
    // The path closes on the field it starts from. The order is compared too, so reporting the
    // same cycle from chave_pix would fail.
    EXPECT_EQ(error["path"], json({"email_contato", "chave_pix", "email_contato"}));
    EXPECT_FALSE(error["message"].get<std::string>().empty());
    EXPECT_EQ(data_of(get(k_rules_of_draft, token)), before);
}

// One request that must fail, with the status and error code expected. The method is GET, POST or
// PUT, and the test sends any other text as a PUT.
struct RefusedCase {
    std::string login;
    std::string method;
    std::string path;
    // Null for a GET, which is sent without a body.
    json body;
    int status;
    std::string code;
};

// Lets GoogleTest name a failing case by its request, since these cases carry no description of
// their own.
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.login << " " << c.method << " " << c.path << " " << c.body.dump();
}

// Forms already brings in GoogleTest's Test class through ServerTest, so only the parameter
// interface is added. TestWithParam would bring in a second Test base.
class FormsRefuse : public Forms, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FormsRefuse, WithTheErrorModel) {
    const RefusedCase& c = GetParam();
    const std::string token = sign_in(c.login);
    const httplib::Result result = c.method == "GET"    ? get(c.path, token)
                                   : c.method == "POST" ? post(c.path, c.body.dump(), token)
                                                        : put(c.path, c.body.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(error_code_of(result), c.code);
}

// Both bodies are valid but empty, so the 409 and 403 cases that use them can only be refused for
// the version's state or the caller's permission.
const json k_no_rules{{"rules", json::array()}};
const json k_no_states{{"fields", json::object()}};

// The bad bodies cover a list that is a text, a rule that is a number, two rules sharing the id a,
// a field state that is true and not an object, data that is a list and a numeric stepId. The last
// two are POSTs from a login that may not change rules, so getting 400 and not 403 also shows that
// running them needs no such permission.
INSTANTIATE_TEST_SUITE_P(
    Requests, FormsRefuse,
    ::testing::Values(
        // Only drafts change.
        RefusedCase{"bruno.modelador", "PUT", k_rules_of_published, k_no_rules, 409,
                    "version_not_draft"},
        RefusedCase{"bruno.modelador", "PUT", "/api/app-versions/ver-compras-1/form/step-rules/s1",
                    k_no_states, 409, "version_not_draft"},
        // Changing needs the model permission; filling does not.
        RefusedCase{"diego.solicitante", "PUT", k_rules_of_draft, k_no_rules, 403, "forbidden"},
        RefusedCase{"diego.solicitante", "PUT",
                    "/api/app-versions/ver-compras-2/form/step-rules/s1", k_no_states, 403,
                    "forbidden"},
        // Another organisation's forms do not exist for the caller.
        RefusedCase{"joana.segunda", "GET", "/api/app-versions/ver-compras-2/form", nullptr, 404,
                    "not_found"},
        RefusedCase{"joana.segunda", "PUT", "/api/app-versions/ver-compras-2/form",
                    json{{"revision", 1}, {"fields", json::array()}}, 404, "not_found"},
        RefusedCase{"joana.segunda", "POST", "/api/app-versions/ver-compras-2/form/validate",
                    json{{"data", json::object()}}, 404, "not_found"},
        RefusedCase{"joana.segunda", "GET", k_rules_of_draft, nullptr, 404, "not_found"},
        RefusedCase{"joana.segunda", "POST", k_rules_of_draft, json{{"data", json::object()}}, 404,
                    "not_found"},
        RefusedCase{"joana.segunda", "GET", "/api/app-versions/ver-compras-2/form/step-rules/s1",
                    nullptr, 404, "not_found"},
        // Bad bodies.
        RefusedCase{"bruno.modelador", "PUT", k_rules_of_draft, json{{"rules", "nenhuma"}}, 400,
                    "validation"},
        RefusedCase{"bruno.modelador", "PUT", k_rules_of_draft, json{{"rules", json::array({1})}},
                    400, "validation"},
        RefusedCase{"bruno.modelador", "PUT", k_rules_of_draft,
                    json{{"rules", json::array({json{{"id", "a"}}, json{{"id", "a"}}})}}, 400,
                    "validation"},
        RefusedCase{"bruno.modelador", "PUT", "/api/app-versions/ver-compras-2/form/step-rules/s1",
                    json{{"fields", json{{"titulo", true}}}}, 400, "validation"},
        RefusedCase{"diego.solicitante", "POST", k_rules_of_draft, json{{"data", json::array()}},
                    400, "validation"},
        RefusedCase{"diego.solicitante", "POST", k_rules_of_draft,
                    json{{"stepId", 3}, {"data", json::object()}}, 400, "validation"}));

TEST_F(Forms, TheRunFillsTheSeededReimbursementForm) {
    // The same login gets 403 for changing these rules in the table above, while running them is
    // open to it.
    const std::string token = sign_in("diego.solicitante");
    // Opening: Pix is the default way of payment.
    EXPECT_EQ(fill(json{{"data", json::object()}}, token),
              json::parse(R"({"patch":{"forma_pagamento":"pix"},"skipped":[]})"));
    // The e-mail becomes the Pix key, unless the person typed one.
    EXPECT_EQ(fill(json{{"changedFieldId", "email_contato"},
                        {"data", {{"email_contato", "diego@demo.varnel.dev"}}}},
                   token)["patch"],
              json({{"chave_pix", "diego@demo.varnel.dev"}}));
    // A value already in the data wins over the rule. The patch stays empty and the field is
    // listed under skipped with the reason, so a caller can tell this from a rule that did not
    // run.
    EXPECT_EQ(
        fill(json{{"changedFieldId", "email_contato"},
                  {"data",
                   {{"email_contato", "diego@demo.varnel.dev"}, {"chave_pix", "11999990000"}}}},
             token),
        json::parse(
            R"({"patch":{},"skipped":[{"fieldId":"chave_pix","reason":"manual_value_kept"}]})"));
    // The approver, by name and id, comes from the cost centres' data source.
    EXPECT_EQ(
        fill(json{{"changedFieldId", "centro_custo"}, {"data", {{"centro_custo", "ti"}}}}, token),
        json::parse(
            R"({"patch":{"aprovador":"Carla Executora","aprovador_id":"usr-carla"},"skipped":[]})"));
}

TEST_F(Forms, TheRunHonoursTheStepsFieldStates) {
    const std::string modeller = sign_in("bruno.modelador");
    // Only editable is sent, so chave_pix keeps the defaults for its other states and the skip can
    // only come from this one. Saving needs the model permission, hence the second login for the
    // run.
    const httplib::Result saved =
        put("/api/app-versions/ver-reembolso-2/form/step-rules/pagar",
            json::parse(R"({"fields":{"chave_pix":{"editable":false}}})").dump(), modeller);
    ASSERT_EQ(saved->status, 200) << saved->body;
    // The stepId is what brings the saved state in. The same kind of change without it fills
    // chave_pix in the test above.
    const json body{{"stepId", "pagar"},
                    {"changedFieldId", "email_contato"},
                    {"data", {{"email_contato", "a@b.com"}}}};
    EXPECT_EQ(
        fill(body, sign_in("diego.solicitante")),
        json::parse(
            R"({"patch":{},"skipped":[{"fieldId":"chave_pix","reason":"not_editable_in_step"}]})"));
}

TEST_F(Forms, ADraftBasedOnAVersionCarriesItsFillRulesAndStepStates) {
    const std::string token = sign_in("bruno.modelador");
    // The fill rules are seeded but this step has no states yet, so one is stored first to give
    // the new draft something to carry over.
    ASSERT_EQ(put("/api/app-versions/ver-reembolso-2/form/step-rules/pagar",
                  json::parse(R"({"fields":{"cpf":{"visible":false}}})").dump(), token)
                  ->status,
              200);
    const httplib::Result created =
        post("/api/applications/app-reembolso/versions",
             json{{"basedOnVersionId", "ver-reembolso-2"}}.dump(), token);
    ASSERT_EQ(created->status, 201) << created->body;
    const std::string id = data_of(created)["id"];
    // The rules are compared as a whole with those of the source version, so their ids and order
    // must be carried over too.
    EXPECT_EQ(data_of(get("/api/app-versions/" + id + "/form/autofill", token))["rules"],
              data_of(get(k_rules_of_draft, token))["rules"]);
    EXPECT_EQ(data_of(get("/api/app-versions/" + id + "/form/step-rules/pagar",
                          token))["fields"]["cpf"]["visible"],
              false);
}

}  // namespace
}  // namespace devserver::testing
