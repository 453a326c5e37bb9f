/*
 * Checks categories and templates through their endpoints: creation, DELETE as inactivation,
 * reactivation by PUT, filters, name rules and the separation of organisations. Bruno's token
 * makes the changes that succeed, while Diego and Joana show what is refused or hidden. Field
 * errors are read from error.fields under the field's name and compared word for word. A
 * template's drawing is followed further: an application is made from the template, and the form
 * of that application's version is compared with the source.
 */
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Adds nothing to the fixture. It gives these tests their own suite name and the parameterised
// suites below a common base.
class CategoriesAndTemplates : public CatalogTest {};

// DELETE keeps the record and only sets active to false, so the same path still accepts the PUT
// that brings the category back.
TEST_F(CategoriesAndTemplates, CategoriesAreCreatedInactivatedAndReactivated) {
    const std::string token = sign_in("bruno.modelador");
    // The name is sent with spaces on both sides and has to come back as "Jurídico", so it is
    // trimmed before it is stored.
    const json created =
        data_with(post("/api/categories", json{{"name", "  Jurídico "}}.dump(), token), 201);
    EXPECT_EQ(created["name"], "Jurídico");
    EXPECT_EQ(created["active"], true);
    // The id is made by the server, so the path for the later steps can be built only from this
    // answer.
    const std::string path = "/api/categories/" + created["id"].get<std::string>();
    EXPECT_EQ(data_with(del(path, token), 200)["active"], false);
    // "jur" matches part of the stored name, as the last check of this test shows, so the empty
    // list is due to the category being inactive.
    EXPECT_EQ(ids(data_with(get("/api/categories/options?q=jur", token), 200)),
              std::vector<std::string>{});
    EXPECT_EQ(data_with(put(path, json{{"name", "Jurídico"}, {"active", true}}.dump(), token),
                        200)["active"],
              true);
    // The id is the one given at creation: reactivating restores the record and does not make
    // another.
    EXPECT_EQ(ids(data_with(get("/api/categories/options?q=jur", token), 200)),
              std::vector<std::string>{created["id"]});
}

TEST_F(CategoriesAndTemplates, CategoriesListWithFilters) {
    const std::string token = sign_in("bruno.modelador");
    EXPECT_EQ(ids(data_with(get("/api/categories?active=false", token), 200)),
              std::vector<std::string>{"cat-demo-legado"});
    EXPECT_EQ(ids(data_with(get("/api/categories?q=FIN&active=true", token), 200)),
              std::vector<std::string>{"cat-demo-financeiro"});
    // The three active categories plus the inactive cat-demo-legado give 4, so without a filter
    // both situations are counted.
    EXPECT_EQ(data_with(get("/api/categories/paginator", token), 200)["total"], 4);
    // A value of active other than a boolean word is refused with 400 and not ignored, which would
    // have returned an unfiltered list.
    EXPECT_EQ(get("/api/categories?active=sim", token)->status, 400);
    EXPECT_EQ(get("/api/categories", sign_in("diego.solicitante"))->status, 403);
    // Diego may read the options, as the catalogue tests show, but neither list nor create
    // categories here.
    EXPECT_EQ(
        post("/api/categories", json{{"name", "X1"}}.dump(), sign_in("diego.solicitante"))->status,
        403);
}

// A name to send and the exact message expected for it.
struct NameCase {
    std::string name;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << '"' << c.name << '"';
}

class CategoryName : public CategoriesAndTemplates,
                     public ::testing::WithParamInterface<NameCase> {};

TEST_P(CategoryName, IsChecked) {
    const httplib::Result result =
        post("/api/categories", json{{"name", GetParam().name}}.dump(), sign_in("bruno.modelador"));
    // Stops the case when the name was accepted, as the answer would then have no error fields to
    // read. The body is printed to show what came back.
    ASSERT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(body_of(result)["error"]["fields"]["name"], GetParam().message);
}

// Each name breaks one rule. Two spaces are trimmed to nothing and count as missing, 81 letters
// are one above the limit of 80, and "!!" is neither empty nor too long but has no letter or
// digit.
INSTANTIATE_TEST_SUITE_P(
    CategoriesAndTemplates, CategoryName,
    ::testing::Values(NameCase{"  ", "Informe o nome."},
                      NameCase{"a\tb", "O nome não pode conter caracteres de controle."},
                      NameCase{std::string(81, 'c'), "O nome deve ter no máximo 80 caracteres."},
                      NameCase{"!!", "O nome deve conter letras ou números."}));

// One endpoint that writes a name. The name field is used for the test's own name, so it may hold
// only letters, digits and underscores.
struct NamedWrite {
    std::string name;
    std::string method;
    std::string path;
    json body;  // the name is added to it
};

std::ostream& operator<<(std::ostream& out, const NamedWrite& c) {
    return out << c.name;
}

class NamedRecord : public CategoriesAndTemplates,
                    public ::testing::WithParamInterface<NamedWrite> {};

