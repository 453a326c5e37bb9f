// AI field suggestions for a draft's form, against the sandbox's stand-in of the supplier, and
// the checks of a provider's answer and of the fields it adds.
#include <set>
#include <string>

#include "integrations/ai/form_suggestions.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
namespace ai = integrations::ai;

const std::string k_draft = "ver-reembolso-2";
const std::string k_published = "ver-reembolso-1";

class AiFormSuggestions : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        m_ana = sign_in("ana.admin");
        m_bruno = sign_in("bruno.modelador");
    }

    void add_provider(bool active = true) const {
        const httplib::Result created = post("/api/ai/providers",
                                             json{{"provider", "openai"},
                                                  {"name", "Sandbox"},
                                                  {"secret", "sandbox-openai-demo-key"},
                                                  {"models",
                                                   {{{"id", "gpt-a"},
                                                     {"enabled", true},
                                                     {"inputPricePer1k", 1},
                                                     {"outputPricePer1k", 2}}}},
                                                  {"active", active}}
                                                 .dump(),
                                             m_ana);
        ASSERT_EQ(created->status, 201) << created->body;
    }

    httplib::Result suggest(const json& body) const {
        return post("/api/ai/forms/suggest", body.dump(), m_bruno);
    }

    httplib::Result apply(const std::string& id, const json& accepted,
                          const std::string& key = {}) const {
        httplib::Headers headers;
        if (!key.empty()) {
            headers.emplace("Idempotency-Key", key);
        }
        return post("/api/ai/forms/suggestions/" + id + "/apply",
                    json{{"accepted", accepted}}.dump(), m_bruno, headers);
    }

    json form(const std::string& version) const {
        return data_of(get("/api/app-versions/" + version + "/form", m_bruno));
    }

    std::int64_t rows(const std::string& sql) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            db::Statement query = connection.prepare(sql);
            return query.step() ? query.integer("n") : -1;
        });
    }

    std::string m_ana;
    std::string m_bruno;
};

std::set<std::string> ids_of(const json& fields) {
    std::set<std::string> ids;
    for (const json& field : fields) {
        ids.insert(field["id"].get<std::string>());
    }
    return ids;
}

TEST_F(AiFormSuggestions, SuggestedFieldsAreAddedWithFreshIdsAndTheRevisionGoesUp) {
    add_provider();
    const json before = form(k_draft);
    const std::size_t count = before["fields"].size();

    const httplib::Result suggested =
        suggest(json{{"versionId", k_draft}, {"description", "Reembolso de despesas de viagem."}});
    ASSERT_EQ(suggested->status, 201) << suggested->body;
    const json suggestion = data_of(suggested);
    ASSERT_EQ(suggestion["fields"].size(), 1U);
    const json field = suggestion["fields"][0];
    EXPECT_EQ(field["tempId"], "simulado");
    EXPECT_EQ(field["type"], "text");
    // A text keeps what a text uses; numeric bounds are dropped.
    EXPECT_EQ(field["validations"], json({{"required", true},
                                          {"format", "email"},
                                          {"minLength", 1},
                                          {"maxLength", 1},
                                          {"regex", "simulado"}}));
    EXPECT_GT(suggestion["usage"]["inputTokens"].get<int>(), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_provider_calls WHERE status = 'success'"
                   " AND purpose = 'form_suggestion' AND input_tokens > 0 AND cost_nanos > 0"),
              1);

    const std::string id = suggestion["suggestionId"];
    const httplib::Result first = apply(id, json::array({{{"tempId", "simulado"}}}), "aplicar-1");
    ASSERT_EQ(first->status, 200) << first->body;
    const json applied = data_of(first);
    EXPECT_EQ(applied["revision"], before["revision"].get<int>() + 1);
    ASSERT_EQ(applied["fields"].size(), count + 1);
    EXPECT_EQ(ids_of(applied["fields"]).size(), count + 1);
    const json added = applied["fields"][count];
    EXPECT_EQ(added["id"], "simulado");
    EXPECT_EQ(added["label"], "simulado");
    ASSERT_TRUE(added.contains("groupId"));
    const json group = applied["groups"].back();
    EXPECT_EQ(group["id"], added["groupId"]);
    EXPECT_EQ(group["label"], "simulado");
    EXPECT_EQ(form(k_draft), applied);

    // The same key replays the answer without adding again.
    const httplib::Result replay = apply(id, json::array({{{"tempId", "simulado"}}}), "aplicar-1");
    ASSERT_EQ(replay->status, 200) << replay->body;
    EXPECT_EQ(data_of(replay), applied);
    EXPECT_EQ(form(k_draft)["revision"], applied["revision"]);

    // Applied again, the temporary id now clashes and is renamed; the edited group label finds
    // the group ignoring case, and the new type brings its props.
    const httplib::Result second =
        apply(id,
              json::array({{{"tempId", "simulado"},
                            {"edits",
                             {{"label", " Forma de pagamento "},
                              {"type", "select"},
                              {"groupLabel", "SIMULADO"},
                              {"validations", {{"required", true}, {"min", "3"}}}}}}}),
              "aplicar-2");
    ASSERT_EQ(second->status, 200) << second->body;
    const json again = data_of(second);
    EXPECT_EQ(again["revision"], applied["revision"].get<int>() + 1);
    ASSERT_EQ(again["fields"].size(), count + 2);
    EXPECT_EQ(ids_of(again["fields"]).size(), count + 2);
    const json renamed = again["fields"][count + 1];
    EXPECT_NE(renamed["id"], "simulado");
    EXPECT_TRUE(renamed["id"].get<std::string>().starts_with("campo_select_")) << renamed["id"];
    EXPECT_EQ(renamed["label"], "Forma de pagamento");
    EXPECT_EQ(renamed["groupId"], added["groupId"]);
    EXPECT_EQ(renamed["validations"], json({{"required", true}}));
    EXPECT_EQ(renamed["props"]["options"].size(), 2U);
    EXPECT_EQ(again["groups"].size(), applied["groups"].size());
}

