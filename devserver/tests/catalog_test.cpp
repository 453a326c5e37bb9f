/*
 * Checks which applications and versions the catalogue endpoints offer to a signed-in person, and
 * what the option and access-group lists return. A test signs in for a token, sends a request with
 * it and compares the ids or the status of the answer with literals. The parameterised suites hold
 * cases that differ only in person, path or result. Tests that change state do so first, by an
 * endpoint or direct SQL, and then read the catalogue again. Ids are compared as vectors, so their
 * order counts too.
 */
#include <optional>
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class Catalog : public CatalogTest {
  protected:
    // Gives the token for acting in one organisation. With std::nullopt the token of sign_in is
    // returned as it is; otherwise it only pays for the switch, and the token in the switch's
    // answer takes its place. Callers must use the returned token, as the first one does not carry
    // the change.
    std::string session_in(const std::string& login,
                           const std::optional<std::string>& organization) const {
        std::string token = sign_in(login);
        if (organization) {
            token = data_of(post("/api/auth/switch-organization",
                                 json{{"orgId", *organization}}.dump(), token))["token"];
        }
        return token;
    }
};

// One person and the exact list expected, in order. An empty organization means that no switch is
// made after signing in.
struct VisibilityCase {
    std::string login;
    std::optional<std::string> organization;
    std::vector<std::string> applications;
};

// GoogleTest prints the parameter of a failing case with this operator, and would fall back to raw
// bytes without it. It has to stay in the namespace of the struct to be found by argument lookup.
std::ostream& operator<<(std::ostream& out, const VisibilityCase& c) {
    return out << c.login;
}

// The parameter comes from WithParamInterface and not TestWithParam, because Catalog already
// brings in ::testing::Test and a second copy of that base would be ambiguous.
class CatalogVisibility : public Catalog, public ::testing::WithParamInterface<VisibilityCase> {};

// Published applications (not Patrimônio, withdrawn, nor Admissão, a draft) that the person may
// request and that have a published version whose audiences reach them: Auditoria only reaches
// the Auditores role (Gabriela).
TEST_P(CatalogVisibility, ListsWhatThePersonMayRequest) {
    const std::string token = session_in(GetParam().login, GetParam().organization);
    // The list and the paginator's total come from two requests with one token, so both endpoints
    // have to apply the same visibility: for Gabriela, seven ids and a total of 7.
    EXPECT_EQ(ids(data_with(get("/api/catalog", token), 200)), GetParam().applications);
    EXPECT_EQ(data_with(get("/api/catalog/paginator", token), 200)["total"],
              GetParam().applications.size());
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, CatalogVisibility,
    ::testing::Values(
        VisibilityCase{"diego.solicitante",
                       std::nullopt,
                       {"app-chamados", "app-compras", "app-cadastro", "app-ferias",
                        "app-reembolso", "app-treinamentos"}},
        VisibilityCase{"gabi.duas",
                       "org-demo",
                       {"app-auditoria", "app-chamados", "app-compras", "app-cadastro",
                        "app-ferias", "app-reembolso", "app-treinamentos"}},
        // "request" on Férias only.
        VisibilityCase{"lucas.ferias", std::nullopt, {"app-ferias"}},
        VisibilityCase{"ana.admin",
                       std::nullopt,
                       {"app-chamados", "app-compras", "app-cadastro", "app-ferias",
                        "app-reembolso", "app-treinamentos"}},
        VisibilityCase{"joana.segunda", std::nullopt, {"app-contratos", "app-viagens"}}),
    [](const auto& param_info) {
        // Names of parameterised tests may hold only letters, digits and underscores, so
        // "gabi.duas" becomes "gabiduas". They must also be unique, so a second case for a login
        // already in the table would need a longer name.
        std::string name = param_info.param.login;
        std::erase(name, '.');
        return name;
    });

// Lacking the permission to request gives 403, for the whole list (Carla) or for one application
// (Lucas, who may request only Férias). A person who may request but is reached by no version gets
// 404 instead, as tested further down.
TEST_F(Catalog, IsRefusedWithoutRequestAnywhere) {
    EXPECT_EQ(get("/api/catalog", sign_in("carla.executora"))->status, 403);
    EXPECT_EQ(get("/api/catalog/app-compras/versions", sign_in("lucas.ferias"))->status, 403);
}

TEST_F(Catalog, FiltersByTextAndCategory) {
    const std::string token = sign_in("diego.solicitante");
    EXPECT_EQ(ids(data_with(get("/api/catalog?categoryId=cat-demo-pessoas", token), 200)),
              (std::vector<std::string>{"app-ferias", "app-treinamentos"}));
    // Upper-case "REEMB" has to find the code "reembolso", so the search ignores case and accepts
    // part of a word.
    const json entries = data_with(get("/api/catalog?q=REEMB", token), 200);
    // Fatal on purpose: the lines below index entries[0], and reading past the end of a const json
    // array is undefined.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]["code"], "reembolso");
    EXPECT_EQ(entries[0]["category"],
              json({{"id", "cat-demo-financeiro"}, {"name", "Financeiro"}}));
}

