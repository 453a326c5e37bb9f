/*
 * Exercises the application endpoints of the development server over HTTP: creating, listing,
 * updating, copying from a template, publishing and unpublishing. A test signs in as a seeded
 * user, sends a request with that user's token, and compares either the unwrapped data or the
 * status and error code. The ids, totals and Portuguese messages expected here belong to the
 * seeded catalogue and the server's validation, so changing either means changing these tests.
 * Uniqueness and validation are table driven: a row holds the input and the expected answer, and a
 * parameterised test turns it into one create request.
 */
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class Applications : public CatalogTest {
  protected:
    // Hands back the raw result instead of the unwrapped data, so the same helper serves tests
    // that expect 201 and tests that expect a refusal.
    httplib::Result create(const json& body, const std::string& token) const {
        return post("/api/applications", body.dump(), token);
    }
};

TEST_F(Applications, CreatesWithTheCodeTrimmedAndLowerCased) {
    const std::string token = sign_in("bruno.modelador");
    // Code and name carry surrounding blanks on purpose. The code "  Novo-Processo_1 " must come
    // back as "novo-processo_1", while " Novo processo " is trimmed but keeps its capital.
    const json created = data_with(create(json{{"code", "  Novo-Processo_1 "},
                                               {"name", " Novo processo "},
                                               {"description", "Descrição"},
                                               {"categoryId", "cat-demo-pessoas"},
                                               {"maintainerUserIds", {"usr-bruno", "usr-ana"}}},
                                          token),
                                   201);
    EXPECT_EQ(created["code"], "novo-processo_1");
    EXPECT_EQ(created["name"], "Novo processo");
    EXPECT_EQ(created["status"], "draft");
    EXPECT_EQ(created["versionSelection"], "default");
    EXPECT_EQ(created["category"], json({{"id", "cat-demo-pessoas"}, {"name", "Pessoas"}}));
    // JSON arrays compare in order, so the maintainers have to come back in the order they were
    // sent, Bruno before Ana, with their names filled in from the ids.
    EXPECT_EQ(created["maintainers"],
              json::parse(R"([{"id": "usr-bruno", "name": "Bruno Modelador"},
        {"id": "usr-ana", "name": "Ana Administradora"}])"));
    EXPECT_EQ(created["pendingConfig"], json::array());
    // Reading the application back must give the same object as the create response, which shows
    // that the response describes what was stored.
    EXPECT_EQ(data_with(get("/api/applications/" + created["id"].get<std::string>(), token), 200),
              created);
}

struct TakenCase {
    std::string login;
    std::string code;
    int status;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TakenCase& c) {
    return out << c.login << " " << c.code;
}

class CodeUniqueness : public Applications, public ::testing::WithParamInterface<TakenCase> {};

// Demo holds compras and auditoria; Segunda holds contratos, viagens and its own auditoria.
TEST_P(CodeUniqueness, IsPerOrganisationAfterNormalising) {
    // The code is sent exactly as the row spells it, so the server has to normalise it before it
    // looks for a duplicate.
    const httplib::Result result =
        create(json{{"code", GetParam().code}, {"name", "Outro"}}, sign_in(GetParam().login));
    // A Result is false when no response arrived, and reading the status would then be invalid.
    // The ASSERT ends the test before that happens.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    if (GetParam().status == 409) {
        EXPECT_EQ(error_code_of(result), "application_code_taken");
        EXPECT_EQ(body_of(result)["error"]["fields"]["code"],
                  "Já existe um aplicativo com este código.");
    }
}

// "  COMPRAS " and "Contratos" collide only once trimmed and lower-cased. "contratos" succeeds for
// Bruno and "compras" for Joana because the existing holder of that code is in the other
// organisation.
INSTANTIATE_TEST_SUITE_P(Applications, CodeUniqueness,
                         ::testing::Values(TakenCase{"bruno.modelador", "compras", 409},
                                           TakenCase{"bruno.modelador", "  COMPRAS ", 409},
                                           TakenCase{"bruno.modelador", "auditoria", 409},
                                           TakenCase{"bruno.modelador", "contratos", 201},
                                           TakenCase{"joana.segunda", "compras", 201},
                                           TakenCase{"joana.segunda", "Contratos", 409}));