TEST_F(AiFormSuggestions, PublishedVersionsAreRefused) {
    add_provider();
    const httplib::Result on_published =
        suggest(json{{"versionId", k_published}, {"description", "x"}});
    EXPECT_EQ(on_published->status, 409) << on_published->body;
    EXPECT_EQ(error_code_of(on_published), "version_not_draft");

    // A suggestion made while the version was a draft cannot land once it is published.
    const httplib::Result suggested = suggest(json{{"versionId", k_draft}, {"description", "x"}});
    ASSERT_EQ(suggested->status, 201) << suggested->body;
    const json before = form(k_draft);
    m_server->server().database().write([&](db::Connection& connection) {
        connection.prepare("UPDATE app_versions SET status = 'published' WHERE id = ?1")
            .bind(k_draft)
            .run();
    });
    const httplib::Result refused =
        apply(data_of(suggested)["suggestionId"], json::array({{{"tempId", "simulado"}}}));
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(error_code_of(refused), "version_not_draft");
    EXPECT_EQ(form(k_draft), before);
}

TEST_F(AiFormSuggestions, WithoutAnActiveProviderNothingIsAsked) {
    const json body{{"versionId", k_draft}, {"description", "Compras"}};
    const httplib::Result none = suggest(body);
    EXPECT_EQ(none->status, 409) << none->body;
    EXPECT_EQ(error_code_of(none), "ai_provider_missing");

    add_provider(false);
    const httplib::Result inactive = suggest(body);
    EXPECT_EQ(inactive->status, 409) << inactive->body;
    EXPECT_EQ(error_code_of(inactive), "ai_provider_missing");
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_provider_calls"), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_form_suggestions"), 0);
}

