/*
 * Checks which form definitions the structure check accepts, which it refuses and with what
 * message, first by calling logic::form_structure_errors directly and then through the HTTP
 * endpoints that save forms. The direct tests start from one small valid form and apply a JSON
 * Patch per case. The function takes the form to check, the form stored before it (or null) and
 * the fill rules (or null), and returns messages keyed by path, an empty object when nothing is
 * wrong. The HTTP tests load a form with its revision, send a request built on it and, after
 * several refusals, read the data again to see that nothing was stored.
 */
#include <string>

#include <gtest/gtest.h>

#include "logic/form_structure.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// A small valid form: a money total written by a table, a choice field and a text whose
// condition reads the choice.
json base_form() {
    // The patches below address fields by position, so this order matters: 0 valor_total, 1 forma,
    // 2 chave, 3 itens, 4 aviso. A field inserted before the end would move the patches onto its
    // neighbours. The options use both accepted shapes, an object with value and label and a bare
    // string.
    return json::parse(R"({"fields":[
      {"id":"valor_total","type":"money","label":"Valor total","order":1},
      {"id":"forma","type":"select","label":"Forma de pagamento","order":2,
       "props":{"options":[{"value":"pix","label":"Pix"},"Boleto"]}},
      {"id":"chave","type":"text","label":"Chave Pix","order":3,"groupId":"grp",
       "validations":{"regex":"^[a-z0-9@.]+$","maxLength":80,
         "conditional":[{"condition":{"==":[{"var":"forma"},"pix"]},"required":true}]}},
      {"id":"itens","type":"table","label":"Itens","order":4,"props":{"minRows":1,"maxRows":10,
       "columns":[{"id":"col_desc","type":"text","label":"Descrição",
                   "validations":{"conditional":[{"condition":{">":[{"var":"_row.col_valor"},0]},
                                                  "required":true}]}},
                  {"id":"col_valor","type":"money","label":"Valor"},
                  {"id":"col_tipo","type":"select","label":"Tipo","props":{"options":["A","B"]}}],
       "totals":[{"columnId":"col_valor","operation":"sum","targetFieldId":"valor_total"},
                 {"columnId":"","operation":"count","targetFieldId":"valor_total"}]}},
      {"id":"aviso","type":"info","label":"Aviso","order":5,"props":{"content":"Leia."}}],
     "groups":[{"id":"grp","label":"Pagamento","order":1}]})");
}

TEST(FormStructure, TheBaseFormIsValid) {
    // Null for both the stored form and the rules stands for a form with nothing before it. The
    // result is compared with json::object() because a default json is null, which is not equal to
    // an empty object.
    EXPECT_EQ(logic::form_structure_errors(base_form(), nullptr, nullptr), json::object());
}

// One form that must be refused. The fragment is only searched for inside the message, so the
// wording around it can change without touching the case.
struct BadForm {
    std::string what;
    std::string patch;  // JSON Patch applied to the base form
    // Path of the message in the result, built from ids and not from array positions, as in
    // fields.itens.columns.col_tipo. A field whose own id is absent or repeated cannot be
    // addressed that way, so its message is expected under plain "fields".
    std::string key;
    std::string fragment;  // part of the message under key
};

// GoogleTest finds this operator through the parameter's namespace and prints the case's
// description with it; otherwise a failing case would show up as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BadForm& c) {
    return out << c.what;
}

class BadForms : public ::testing::TestWithParam<BadForm> {};

TEST_P(BadForms, AreRefusedUnderTheFieldsPathNamingTheFieldByItsLabel) {
    // patch() returns a changed copy and throws when a remove or replace names a path that is not
    // there, so a patch that no longer fits the base form fails the test instead of checking an
    // unchanged form.
    const json form = base_form().patch(json::parse(GetParam().patch));
    // The unpatched form goes in as the stored one. That is what separates a removed field from
    // one that never existed: dropping forma must give its old label and "foi removido", while a
    // condition on nada must give "não existe".
    const json errors = logic::form_structure_errors(form, base_form(), nullptr);
    // The test has to stop here when the key is absent, because operator[] on a const json
    // requires the key to be present.
    ASSERT_TRUE(errors.contains(GetParam().key)) << errors.dump();
    EXPECT_NE(errors[GetParam().key].get<std::string>().find(GetParam().fragment),
              std::string::npos)
        << errors.dump();
}