// The selection is the mode the endpoint reports, and versions are the ids it offers, in order.
struct ChoiceCase {
    std::string login;
    std::optional<std::string> organization;
    std::string application;
    std::string selection;
    std::vector<std::string> versions;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) {
    return out << c.login << " " << c.application;
}

class VersionChoice : public Catalog, public ::testing::WithParamInterface<ChoiceCase> {};

// Treinamentos lets the person choose: version 1 reaches everyone, 2 (the default) only the
// Financeiro team (Diego), 3 is withdrawn. Compras uses its default.
TEST_P(VersionChoice, OffersThePublishedVersionsThatReachThePerson) {
    const json choice = data_with(get("/api/catalog/" + GetParam().application + "/versions",
                                      session_in(GetParam().login, GetParam().organization)),
                                  200);
    EXPECT_EQ(choice["selection"], GetParam().selection);
    EXPECT_EQ(ids(choice["versions"]), GetParam().versions);
}

// Diego and Gabriela ask for the same application: he is offered version 2 and then 1, she only 1.
// The "default" cases offer a single version.
INSTANTIATE_TEST_SUITE_P(
    Catalog, VersionChoice,
    ::testing::Values(
        ChoiceCase{"diego.solicitante",
                   std::nullopt,
                   "app-treinamentos",
                   "explicit",
                   {"ver-treinamentos-2", "ver-treinamentos-1"}},
        ChoiceCase{"gabi.duas", "org-demo", "app-treinamentos", "explicit", {"ver-treinamentos-1"}},
        ChoiceCase{"diego.solicitante", std::nullopt, "app-compras", "default", {"ver-compras-1"}},
        ChoiceCase{"lucas.ferias", std::nullopt, "app-ferias", "default", {"ver-ferias-1"}}));

TEST_F(Catalog, UnderDefaultSelectionTheDefaultIsPreferredWhenItReachesThePerson) {
    const std::string bruno = sign_in("bruno.modelador");
    // This has to succeed before anything is compared: while the mode is still "explicit", Diego
    // would be offered both versions and the check below would fail for another reason.
    ASSERT_EQ(put("/api/applications/app-treinamentos",
                  json{{"name", "Treinamentos"}, {"versionSelection", "default"}}.dump(), bruno)
                  ->status,
              200);
    // Asks for the same application with different tokens, so the person is the only thing that
    // varies between the two comparisons.
    const auto versions_for = [&](const std::string& token) {
        return ids(data_of(get("/api/catalog/app-treinamentos/versions", token))["versions"]);
    };
    EXPECT_EQ(versions_for(sign_in("diego.solicitante")),
              std::vector<std::string>{"ver-treinamentos-2"});
    // The default does not reach Gabriela: she gets the newest version that does.
    EXPECT_EQ(versions_for(session_in("gabi.duas", "org-demo")),
              std::vector<std::string>{"ver-treinamentos-1"});
}

// The three 404s have different causes: no audience of Auditoria reaches Diego, Patrimônio is
// withdrawn, and Contratos is in Joana's catalogue and not in his. The status does not tell them
// apart.
TEST_F(Catalog, LeavesOutApplicationsWithoutAReachableVersion) {
    const std::string diego = sign_in("diego.solicitante");
    EXPECT_EQ(get("/api/catalog/app-auditoria/versions", diego)->status, 404);
    EXPECT_EQ(get("/api/catalog/app-patrimonio/versions", diego)->status, 404);
    EXPECT_EQ(get("/api/catalog/app-contratos/versions", diego)->status, 404);
    // Withdrawing Compras' only published version takes it out of the catalogue.
    ASSERT_EQ(
        post("/api/app-versions/ver-compras-1/unpublish", "", sign_in("bruno.modelador"))->status,
        200);
    // Diego's six applications from CatalogVisibility less app-compras leave five. His token dates
    // from before the withdrawal, so the list follows the present state and not the state at
    // sign-in.
    EXPECT_EQ(ids(data_of(get("/api/catalog", diego))),
              (std::vector<std::string>{"app-chamados", "app-cadastro", "app-ferias",
                                        "app-reembolso", "app-treinamentos"}));
}