TEST_F(AiFormSuggestions, AnAnswerOutsideTheSchemaKeepsNoSuggestion) {
    add_provider();
    const httplib::Result invalid =
        suggest(json{{"versionId", k_draft}, {"description", "Compras [[sandbox:invalid]]"}});
    EXPECT_EQ(invalid->status, 502) << invalid->body;
    EXPECT_EQ(error_code_of(invalid), "ai_invalid_answer");
    EXPECT_NE(body_of(invalid)["error"]["message"].get<std::string>().find("o valor em fields"),
              std::string::npos)
        << invalid->body;
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_form_suggestions"), 0);
    // The call still spent tokens: it is counted against the provider.
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_provider_calls WHERE status = 'invalid'"
                   " AND output_tokens > 0"),
              1);

    const httplib::Result failed =
        suggest(json{{"versionId", k_draft}, {"description", "Compras [[sandbox:fail]]"}});
    EXPECT_EQ(failed->status, 502) << failed->body;
    EXPECT_EQ(error_code_of(failed), "ai_provider_error");
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_form_suggestions"), 0);
}

TEST_F(AiFormSuggestions, BadRequestsChangeNothing) {
    add_provider();
    struct Case {
        const char* name;
        json body;
        int status;
        std::string field;
    };
    const std::vector<Case> suggest_cases{
        {"both blank", {{"versionId", k_draft}, {"description", "  "}}, 400, "description"},
        {"no version", {{"description", "x"}}, 400, "versionId"},
        {"description not a text",
         {{"versionId", k_draft}, {"description", 3}},
         400,
         "description"},
        {"unknown version", {{"versionId", "ver-nada"}, {"description", "x"}}, 404, ""},
    };
    for (const Case& given : suggest_cases) {
        SCOPED_TRACE(given.name);
        const httplib::Result result = suggest(given.body);
        EXPECT_EQ(result->status, given.status) << result->body;
        if (!given.field.empty()) {
            EXPECT_TRUE(body_of(result)["error"]["fields"].contains(given.field)) << result->body;
        }
    }
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM ai_provider_calls"), 0);

    const httplib::Result suggested =
        suggest(json{{"versionId", k_draft}, {"sampleData", {{"valor", 10}}}});
    ASSERT_EQ(suggested->status, 201) << suggested->body;
    const std::string id = data_of(suggested)["suggestionId"];
    const json before = form(k_draft);
    const std::vector<std::pair<const char*, json>> apply_cases{
        {"nothing accepted", json::array()},
        {"unknown tempId", json::array({{{"tempId", "outro"}}})},
        {"repeated tempId", json::array({{{"tempId", "simulado"}}, {{"tempId", "simulado"}}})},
        {"unknown type",
         json::array({{{"tempId", "simulado"}, {"edits", {{"type", "checkbox"}}}}})},
        {"blank label", json::array({{{"tempId", "simulado"}, {"edits", {{"label", " "}}}}})},
        {"pattern that does not compile",
         json::array({{{"tempId", "simulado"}, {"edits", {{"validations", {{"regex", "(a"}}}}}}})},
    };
    for (const auto& [name, accepted] : apply_cases) {
        SCOPED_TRACE(name);
        const httplib::Result result = apply(id, accepted);
        EXPECT_EQ(result->status, 400) << result->body;
        EXPECT_TRUE(body_of(result)["error"]["fields"].contains("accepted")) << result->body;
    }
    // Edits that break the rules of any saved form are refused like a form save.
    const httplib::Result inverted = apply(
        id, json::array({{{"tempId", "simulado"},
                          {"edits", {{"validations", {{"minLength", 5}, {"maxLength", 1}}}}}}}));
    EXPECT_EQ(inverted->status, 400) << inverted->body;
    const json inverted_fields = body_of(inverted)["error"]["fields"];
    ASSERT_EQ(inverted_fields.size(), 1U) << inverted->body;
    EXPECT_TRUE(inverted_fields.begin().key().starts_with("fields.")) << inverted->body;
    EXPECT_EQ(form(k_draft), before);

    // Another organisation's people do not see the suggestion.
    const std::string joana = sign_in("joana.segunda");
    const httplib::Result foreign =
        post("/api/ai/forms/suggestions/" + id + "/apply",
             json{{"accepted", json::array({{{"tempId", "simulado"}}})}}.dump(), joana);
    EXPECT_EQ(foreign->status, 404) << foreign->body;
}