// Limits are tried one step past the edge: a label of 201 characters against 200, a pattern of 257
// against 256, minRows 11 against maxRows 10, minLength 81 against maxLength 80. The nested
// repetition ((a{100}){100}){100} is short to write but asks for 100 * 100 * 100 = 1,000,000
// copies of one letter, so it passes the length limit and fails on compiling. The oversized form
// puts max_form_bytes characters into one text, and the JSON around it takes it over the bound. No
// name generator is given, so GoogleTest numbers the cases by position and a new one in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    FormStructure, BadForms,
    ::testing::Values(
        BadForm{"fields missing", R"([{"op":"remove","path":"/fields"}])", "fields",
                "Informe a lista de campos"},
        BadForm{"field without id", R"([{"op":"remove","path":"/fields/1/id"}])", "fields",
                "“Forma de pagamento”: Cada item precisa de um identificador"},
        BadForm{"repeated field id", R"([{"op":"replace","path":"/fields/2/id","value":"forma"}])",
                "fields", "“Chave Pix”: identificador repetido: forma"},
        BadForm{"unknown type", R"([{"op":"replace","path":"/fields/0/type","value":"checkbox"}])",
                "fields.valor_total.type", "“Valor total”: tipo de campo desconhecido: checkbox"},
        BadForm{"blank label", R"([{"op":"replace","path":"/fields/2/label","value":"  "}])",
                "fields.chave.label", "“chave”: informe o rótulo do campo"},
        BadForm{"label too long",
                R"([{"op":"replace","path":"/fields/2/label","value":")" + std::string(201, 'x') +
                    R"("}])",
                "fields.chave.label", "no máximo 200 caracteres"},
        BadForm{"select without options",
                R"([{"op":"replace","path":"/fields/1/props/options","value":[]}])",
                "fields.forma.options", "“Forma de pagamento”: adicione pelo menos uma opção"},
        BadForm{
            "repeated option value",
            R"([{"op":"add","path":"/fields/1/props/options/-","value":{"value":"pix","label":"Outro"}}])",
            "fields.forma.options", "valor de opção duplicado: pix"},
        BadForm{
            "option without label",
            R"([{"op":"add","path":"/fields/1/props/options/-","value":{"value":"x","label":""}}])",
            "fields.forma.options", "devem ter valor e rótulo"},
        BadForm{"table without columns",
                R"([{"op":"replace","path":"/fields/3/props/columns","value":[]}])",
                "fields.itens.columns", "“Itens”: adicione pelo menos uma coluna"},
        BadForm{"repeated column id",
                R"([{"op":"replace","path":"/fields/3/props/columns/1/id","value":"col_desc"}])",
                "fields.itens.columns", "identificador de coluna repetido: col_desc"},
        BadForm{"table column in a table",
                R"([{"op":"replace","path":"/fields/3/props/columns/2/type","value":"table"}])",
                "fields.itens.columns.col_tipo",
                "“Itens”, coluna “Tipo”: tipo de coluna não permitido em tabelas: table"},
        BadForm{"info column",
                R"([{"op":"replace","path":"/fields/3/props/columns/2/type","value":"info"}])",
                "fields.itens.columns.col_tipo", "não permitido em tabelas: info"},
        BadForm{
            "total over a text column",
            R"([{"op":"replace","path":"/fields/3/props/totals/0/columnId","value":"col_desc"}])",
            "fields.itens.totals", "precisa de uma coluna numérica"},
        BadForm{"total over a missing column",
                R"([{"op":"replace","path":"/fields/3/props/totals/0/columnId","value":"col_x"}])",
                "fields.itens.totals", "“col_x”, que não existe na tabela"},
        BadForm{
            "unknown total operation",
            R"([{"op":"replace","path":"/fields/3/props/totals/0/operation","value":"median"}])",
            "fields.itens.totals", "operação de totalização desconhecida: median"},
        BadForm{
            "total into an info field",
            R"([{"op":"replace","path":"/fields/3/props/totals/0/targetFieldId","value":"aviso"}])",
            "fields.itens.totals", "“Aviso” não pode receber uma totalização"},
        BadForm{"total into a removed field", R"([{"op":"remove","path":"/fields/0"}])",
                "fields.itens.totals",
                "tem como destino o campo “Valor total” (valor_total), que foi removido"},
        BadForm{"rows the wrong way round",
                R"([{"op":"replace","path":"/fields/3/props/minRows","value":11}])",
                "fields.itens.rows", "mínimo de linhas não pode ser maior que o máximo"},
        BadForm{"minimum above maximum",
                R"([{"op":"add","path":"/fields/0/validations","value":{"min":10,"max":1}}])",
                "fields.valor_total.validations",
                "“Valor total”: o valor mínimo não pode ser maior"},
        BadForm{"lengths the wrong way round",
                R"([{"op":"add","path":"/fields/2/validations/minLength","value":81}])",
                "fields.chave.validations", "comprimento mínimo não pode ser maior que o máximo"},
        BadForm{"negative length",
                R"([{"op":"replace","path":"/fields/2/validations/maxLength","value":-1}])",
                "fields.chave.validations", "comprimento máximo não pode ser negativo"},
        BadForm{"pattern that does not compile",
                R"([{"op":"replace","path":"/fields/2/validations/regex","value":"([a-z"}])",
                "fields.chave.validations.regex", "“Chave Pix”: expressão regular inválida (RE2)"},
        BadForm{"pattern RE2 refuses (back reference)",
                R"([{"op":"replace","path":"/fields/2/validations/regex","value":"(a)\\1"}])",
                "fields.chave.validations.regex", "expressão regular inválida (RE2)"},
        BadForm{"pattern RE2 refuses (look-ahead)",
                R"([{"op":"replace","path":"/fields/2/validations/regex","value":"(?=a)b"}])",
                "fields.chave.validations.regex", "expressão regular inválida (RE2)"},
        BadForm{
            "pattern too large to compile",
            R"([{"op":"replace","path":"/fields/2/validations/regex","value":"((a{100}){100}){100}"}])",
            "fields.chave.validations.regex", "expressão regular inválida (RE2)"},
        BadForm{"pattern too long",
                R"([{"op":"replace","path":"/fields/2/validations/regex","value":")" +
                    std::string(257, 'a') + R"("}])",
                "fields.chave.validations.regex", "no máximo 256 caracteres"},
        BadForm{"condition reading a removed field", R"([{"op":"remove","path":"/fields/1"}])",
                "fields.chave.validations.conditional",
                "a condição usa o campo “Forma de pagamento” (forma), que foi removido"},
        BadForm{
            "condition reading a field that never existed",
            R"([{"op":"replace","path":"/fields/2/validations/conditional/0/condition","value":{"var":"nada"}}])",
            "fields.chave.validations.conditional", "o campo “nada”, que não existe"},
        BadForm{
            "condition with an unknown operator",
            R"([{"op":"replace","path":"/fields/2/validations/conditional/0/condition","value":{"soma":[1,2]}}])",
            "fields.chave.validations.conditional",
            "“Chave Pix”, regra condicional 1: a condição é inválida"},
        BadForm{
            "cell condition reading a column the table lacks",
            R"([{"op":"replace","path":"/fields/3/props/columns/0/validations/conditional/0/condition","value":{"var":"col_nada"}}])",
            "fields.itens.columns.col_desc.conditional", "“col_nada”, que não existe"},
        BadForm{"repeated group id",
                R"([{"op":"add","path":"/groups/-","value":{"id":"grp","label":"Outro"}}])",
                "groups.grp", "identificador repetido: grp"},
        BadForm{"group without name", R"([{"op":"replace","path":"/groups/0/label","value":""}])",
                "groups.grp", "informe o nome do grupo"},
        BadForm{"form over the size bound",
                R"([{"op":"replace","path":"/fields/4/props/content","value":")" +
                    std::string(logic::max_form_bytes, 'x') + R"("}])",
                "fields", "tamanho máximo de 2 MiB"},
        BadForm{"groups not a list", R"([{"op":"replace","path":"/groups","value":"grupo"}])",
                "groups", "Os grupos devem ser uma lista"}));