// Characters that break a line, stop a C string or reorder the text shown around the name.
TEST_P(NamedRecord, RefusesControlAndDirectionCharactersInTheName) {
    const std::string token = sign_in("bruno.modelador");
    for (const std::string& name :
         {std::string("Com\0pras", 8), std::string{"Com\npras"}, std::string{"Com\rpras"},
          std::string{"Com\u0085pras"}, std::string{"Com\u2028pras"},
          std::string{"Compras\u202Efdp.exe"}, std::string{"Com\u2067pras\u2069"}}) {
        // A copy, since the parameter is const and shared by the whole loop; each round sets its
        // own name in it.
        json body = GetParam().body;
        body["name"] = name;
        // Whatever is not "POST" is sent as PUT, so a new case with a third method would need a
        // branch here.
        const httplib::Result result = GetParam().method == "POST"
                                           ? post(GetParam().path, body.dump(), token)
                                           : put(GetParam().path, body.dump(), token);
        // A result without a response is empty and may not be dereferenced, so this comes before
        // the status is read.
        ASSERT_TRUE(result);
        // The name is printed as a JSON string, which escapes the line breaks and the NUL that
        // would garble the test log.
        EXPECT_EQ(result->status, 400) << json(name).dump() << " " << result->body;
        EXPECT_EQ(body_of(result)["error"]["fields"]["name"],
                  "O nome não pode conter caracteres de controle.")
            << json(name).dump();
    }
}

// Seven writes with seven names make 49 requests, all refused with the same message, so the rule
// has to be shared by applications, categories and templates. The bodies carry the other fields a
// write needs, which leaves the name as the fault.
INSTANTIATE_TEST_SUITE_P(
    CategoriesAndTemplates, NamedRecord,
    ::testing::Values(
        NamedWrite{"new_application", "POST", "/api/applications", {{"code", "novo"}}},
        NamedWrite{"application", "PUT", "/api/applications/app-ferias", json::object()},
        NamedWrite{"application_from_template",
                   "POST",
                   "/api/applications/from-template",
                   {{"code", "novo"}, {"templateId", "tpl-demo-aprovacao"}}},
        NamedWrite{"new_category", "POST", "/api/categories", json::object()},
        NamedWrite{"category", "PUT", "/api/categories/cat-demo-pessoas", json::object()},
        NamedWrite{"new_template", "POST", "/api/templates", {{"kind", "form"}}},
        NamedWrite{
            "template", "PUT", "/api/templates/tpl-demo-aprovacao", {{"kind", "application"}}}),
    [](const auto& param_info) { return param_info.param.name; });

// Joana gets 404 and not 403 for records of the other organisation, so the status does not reveal
// that they exist. Her own lists then hold one record each.
TEST_F(CategoriesAndTemplates, AnotherOrganisationsRecordsAreNotFound) {
    const std::string joana = sign_in("joana.segunda");
    EXPECT_EQ(put("/api/categories/cat-demo-pessoas", json{{"name", "X"}}.dump(), joana)->status,
              404);
    EXPECT_EQ(del("/api/categories/cat-demo-pessoas", joana)->status, 404);
    EXPECT_EQ(put("/api/templates/tpl-demo-aprovacao",
                  json{{"name", "X"}, {"kind", "application"}}.dump(), joana)
                  ->status,
              404);
    EXPECT_EQ(del("/api/templates/tpl-demo-aprovacao", joana)->status, 404);
    EXPECT_EQ(ids(data_with(get("/api/templates", joana), 200)),
              std::vector<std::string>{"tpl-segunda-contratos"});
    EXPECT_EQ(ids(data_with(get("/api/categories", joana), 200)),
              std::vector<std::string>{"cat-segunda-juridico"});
}

// The parameter is a payload of the wrong JSON type.
class NotAnObject : public CategoriesAndTemplates, public ::testing::WithParamInterface<json> {};

TEST_P(NotAnObject, IsRefusedAsADrawing) {
    const std::string token = sign_in("bruno.modelador");
    // Name and kind are valid, so only the payload can cause the refusal.
    const json body{{"name", "Desenho"}, {"kind", "flow"}, {"payload", GetParam()}};
    // Both requests are sent while the list is built, before the first result is checked. Creating
    // and updating have to refuse the payload alike.
    for (const httplib::Result& result :
         {post("/api/templates", body.dump(), token),
          put("/api/templates/tpl-demo-aprovacao", body.dump(), token)}) {
        ASSERT_EQ(result->status, 400) << result->body;
        EXPECT_EQ(body_of(result)["error"]["fields"]["payload"],
                  "O desenho precisa ser um objeto JSON.");
    }
}

// The string holds the text of an object and is refused all the same: the payload is not parsed a
// second time.
INSTANTIATE_TEST_SUITE_P(CategoriesAndTemplates, NotAnObject,
                         ::testing::Values(json::array(), json("{\"form\": {}}"), json(3),
                                           json(true)));