TEST(AiFormSuggestionAnswers, AreCheckedAgainstTheSchema) {
    const json good = json::parse(R"({"fields":[{"tempId":"valor","type":"money","label":"Valor",
        "groupLabel":"","options":[],"validations":{"required":true,"format":null,"min":0,
        "max":null,"minLength":null,"maxLength":null,"regex":null}}]})");
    EXPECT_EQ(ai::schema_violation(ai::suggestion_schema(), good), std::nullopt);
    const std::vector<std::pair<const char*, std::function<void(json&)>>> breaks{
        {"no fields", [](json& a) { a["fields"] = json::array(); }},
        {"unknown type", [](json& a) { a["fields"][0]["type"] = "checkbox"; }},
        {"undeclared key", [](json& a) { a["fields"][0]["extra"] = 1; }},
        {"missing label", [](json& a) { a["fields"][0].erase("label"); }},
        {"min as text", [](json& a) { a["fields"][0]["validations"]["min"] = "0"; }},
        {"fractional length", [](json& a) { a["fields"][0]["validations"]["minLength"] = 1.5; }},
        {"unknown format", [](json& a) { a["fields"][0]["validations"]["format"] = "phone"; }},
        {"not an object", [](json& a) { a = json::array(); }},
    };
    for (const auto& [name, change] : breaks) {
        SCOPED_TRACE(name);
        json answer = good;
        change(answer);
        EXPECT_NE(ai::schema_violation(ai::suggestion_schema(), answer), std::nullopt);
        EXPECT_TRUE(ai::read_suggested_fields(answer).error.has_value());
    }
}

TEST(AiFormSuggestionAnswers, AreMadeFitToKeep) {
    const json answer = json::parse(R"({"fields":[
      {"tempId":"Valor Total","type":"money","label":" Valor ","groupLabel":" Pagamento ",
       "options":[{"value":"x","label":"X"}],
       "validations":{"required":false,"format":"email","min":10,"max":5,"minLength":2,
                      "maxLength":null,"regex":null}},
      {"tempId":"codigo","type":"text","label":"Código","groupLabel":"","options":[],
       "validations":{"required":false,"format":null,"min":null,"max":null,"minLength":null,
                      "maxLength":null,"regex":"([A-Z"}},
      {"tempId":"valor_total","type":"select","label":"Tipo","groupLabel":"",
       "options":[{"value":" a ","label":""},{"value":"a","label":"Repetida"},{"value":"","label":"Vazia"}],
       "validations":{"required":true,"format":null,"min":null,"max":null,"minLength":null,
                      "maxLength":null,"regex":null}}]})");
    const ai::SuggestedFields read = ai::read_suggested_fields(answer);
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.fields, json::parse(R"([
      {"tempId":"valor_total","type":"money","label":"Valor","groupLabel":"Pagamento",
       "validations":{}},
      {"tempId":"codigo","type":"text","label":"Código","groupLabel":"","validations":{}},
      {"tempId":"valor_total_2","type":"select","label":"Tipo","groupLabel":"",
       "validations":{"required":true},"options":[{"value":"a","label":"a"}]}])"));

    json blank = answer;
    blank["fields"][2]["label"] = "  ";
    EXPECT_TRUE(ai::read_suggested_fields(blank).error.has_value());
}

TEST(AiFormSuggestionAnswers, ClashingIdsAreGeneratedAsNewFieldsAre) {
    const json form = json::parse(R"({"fields":[
      {"id":"nome","type":"text","label":"Nome","order":1},
      {"id":"campo_text_3_zzzz","type":"text","label":"Outro","order":2}],"groups":[]})");
    const json suggested = json::parse(
        R"([{"tempId":"nome","type":"text","label":"Nome completo","groupLabel":"","validations":{}}])");
    const json result = ai::apply_suggestions(form, suggested, json::array({{{"tempId", "nome"}}}),
                                              [] { return std::string{"abcd"}; });
    ASSERT_EQ(result["fields"].size(), 3U);
    // Two fields: the counter starts at 3, which an id in use already starts with, so 4.
    EXPECT_EQ(result["fields"][2], json({{"id", "campo_text_4_abcd"},
                                         {"type", "text"},
                                         {"label", "Nome completo"},
                                         {"order", 3}}));
    EXPECT_EQ(result["groups"], json::array());
}

}  // namespace
}  // namespace devserver::testing