// What the builder may save and the checks must let through.
TEST(FormStructure, ToleratedVariantsOfTheBaseFormAreValid) {
    // Each patch is applied to a fresh base form, so the variants do not add up. In the last one
    // minRows stays at 1 while maxRows becomes 0, and the form must still pass: the minimum is not
    // held against a maximum of zero.
    for (const char* patch :
         {// a select with a data source needs no fixed options
          R"([{"op":"replace","path":"/fields/1/props","value":{"dataSourceId":"ds-1"}}])",
          // a count needs no column; the empty format and pattern are "none"
          R"([{"op":"remove","path":"/fields/3/props/totals/0"}])",
          R"([{"op":"add","path":"/fields/2/validations/format","value":""}])",
          R"([{"op":"replace","path":"/fields/2/validations/regex","value":""}])",
          // a field naming a group that does not exist is shown ungrouped
          R"([{"op":"replace","path":"/fields/2/groupId","value":"outro"}])",
          // an entry without a condition never fires
          R"([{"op":"remove","path":"/fields/2/validations/conditional/0/condition"}])",
          // no limit of rows
          R"([{"op":"replace","path":"/fields/3/props/maxRows","value":0}])"}) {
        const json form = base_form().patch(json::parse(patch));
        // The whole result must be empty, so a variant that is accepted in one place but draws a
        // message in another fails too. The patch text is added because the loop gives a failure
        // no case name.
        EXPECT_EQ(logic::form_structure_errors(form, base_form(), nullptr), json::object())
            << patch;
    }
}