// A row holds just the part of the body that differs from a valid application, the key expected
// under the error's fields, and the exact message for it.
struct InvalidCase {
    std::string name;
    json body;
    std::string field;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const InvalidCase& c) {
    return out << c.name;
}

class InvalidApplication : public Applications,
                           public ::testing::WithParamInterface<InvalidCase> {};

// Starts from a body that is valid by itself and lays the row over it, so the row's own field is
// the one thing that can be refused.
TEST_P(InvalidApplication, IsRefusedWithTheFieldsMessage) {
    json body{{"code", "valido"}, {"name", "Válido"}};
    // A merge patch replaces or adds the keys it names and keeps the others: {"name": " "} leaves
    // the code "valido" and blanks the name. A null in a row would remove the key instead of
    // sending null.
    body.merge_patch(GetParam().body);
    const httplib::Result result = create(body, sign_in("bruno.modelador"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(error_code_of(result), "validation");
    EXPECT_EQ(body_of(result)["error"]["fields"][GetParam().field], GetParam().message)
        << result->body;
}

// The lengths sit just outside the limits: one character against a minimum of 2, 81 against a
// maximum of 80, 501 against 500. Row names become part of the test names, so they must be unique
// and free of blanks and hyphens.
INSTANTIATE_TEST_SUITE_P(
    Applications, InvalidApplication,
    ::testing::Values(
        InvalidCase{"blank_code", {{"code", "  "}}, "code", "Informe o código do aplicativo."},
        InvalidCase{"one_character",
                    {{"code", "a"}},
                    "code",
                    "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."},
        InvalidCase{"dotted_code",
                    {{"code", "a.b"}},
                    "code",
                    "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado."},
        InvalidCase{"blank_name", {{"name", " "}}, "name", "Informe o nome."},
        InvalidCase{"long_name",
                    {{"name", std::string(81, 'n')}},
                    "name",
                    "O nome deve ter no máximo 80 caracteres."},
        InvalidCase{"long_description",
                    {{"description", std::string(501, 'd')}},
                    "description",
                    "A descrição deve ter no máximo 500 caracteres."},
        InvalidCase{"inactive_category",
                    {{"categoryId", "cat-demo-legado"}},
                    "categoryId",
                    "Escolha uma categoria ativa."},
        InvalidCase{"category_of_another_organisation",
                    {{"categoryId", "cat-segunda-juridico"}},
                    "categoryId",
                    "Categoria não encontrada."},
        InvalidCase{"maintainer_of_another_organisation",
                    {{"maintainerUserIds", {"usr-joana"}}},
                    "maintainerUserIds",
                    "Escolha pessoas da organização."}),
    [](const auto& param_info) { return param_info.param.name; });

// Diego may not even list applications: he gets 403 there as well, not an empty list.
TEST_F(Applications, CreatingNeedsModelInTheOrganisation) {
    const httplib::Result result = create(json{{"code", "sem-direito"}, {"name", "Sem direito"}},
                                          sign_in("diego.solicitante"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(get("/api/applications", sign_in("diego.solicitante"))->status, 403);
}

TEST_F(Applications, ListsWithFiltersAndPaginator) {
    const std::string token = sign_in("bruno.modelador");
    EXPECT_EQ(ids(data_with(get("/api/applications?categoryId=cat-demo-pessoas", token), 200)),
              (std::vector<std::string>{"app-admissao", "app-ferias", "app-treinamentos"}));
    // The search text is in capitals and still finds app-patrimonio, so matching ignores case.
    EXPECT_EQ(ids(data_with(get("/api/applications?q=PATRI", token), 200)),
              (std::vector<std::string>{"app-patrimonio"}));
    EXPECT_EQ(ids(data_with(
                  get("/api/applications?status=draft&categoryId=cat-demo-pessoas", token), 200)),
              (std::vector<std::string>{"app-admissao"}));
    EXPECT_EQ(ids(data_with(get("/api/applications?maintainerId=usr-ana", token), 200)),
              (std::vector<std::string>{"app-treinamentos"}));
    // The total counts the filtered applications, not the whole catalogue: 7 published ones at 12
    // per page fit on 1 page.
    EXPECT_EQ(data_with(get("/api/applications/paginator?status=published", token), 200),
              json({{"total", 7}, {"pages", 1}, {"perPage", 12}}));
    // An unknown status is refused with 400 rather than treated as a filter that matches nothing.
    EXPECT_EQ(get("/api/applications?status=retired", token)->status, 400);
}

TEST_F(Applications, AnotherOrganisationsApplicationIsNotFound) {
    const std::string joana = sign_in("joana.segunda");
    // Reading, updating and unpublishing across organisations answer 404, not 403, so the reply
    // does not say that Joana lacks a right on an existing application.
    EXPECT_EQ(get("/api/applications/app-compras", joana)->status, 404);
    EXPECT_EQ(put("/api/applications/app-compras", json{{"name", "X"}}.dump(), joana)->status, 404);
    EXPECT_EQ(put("/api/applications/app-compras/unpublish", "", joana)->status, 404);
    EXPECT_EQ(ids(data_with(get("/api/applications", joana), 200)),
              (std::vector<std::string>{"app-auditoria-segunda", "app-contratos", "app-viagens"}));
    // The letter "a" also occurs in "compras", so a search that was not confined to Joana's
    // organisation would return more than these three.
    const json options = data_with(get("/api/applications/options?q=a", joana), 200);
    EXPECT_EQ(ids(options),
              (std::vector<std::string>{"app-auditoria-segunda", "app-contratos", "app-viagens"}));
}

TEST_F(Applications, UpdateKeepsTheCodeAndSetsTheVersionSelection) {
    const std::string token = sign_in("bruno.modelador");
    // The different code in the body is ignored rather than refused: the request succeeds and the
    // code stays "compras". A null category and an empty maintainer list clear what was there.
    const json updated = data_with(put("/api/applications/app-compras",
                                       json{{"code", "outro"},
                                            {"name", "Compras gerais"},
                                            {"description", ""},
                                            {"categoryId", nullptr},
                                            {"maintainerUserIds", json::array()},
                                            {"versionSelection", "explicit"}}
                                           .dump(),
                                       token),
                                   200);
    EXPECT_EQ(updated["code"], "compras");
    EXPECT_EQ(updated["name"], "Compras gerais");
    EXPECT_EQ(updated["category"], nullptr);
    EXPECT_EQ(updated["maintainers"], json::array());
    EXPECT_EQ(updated["versionSelection"], "explicit");
    // The body is otherwise acceptable, so the 400 comes from "random", which is not a known
    // version selection.
    EXPECT_EQ(put("/api/applications/app-compras",
                  json{{"name", "X"}, {"versionSelection", "random"}}.dump(), token)
                  ->status,
              400);
}

TEST_F(Applications, AnInactiveCategoryMayStayButNotBeChosenAnew) {
    const std::string token = sign_in("ana.admin");
    // The rest depends on the category having gone inactive, hence an ASSERT: with the category
    // still active, the refusal expected for app-compras would not come.
    ASSERT_EQ(del("/api/categories/cat-demo-pessoas", token)->status, 200);
    // The same body goes to both applications. app-ferias already has this category and may keep
    // it; app-compras does not, so for it the same id is a new choice and is refused.
    const json body{{"name", "Férias"}, {"categoryId", "cat-demo-pessoas"}};
    EXPECT_EQ(put("/api/applications/app-ferias", body.dump(), token)->status, 200);
    EXPECT_EQ(put("/api/applications/app-compras", body.dump(), token)->status, 400);
}

TEST_F(Applications, FromTemplateCopiesTheDrawingAndReportsWhatIsPending) {
    const std::string token = sign_in("bruno.modelador");
    const json created = data_with(post("/api/applications/from-template",
                                        json{{"templateId", "tpl-demo-integracao"},
                                             {"code", " Consulta "},
                                             {"name", "Consulta"}}
                                            .dump(),
                                        token),
                                   201);
    EXPECT_EQ(created["code"], "consulta");
    EXPECT_EQ(created["templateId"], "tpl-demo-integracao");
    std::vector<std::string> pending;
    // Joins type and element into one string, such as "integration@consultar", so a single
    // comparison checks the content, the number and the order of the pending items.
    for (const json& item : created["pendingConfig"]) {
        pending.push_back(item["type"].get<std::string>() + "@" +
                          item["elementId"].get<std::string>());
    }
    EXPECT_EQ(pending, (std::vector<std::string>{"integration@consultar", "responsible@decidir"}));
    const std::string app = created["id"];
    // Creating from a template also creates the first version, so there must be exactly one, a
    // draft with number 1. Its id leads to the copied form and flow below.
    const json versions = data_with(get("/api/applications/" + app + "/versions", token), 200);
    ASSERT_EQ(versions.size(), 1U);
    EXPECT_EQ(versions[0]["status"], "draft");
    EXPECT_EQ(versions[0]["number"], 1);
    const std::string version = versions[0]["id"];
    const json form = data_with(get("/api/app-versions/" + version + "/form", token), 200);
    ASSERT_EQ(form["fields"].size(), 1U);
    EXPECT_EQ(form["fields"][0]["id"], "documento");
    const json flow = data_with(get("/api/app-versions/" + version + "/flow", token), 200);
    EXPECT_EQ(flow["elements"].size(), 4U);
    EXPECT_EQ(flow["connections"].size(), 3U);
}

TEST_F(Applications, FromTemplateRefusesMissingInactiveAndForeignTemplates) {
    const std::string token = sign_in("bruno.modelador");
    // Code and name are valid here, so the template is the one thing left to refuse. The lambda
    // returns the message for templateId, or "" when the error names other fields, which then
    // fails the comparison. The code "novo" can be reused because no call succeeds.
    const auto refusal = [&](const std::string& template_id) {
        const httplib::Result result = post(
            "/api/applications/from-template",
            json{{"templateId", template_id}, {"code", "novo"}, {"name", "Novo"}}.dump(), token);
        EXPECT_EQ(result->status, 400) << result->body;
        return body_of(result)["error"]["fields"].value("templateId", "");
    };
    EXPECT_EQ(refusal(""), "Selecione um template.");
    EXPECT_EQ(refusal("tpl-demo-antigo"), "Escolha um template ativo.");
    EXPECT_EQ(refusal("tpl-segunda-contratos"), "Template não encontrado.");
}

// The steps build on one another. app-compras starts out published, so Diego's 403 is about his
// right and not about the state. Bruno then unpublishes it, a second unpublish finds nothing to
// undo, and publishing works again because its published version is still there. app-admissao has
// no such version and gets 409.
TEST_F(Applications, PublishingTheApplicationNeedsAPublishedVersionAndTheRight) {
    const std::string bruno = sign_in("bruno.modelador");
    const httplib::Result draft = put("/api/applications/app-admissao/publish", "", bruno);
    EXPECT_EQ(draft->status, 409);
    EXPECT_EQ(error_code_of(draft), "application_without_published_version");
    EXPECT_EQ(
        put("/api/applications/app-compras/unpublish", "", sign_in("diego.solicitante"))->status,
        403);
    EXPECT_EQ(data_with(put("/api/applications/app-compras/unpublish", "", bruno), 200)["status"],
              "unpublished");
    EXPECT_EQ(error_code_of(put("/api/applications/app-compras/unpublish", "", bruno)),
              "application_not_published");
    EXPECT_EQ(data_with(put("/api/applications/app-compras/publish", "", bruno), 200)["status"],
              "published");
}

}  // namespace
}  // namespace devserver::testing