TEST_F(Catalog, AnAccessGroupAudienceReachesItsTeamsWhileTheGroupIsActive) {
    const std::string bruno = sign_in("bruno.modelador");
    // The team joins the group by SQL on the running server's own database, before the version
    // names the group and before anyone's access is read.
    m_server->server().database().write([](db::Connection& connection) {
        connection
            .prepare(
                "INSERT INTO access_group_teams (group_id, team_id)"
                " VALUES ('grp-demo-relatorios', 'team-demo-operacoes')")
            .run();
    });
    // The inner braces build an array with one object, so the body names a single audience. It
    // replaces the former ones: Gabriela had access through the Auditores role, and the 404 at the
    // end of the test holds only if that role no longer counts.
    ASSERT_EQ(
        put("/api/app-versions/ver-auditoria-1/audiences",
            json{{"audiences", {{{"type", "group"}, {"id", "grp-demo-relatorios"}}}}}.dump(), bruno)
            ->status,
        200);
    // Gabriela is in the Operações team, which the group names; Diego is in neither.
    const std::string gabi = session_in("gabi.duas", "org-demo");
    EXPECT_EQ(get("/api/catalog/app-auditoria/versions", gabi)->status, 200);
    EXPECT_EQ(get("/api/catalog/app-auditoria/versions", sign_in("diego.solicitante"))->status,
              404);
    // Only the group's flag changes. Its team and the version's audience stay in place, so the
    // next 404 for the same token comes from the inactive group alone.
    m_server->server().database().write([](db::Connection& connection) {
        connection.prepare("UPDATE access_groups SET active = 0 WHERE id = 'grp-demo-relatorios'")
            .run();
    });
    EXPECT_EQ(get("/api/catalog/app-auditoria/versions", gabi)->status, 404);
}

// A path with its query, the person asking and the ids expected in order. An empty list means that
// nothing may match.
struct OptionCase {
    std::string path;
    std::string login;
    std::vector<std::string> ids;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
    return out << c.login << " " << c.path;
}

class Options : public Catalog, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, ListTheOrganisationsActiveRecordsMatchingTheSearch) {
    const json options = data_with(get(GetParam().path, sign_in(GetParam().login)), 200);
    EXPECT_EQ(ids(options), GetParam().ids);
    // An empty answer skips this loop, so for such a case the comparison of ids is the whole
    // check.
    for (const json& option : options) {
        EXPECT_TRUE(option["name"].is_string());
    }
}

// "DIEG" shows that case is ignored. "lucas.ferias@" finds a person named "Lucas Férias", so more
// than the name is searched. Gabriela appears in Joana's list although she can also switch to
// org-demo, as people may belong to two organisations.
INSTANTIATE_TEST_SUITE_P(
    Catalog, Options,
    ::testing::Values(
        OptionCase{"/api/users/options?q=DIEG", "bruno.modelador", {"usr-diego"}},
        OptionCase{"/api/users/options?q=lucas.ferias@", "bruno.modelador", {"usr-lucas"}},
        // Helena's account is inactive.
        OptionCase{"/api/users/options?q=Inativa", "bruno.modelador", {}},
        OptionCase{"/api/users/options", "joana.segunda", {"usr-gabi", "usr-joana"}},
        OptionCase{"/api/teams/options",
                   "bruno.modelador",
                   {"team-demo-financeiro", "team-demo-operacoes"}},
        OptionCase{"/api/teams/options?q=oper", "bruno.modelador", {"team-demo-operacoes"}},
        OptionCase{"/api/teams/options", "joana.segunda", {"team-segunda-legal"}},
        OptionCase{"/api/roles/options?q=gest", "bruno.modelador", {"role-demo-gestores"}},
        OptionCase{"/api/categories/options",
                   "diego.solicitante",
                   {"cat-demo-compras", "cat-demo-financeiro", "cat-demo-pessoas"}},
        OptionCase{"/api/access-groups?active=true&q=solicitantes",
                   "ana.admin",
                   {"grp-demo-solicitantes", "grp-demo-solicitantes-ferias"}},
        OptionCase{
            "/api/access-groups?operation=monitor", "ana.admin", {"grp-demo-monitoria-compras"}}));

TEST_F(Catalog, AccessGroupsAreForAdministratorsAndDescribeTheirGrants) {
    EXPECT_EQ(get("/api/access-groups?active=true", sign_in("bruno.modelador"))->status, 403);
    // "Solicitantes de" narrows the two groups that "solicitantes" finds in the table above to
    // one. %20 stands for the space in the query.
    const json groups =
        data_with(get("/api/access-groups?q=Solicitantes%20de", sign_in("ana.admin")), 200);
    ASSERT_EQ(groups.size(), 1U);
    // Equality of json values covers all keys, so an extra field in a user or a grant would fail
    // here as well.
    EXPECT_EQ(groups[0]["users"], json::parse(R"([{"id": "usr-lucas", "name": "Lucas Férias"}])"));
    EXPECT_EQ(groups[0]["grants"], json::parse(R"([{"operation": "request", "effect": "allow",
        "scopeType": "application", "scopeId": "app-ferias", "scopeName": "Férias"}])"));
    // Zero holds only if the data starts without inactive groups and the UPDATE of the
    // access-group audience test does not carry over into this one.
    EXPECT_EQ(data_with(get("/api/access-groups/paginator?active=false", sign_in("ana.admin")),
                        200)["total"],
              0);
}

}  // namespace
}  // namespace devserver::testing