TEST(FormStructure, AFieldRemovedWhileAFillRuleUsesItIsNamedByItsLabel) {
    // Both rules write to chave, so removing it affects both, yet the expected message names just
    // the first, regra_1. The second also starts from apagado, a field that neither the stored nor
    // the new form has, and that must not add an error.
    const json rules = json::parse(R"([
      {"id":"regra_1","trigger":"onChange","sourceFieldId":"forma",
       "source":{"kind":"constant","value":"x"},"targets":[{"fieldId":"chave"}]},
      {"id":"regra_2","trigger":"onChange","sourceFieldId":"apagado",
       "source":{"kind":"constant","value":"x"},"targets":[{"fieldId":"chave"}]}])");
    json form = base_form();
    // Nothing else in the base form refers to chave: its condition reads forma, and no total or
    // condition reads chave itself. The fill rules are therefore the one possible source of an
    // error.
    form["fields"].erase(2);  // chave
    // The new form no longer holds chave and the rules carry only ids, so the label "Chave Pix" in
    // the message has to come from the stored form, the second argument.
    const json errors = logic::form_structure_errors(form, base_form(), rules);
    ASSERT_TRUE(errors.contains("fields.chave")) << errors.dump();
    EXPECT_EQ(errors["fields.chave"],
              "“Chave Pix”: o campo foi removido, mas a regra de preenchimento “regra_1” ainda o "
              "usa. Ajuste as regras de preenchimento antes de removê-lo.");
    // A rule naming a field the stored form never had is not this change's doing.
    EXPECT_EQ(errors.size(), 1U) << errors.dump();
    // The same rules with an unchanged form give no error, although regra_2 still names apagado.
    // What counts is what this save takes away, so an old broken rule does not block every later
    // save.
    EXPECT_EQ(logic::form_structure_errors(base_form(), base_form(), rules), json::object());
}