TEST_F(CategoriesAndTemplates, TemplatesKeepTheirDrawingUnlessANewOneIsSent) {
    const std::string token = sign_in("bruno.modelador");
    // A single field, so that the comparison at the end of the test is with a form known in full.
    const json payload = json::parse(R"({"form": {"fields": [
        {"id": "campo_unico", "type": "text", "label": "Campo"}], "groups": []}})");
    const json created = data_with(post("/api/templates",
                                        json{{"name", "Só formulário"},
                                             {"description", "Um campo"},
                                             {"kind", "form"},
                                             {"payload", payload}}
                                            .dump(),
                                        token),
                                   201);
    // The answer only tells that a drawing is stored and does not include it. This is why the test
    // goes through an application to see it.
    EXPECT_EQ(created["hasPayload"], true);
    EXPECT_FALSE(created.contains("payload"));
    const std::string id = created["id"];
    // Renamed without a drawing, then inactivated and reactivated: the drawing stays.
    ASSERT_EQ(
        put("/api/templates/" + id,
            json{{"name", "Formulário único"}, {"description", ""}, {"kind", "form"}}.dump(), token)
            ->status,
        200);
    EXPECT_EQ(data_with(del("/api/templates/" + id, token), 200)["active"], false);
    // This PUT has no payload either, so the drawing has to survive two updates and the
    // inactivation between them.
    EXPECT_EQ(data_with(put("/api/templates/" + id,
                            json{{"name", "Formulário único"},
                                 {"description", ""},
                                 {"kind", "form"},
                                 {"active", true}}
                                .dump(),
                            token),
                        200)["active"],
              true);
    // The template must be active again by now. The form of this new application is built from
    // whatever drawing the template still holds.
    const json application = data_with(
        post("/api/applications/from-template",
             json{{"templateId", id}, {"code", "so-form"}, {"name", "Só formulário"}}.dump(),
             token),
        201);
    // The new application already has a version, and its id leads to the form.
    const json versions = data_of(
        get("/api/applications/" + application["id"].get<std::string>() + "/versions", token));
    const json form =
        data_of(get("/api/app-versions/" + versions[0]["id"].get<std::string>() + "/form", token));
    EXPECT_EQ(form["fields"], payload["form"]["fields"]);
}

// The request names only the application; the server picks the version and reports it as
// versionId.
TEST_F(CategoriesAndTemplates, SavingAnApplicationAsTemplateCopiesItsDefaultVersion) {
    const std::string token = sign_in("bruno.modelador");
    const json saved = data_with(post("/api/templates",
                                      json{{"name", "Reembolso (modelo)"},
                                           {"description", "Para novos reembolsos"},
                                           {"kind", "application"},
                                           {"applicationId", "app-reembolso"}}
                                          .dump(),
                                      token),
                                 201);
    EXPECT_EQ(saved["applicationId"], "app-reembolso");
    EXPECT_EQ(saved["versionId"], "ver-reembolso-1");
    const json application = data_with(
        post("/api/applications/from-template",
             json{{"templateId", saved["id"]}, {"code", "reembolso-2"}, {"name", "R2"}}.dump(),
             token),
        201);
    const std::string version = data_of(get(
        "/api/applications/" + application["id"].get<std::string>() + "/versions", token))[0]["id"];
    // The copy is compared with its source through the same endpoint, first the form fields and
    // then the autofill rules, so both parts have to pass through the template.
    EXPECT_EQ(data_of(get("/api/app-versions/" + version + "/form", token))["fields"],
              data_of(get("/api/app-versions/ver-reembolso-1/form", token))["fields"]);
    EXPECT_EQ(data_of(get("/api/app-versions/" + version + "/form/autofill", token))["rules"],
              data_of(get("/api/app-versions/ver-reembolso-1/form/autofill", token))["rules"]);
    // Contratos is in Joana's catalogue, not Bruno's. As the id arrives in the body and not in the
    // path, the refusal is 400 where the tests above get 404.
    EXPECT_EQ(
        post("/api/templates",
             json{{"name", "Alheio"}, {"kind", "application"}, {"applicationId", "app-contratos"}}
                 .dump(),
             token)
            ->status,
        400);
}

TEST_F(CategoriesAndTemplates, TemplatesListByKindAndSituation) {
    const std::string token = sign_in("bruno.modelador");
    EXPECT_EQ(ids(data_with(get("/api/templates?kind=form", token), 200)),
              std::vector<std::string>{"tpl-demo-contato"});
    EXPECT_EQ(ids(data_with(get("/api/templates?active=false", token), 200)),
              std::vector<std::string>{"tpl-demo-antigo"});
    // Both filters apply together, and the paginator takes the same ones as the list.
    EXPECT_EQ(data_with(get("/api/templates/paginator?kind=application&active=true", token),
                        200)["total"],
              3);
    // An unknown kind is refused both as a filter and in a body; only the second check looks for
    // the message of the field.
    EXPECT_EQ(get("/api/templates?kind=robot", token)->status, 400);
    const httplib::Result bad_kind =
        post("/api/templates", json{{"name", "X"}, {"kind", "robot"}}.dump(), token);
    EXPECT_EQ(body_of(bad_kind)["error"]["fields"]["kind"],
              "Informe o tipo: application, flow ou form.");
}

}  // namespace
}  // namespace devserver::testing