// 200 fields with 10 tables among them, every kind of field, validations and totals.
json large_form() {
    json fields = json::array();
    // Nine types, picked by i % 9 further down, so the array and that modulus must change
    // together. The table type is absent because the first loop builds the tables.
    const char* types[] = {"text",   "number",      "money", "date", "time",
                           "select", "multiselect", "file",  "info"};
    // One counter runs through both loops, so each of the 200 fields gets an order of its own,
    // from 1 to 200.
    int order = 0;
    // Each round adds two fields, a money total and the table that writes to it. Ten rounds make
    // 20 fields, which leaves 180 for the second loop.
    for (int table = 0; table < 10; ++table) {
        const std::string target = "total_" + std::to_string(table);
        fields.push_back({{"id", target},
                          {"type", "money"},
                          {"label", "Total " + std::to_string(table)},
                          {"order", ++order}});
        json columns = json::array();
        // Even columns are money and odd ones text. A sum or max needs a numeric column, so the
        // totals below use col_0 and col_2; swapping the types here would make the form invalid.
        for (int c = 0; c < 8; ++c) {
            columns.push_back({{"id", "col_" + std::to_string(c)},
                               {"type", c % 2 == 0 ? "money" : "text"},
                               {"label", "Coluna " + std::to_string(c)},
                               {"validations", {{"required", c == 0}}}});
        }
        // Both totals of a table write to the same money field, the sum of col_0 and the maximum
        // of col_2. Sharing a target is accepted, as it is in the base form.
        fields.push_back(
            {{"id", "tabela_" + std::to_string(table)},
             {"type", "table"},
             {"label", "Tabela " + std::to_string(table)},
             {"order", ++order},
             {"props",
              {{"columns", columns},
               {"minRows", 1},
               {"maxRows", 50},
               {"totals",
                {{{"columnId", "col_0"}, {"operation", "sum"}, {"targetFieldId", target}},
                 {{"columnId", "col_2"}, {"operation", "max"}, {"targetFieldId", target}}}}}}});
    }
    // The bound is the size of the list, not i. With 20 fields already there, i runs from 0 to
    // 179, and 180 / 9 gives 20 fields of each type.
    for (int i = 0; fields.size() < 200; ++i) {
        const std::string type = types[i % 9];
        json field{{"id", "campo_" + std::to_string(i)},
                   {"type", type},
                   {"label", "Campo número " + std::to_string(i)},
                   {"order", ++order},
                   {"groupId", "grupo_" + std::to_string(i % 5)}};
        if (type == "select" || type == "multiselect") {
            // Mixes bare strings with an object on purpose, since both shapes are valid. The
            // braces become a JSON array, not an object, because the elements are not all pairs
            // that begin with a string.
            field["props"]["options"] = {"Primeira", "Segunda", {{"value", "c"}, {"label", "C"}}};
        }
        if (type == "text") {
            // Text fields fall on multiples of nine. For i = 9 the pattern is ^[A-Z]{2}-[0-9]{3}$,
            // as 9 % 7 + 1 = 3, and the condition asks whether total_9 is above 10. The index i %
            // 10 stays within 0 to 9, so the condition reads a total that the first loop has made;
            // with fewer tables some conditions would name a field that does not exist.
            field["validations"] = {
                {"regex", "^[A-Z]{2}-[0-9]{" + std::to_string(i % 7 + 1) + "}$"},
                {"minLength", 2},
                {"maxLength", 40},
                {"conditional",
                 {{{"condition", {{">", {{{"var", "total_" + std::to_string(i % 10)}}, 10}}}},
                   {"required", true}}}}};
        }
        if (type == "number") {
            field["validations"] = {{"min", 0}, {"max", 1000}};
        }
        fields.push_back(std::move(field));
    }
    json groups = json::array();
    // Five groups, grupo_0 to grupo_4, to match the i % 5 used for groupId above. Fewer would not
    // be an error, since an unknown group is tolerated, but the form would then no longer exercise
    // valid references.
    for (int g = 0; g < 5; ++g) {
        groups.push_back({{"id", "grupo_" + std::to_string(g)},
                          {"label", "Grupo " + std::to_string(g)},
                          {"order", g + 1}});
    }
    return json{{"fields", fields}, {"groups", groups}};
}

TEST(FormStructure, ALargeFormPassesAndOneOverTheFieldBoundIsRefused) {
    const json form = large_form();
    // Guards the generator: if it stopped at another size, the empty result below would say
    // nothing about a form of 200 fields.
    ASSERT_EQ(form["fields"].size(), 200U);
    EXPECT_EQ(logic::form_structure_errors(form, nullptr, nullptr), json::object());

    json over = form;
    // Running while the size is at most the bound leaves exactly one field too many. With a bound
    // of 500 this adds 301 fields, extra_200 to extra_500. The size is part of the id, so the ids
    // stay distinct and the count is the only thing wrong.
    while (over["fields"].size() <= logic::max_form_fields) {
        over["fields"].push_back({{"id", "extra_" + std::to_string(over["fields"].size())},
                                  {"type", "text"},
                                  {"label", "Extra"}});
    }
    const json errors = logic::form_structure_errors(over, nullptr, nullptr);
    ASSERT_TRUE(errors.contains("fields")) << errors.dump();
    EXPECT_NE(errors["fields"].get<std::string>().find("no máximo 500 campos"), std::string::npos);
}

// Adds to ServerTest a shortcut for loading the form of a version, which the tests use both to
// build a save and to see what is stored afterwards.
class FormSave : public ServerTest {
  protected:
    json form_of(const std::string& version, const std::string& token) const {
        const httplib::Result result = get("/api/app-versions/" + version + "/form", token);
        // EXPECT and not ASSERT, because the fatal macros return without a value and so cannot be
        // used in a function that returns one. A wrong status is reported here and the function
        // goes on.
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }
};

TEST_F(FormSave, TheSeededFormsSaveAsTheyAreAndALargeFormSaves) {
    const std::string token = sign_in("bruno.modelador");
    for (const std::string version : {"ver-compras-2", "ver-reembolso-2"}) {
        const json loaded = form_of(version, token);
        // A save has to send back the revision it was loaded with; another one is answered with a
        // conflict, as the last test here shows. Fields and groups go back untouched, so a refusal
        // would mean that the seeded forms themselves break the structure rules.
        const json save{{"revision", loaded["revision"]},
                        {"fields", loaded["fields"]},
                        {"groups", loaded["groups"]}};
        const httplib::Result saved =
            put("/api/app-versions/" + version + "/form", save.dump(), token);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->status, 200) << version << " " << saved->body;
    }
    json large = large_form();
    // The loop has already saved this version, so its revision is read again here and not reused
    // from the earlier load.
    large["revision"] = form_of("ver-compras-2", token)["revision"];
    const httplib::Result saved = put("/api/app-versions/ver-compras-2/form", large.dump(), token);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(data_of(saved)["fields"].size(), 200U);
}

TEST_F(FormSave, RemovingAFieldTheSeededFillRulesUseIsRefusedAndStoresNothing) {
    const std::string token = sign_in("bruno.modelador");
    const json loaded = form_of("ver-reembolso-2", token);
    json fields = json::array();
    // Everything but chave_pix is sent back as it was loaded, so the refusal can only come from
    // its removal.
    for (const json& field : loaded["fields"]) {
        if (field["id"] != "chave_pix") {
            fields.push_back(field);
        }
    }
    const json save{
        {"revision", loaded["revision"]}, {"fields", fields}, {"groups", loaded["groups"]}};
    // The request carries no fill rules. The server has to check the new fields against the rules
    // stored for this version, which is how regra_2 gets into the message.
    const httplib::Result refused =
        put("/api/app-versions/ver-reembolso-2/form", save.dump(), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;
    EXPECT_EQ(error_code_of(refused), "validation");
    // The error body carries the messages under the same kind of key as the direct calls above,
    // "fields." followed by the field's id.
    const json errors = body_of(refused)["error"]["fields"];
    ASSERT_TRUE(errors.contains("fields.chave_pix")) << refused->body;
    EXPECT_NE(errors["fields.chave_pix"].get<std::string>().find("“Chave Pix”"), std::string::npos);
    EXPECT_NE(errors["fields.chave_pix"].get<std::string>().find("“regra_2”"), std::string::npos);
    // The whole loaded form is compared, revision included, so a refusal that still moved the
    // revision would fail here too.
    EXPECT_EQ(form_of("ver-reembolso-2", token), loaded);
}

TEST_F(FormSave, FillRulesThatUseAFieldTheStoredFormLacksAreRefused) {
    const std::string token = sign_in("bruno.modelador");
    const std::string path = "/api/app-versions/ver-reembolso-2/form/autofill";
    // Read before the request so that the last check can compare the stored rules as a whole.
    const json before = data_of(get(path, token));
    // Each place a rule names a field: trigger, expression, data-source parameter, target.
    const json rules = json::parse(R"([
      {"id":"ok","trigger":"onChange","sourceFieldId":"email_contato",
       "source":{"kind":"expr","expr":{"var":"email_contato"}},"targets":[{"fieldId":"chave_pix"}]},
      {"id":"gatilho","trigger":"onChange","sourceFieldId":"sumiu",
       "source":{"kind":"constant","value":"x"},"targets":[{"fieldId":"titulo"}]},
      {"id":"expressao","trigger":"rule","source":{"kind":"expr","expr":{"var":"sumiu.a"}},
       "targets":[{"fieldId":"titulo"}]},
      {"id":"parametro","trigger":"onChange","sourceFieldId":"centro_custo",
       "source":{"kind":"datasource","dataSourceId":"ds","params":{"p":"sumiu"}},
       "targets":[{"fieldId":"aprovador"}]},
      {"id":"destino","trigger":"initial","source":{"kind":"constant","value":"x"},
       "targets":[{"fieldId":"sumiu"}]}])");
    const httplib::Result refused = put(path, json{{"rules", rules}}.dump(), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;
    const json errors = body_of(refused)["error"]["fields"];
    // The four broken rules arrive in one request and each must have its own entry, "rules."
    // followed by the rule's id. A check that stopped at the first broken rule would fail here.
    for (const char* rule : {"gatilho", "expressao", "parametro", "destino"}) {
        ASSERT_TRUE(errors.contains(std::string{"rules."} + rule)) << refused->body;
        // The quoted name is the field's id alone: expressao reads sumiu.a, and the part before
        // the dot is the field. In parametro it is the value of the parameter p that names the
        // field, not its key.
        EXPECT_NE(errors[std::string{"rules."} + rule].get<std::string>().find("“sumiu”"),
                  std::string::npos);
    }
    EXPECT_FALSE(errors.contains("rules.ok")) << refused->body;
    // The valid rule is not stored either: one broken rule refuses the whole list.
    EXPECT_EQ(data_of(get(path, token)), before);
}

TEST_F(FormSave, StepStatesOfAFieldTheStoredFormLacksAreRefused) {
    const std::string token = sign_in("bruno.modelador");
    const std::string path = "/api/app-versions/ver-compras-2/form/step-rules/aprovar";
    // titulo is in the stored form and sumiu is not, so the request mixes a good entry with a bad
    // one.
    const httplib::Result refused =
        put(path, R"({"fields":{"titulo":{"visible":false},"sumiu":{"visible":false}}})", token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;
    const json errors = body_of(refused)["error"]["fields"];
    // Comparing the whole object also shows that titulo gets no message of its own.
    EXPECT_EQ(errors, json({{"fields.sumiu", "O campo “sumiu” não existe no formulário salvo."}}));
    // Nothing is kept from a refused request, not even the valid state of titulo, so the step
    // still answers with an empty set.
    EXPECT_EQ(data_of(get(path, token))["fields"], json::object());
}

TEST_F(FormSave, AStaleSaveIsAConflictBeforeItsStructureIsRead) {
    const std::string token = sign_in("bruno.modelador");
    const json loaded = form_of("ver-compras-2", token);
    // The body is wrong twice: its revision is 5 ahead of the loaded one, and its field has the
    // unknown type checkbox and no label. Getting 409 and not 400 shows that the revision is
    // compared first. Someone with an outdated form is told about the conflict before any
    // complaint about its content.
    const json stale{{"revision", loaded["revision"].get<int>() + 5},
                     {"fields", {{{"id", "x"}, {"type", "checkbox"}}}}};
    const httplib::Result result = put("/api/app-versions/ver-compras-2/form", stale.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 409) << result->body;
    EXPECT_EQ(error_code_of(result), "revision_conflict");
}

}  // namespace
}  // namespace devserver::testing
