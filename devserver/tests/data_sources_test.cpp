/*
 * Drives data sources through the HTTP routes: managing them, reading their items by search and
 * lookup, and using them in a form's fill rules. A modeller creates the sources, and a requester,
 * who may not manage them, reads the items. Fixed sources answer from the items stored with them
 * and dynamic ones from a named resolver. The parameterised tests create what they need inside
 * each case, so cases do not depend on one another. The last fixture replaces the server with one
 * that has a short resolver time limit.
 */
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "integrations/data_sources/repository.h"

namespace devserver::testing {
namespace {

using integrations::data_sources::DataSourceRepository;
using integrations::data_sources::DataSourceRow;
using integrations::data_sources::Item;
using integrations::data_sources::SourceType;
using nlohmann::json;

// The demo organisation with its teams; Bruno models, Diego only requests.
class DataSources : public CatalogTest {
  protected:
    // The base SetUp must come first, since the sign-in needs its server.
    void SetUp() override {
        CatalogTest::SetUp();
        m_modeller = sign_in("bruno.modelador");
    }

    // Creates a source as Bruno; its id.
    std::string create(const json& body) const {
        // A missing id gives an empty string here, and the mistake then shows in the request that
        // uses it.
        const json created = data_with(post("/api/data-sources", body.dump(), m_modeller), 201);
        return created.value("id", "");
    }

    // The name is "Fonte " plus the resolver, which the list test relies on for its order and its
    // search.
    std::string create_dynamic(const std::string& resolver, const json& params = json::array()) {
        return create(json{{"name", "Fonte " + resolver},
                           {"type", "dynamic"},
                           {"items", json::array()},
                           {"resolver", resolver},
                           {"params", params}});
    }

    // Writes a source straight through the repository, as the seed does.
    void insert(const DataSourceRow& row) const {
        // Passes by the routes, with their validation and their signed-in organisation, so a test
        // can place a source in an organisation nobody here has signed in to.
        m_server->server().database().write(
            [&](db::Connection& connection) { DataSourceRepository(connection).insert(row); });
    }

    // The rest must bring its own slash and be URL-encoded already; it is appended as it stands.
    static std::string source_path(const std::string& id, const std::string& rest = {}) {
        return "/api/data-sources/" + id + rest;
    }

    std::string m_modeller;
};

// Takes one source through its life: fixed, switched to dynamic, inactive, and active again.
TEST_F(DataSources, AreCreatedEditedInactivatedAndReactivated) {
    // The body is untidy on purpose: padded texts, a resolver on a fixed source, and item data in
    // three forms, as an object, as JSON in a string and as a blank string.
    const json body = json::parse(R"({"name":"  Cidades ","type":"fixed","resolver":"pessoas",
      "items":[{"id":" sp ","label":" São Paulo ","data":{"uf":"SP"}},
               {"id":"rj","label":"Rio de Janeiro","data":"{\"uf\": \"RJ\"}"},
               {"id":"bh","label":"Belo Horizonte","data":"  "}],
      "params":[{"name":" pais ","fromFieldId":" campo_pais "}]})");
    const json created = data_with(post("/api/data-sources", body.dump(), m_modeller), 201);
    const std::string id = created["id"];
    EXPECT_EQ(created["name"], "Cidades");
    EXPECT_EQ(created["type"], "fixed");
    EXPECT_FALSE(created.contains("resolver"));  // only dynamic sources keep one
    // Data given as a string is parsed, so "rj" comes back with an object, and the blank string
    // leaves "bh" without a data key.
    EXPECT_EQ(created["items"], json::parse(R"([{"id":"sp","label":"São Paulo","data":{"uf":"SP"}},
      {"id":"rj","label":"Rio de Janeiro","data":{"uf":"RJ"}},{"id":"bh","label":"Belo Horizonte"}])"));
    EXPECT_EQ(created["params"], json::parse(R"([{"name":"pais","fromFieldId":"campo_pais"}])"));
    EXPECT_EQ(created["active"], true);
    EXPECT_TRUE(created["createdAt"].is_string() && created["updatedAt"].is_string());

    // A switch to dynamic drops the items and keeps the parameters.
    const json edited = data_with(put(source_path(id),
                                      json::parse(R"({"name":"Pessoas","type":"dynamic",
      "items":[{"id":"x","label":"X"}],"resolver":" pessoas ",
      "params":[{"name":"pais","fromFieldId":"campo_pais"}]})")
                                          .dump(),
                                      m_modeller),
                                  200);
    EXPECT_EQ(edited["items"], json::array());
    EXPECT_EQ(edited["resolver"], "pessoas");
    EXPECT_EQ(edited["params"].size(), 1U);

    // The delete only makes the source inactive: the same id is edited again further down.
    EXPECT_EQ(data_with(del(source_path(id), m_modeller), 200)["active"], false);
    // An inactive source answers 409 and not 404, so a caller can tell it from an unknown one.
    const httplib::Result refused = get(source_path(id, "/search"), m_modeller);
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(error_code_of(refused), "datasource_inactive");

    // Sends the server's own earlier answer back as the body, with active set. Editing is
    // therefore also the way to undo a delete.
    json reactivate = edited;
    reactivate["active"] = true;
    EXPECT_EQ(data_with(put(source_path(id), reactivate.dump(), m_modeller), 200)["active"], true);
    // The search now answers again, from the resolver that the edit had set.
    EXPECT_EQ(get(source_path(id, "/search?q=carla"), m_modeller)->status, 200);
}

// Sends the same body twice under one Idempotency-Key. The second answer has the same status and
// id as the first, so a client may repeat a create whose answer it lost.
TEST_F(DataSources, ARepeatedCreateWithTheSameKeyMakesOneSource) {
    const std::string body = json{{"name", "Única"}, {"type", "fixed"}}.dump();
    const httplib::Headers key{{"Idempotency-Key", "fonte-unica-1"}};
    const json first = data_with(post("/api/data-sources", body, m_modeller, key), 201);
    const json again = data_with(post("/api/data-sources", body, m_modeller, key), 201);
    EXPECT_EQ(first["id"], again["id"]);
    // The name search, "Única" in URL encoding, shows that only one row was stored, which equal
    // ids in the answers would not prove by themselves.
    EXPECT_EQ(data_with(get("/api/data-sources/paginator?q=%C3%9Anica", m_modeller), 200)["total"],
              1);
}

// Listing, options and writes need the right to model; reading the items does not.
TEST_F(DataSources, NeedModelToListAndWrite) {
    const std::string requester = sign_in("diego.solicitante");
    const std::string id = create(json{{"name", "Cidades"}, {"type", "fixed"}});
    // A valid body, so that 403 can come only from the missing right and not from validation.
    const json body{{"name", "X"}, {"type", "fixed"}};
    EXPECT_EQ(get("/api/data-sources", requester)->status, 403);
    EXPECT_EQ(get("/api/data-sources/options", requester)->status, 403);
    EXPECT_EQ(post("/api/data-sources", body.dump(), requester)->status, 403);
    EXPECT_EQ(put(source_path(id), body.dump(), requester)->status, 403);
    EXPECT_EQ(del(source_path(id), requester)->status, 403);
    // Forms read items for everyone who fills them in.
    EXPECT_EQ(get(source_path(id, "/search"), requester)->status, 200);
}

// One refused body. The expected fields are compared whole, messages included, so changing a
// message means changing it here too.
struct BadBody {
    std::string name;
    std::string method;  // POST, or PUT on a fixed source
    json body;
    json fields;  // error.fields, whole
};

// Makes gtest name the case in its output instead of dumping bytes.
std::ostream& operator<<(std::ostream& out, const BadBody& c) {
    return out << c.name;
}

class DataSourceBody : public DataSources, public ::testing::WithParamInterface<BadBody> {};

// A body with several faults must report them all in one answer, not just the first.
TEST_P(DataSourceBody, IsRefusedWithEveryBadField) {
    const BadBody& c = GetParam();
    // For PUT a valid fixed source is created first, so that the id exists and the body is the
    // only thing to refuse.
    const httplib::Result result =
        c.method == "POST" ? post("/api/data-sources", c.body.dump(), m_modeller)
                           : put(source_path(create(json{{"name", "Fixa"}, {"type", "fixed"}})),
                                 c.body.dump(), m_modeller);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(error_code_of(result), "validation");
    EXPECT_EQ(body_of(result)["error"]["fields"], c.fields);
}

// Ids and names are compared after trimming: " a " repeats "a", and the later one gets the error.
// Item data must be an object: "[1]" and "null" parse but are not objects, while "{" does not
// parse and has its own message. The bare 7 is no item at all, so both its id and label count as
// missing. Of the two "categoria" parameters the first stands and params.5 is the duplicate. The
// reserved names are refused on a fixed source too.
INSTANTIATE_TEST_SUITE_P(
    DataSources, DataSourceBody,
    ::testing::Values(
        BadBody{"BlankNameAndNoResolver",
                "POST",
                {{"name", "  "}, {"type", "dynamic"}, {"resolver", " "}},
                {{"name", "Informe o nome."}, {"resolver", "Informe o resolvedor dinâmico."}}},
        BadBody{"LongName",
                "POST",
                {{"name", std::string(121, 'n')}, {"type", "fixed"}},
                {{"name", "O nome deve ter no máximo 120 caracteres."}}},
        BadBody{"UnknownResolver",
                "POST",
                {{"name", "ERP"}, {"type", "dynamic"}, {"resolver", "fornecedores_erp"}},
                {{"resolver",
                  "Resolvedor desconhecido. Use um destes: pessoas, equipes,"
                  " fornecedores_demo, falha_temporaria, lento."}}},
        BadBody{"UnknownType",
                "POST",
                {{"name", "X"}, {"type", "outra"}},
                {{"type", "Escolha o tipo: fixed ou dynamic."}}},
        BadBody{"Items",
                "POST",
                json::parse(R"({"name":"Itens","type":"fixed","items":[
                  {"id":"a","label":"A"},{"id":" a ","label":"B"},{"id":" ","label":""},
                  {"id":"c","label":"C","data":"[1]"},{"id":"d","label":"D","data":"{"},
                  {"id":"e","label":"E","data":[1]},{"id":"f","label":"F","data":"null"},7]})"),
                {{"items.1.id", "Identificador duplicado."},
                 {"items.2.id", "Informe o identificador."},
                 {"items.2.label", "Informe o rótulo."},
                 {"items.3.data", "Informe um objeto JSON válido."},
                 {"items.4.data", "JSON inválido."},
                 {"items.5.data", "Informe um objeto JSON válido."},
                 {"items.6.data", "Informe um objeto JSON válido."},
                 {"items.7.id", "Informe o identificador."},
                 {"items.7.label", "Informe o rótulo."}}},
        // The search text, the item id and the page travel as query keys beside the parameters.
        BadBody{"ParameterNames",
                "POST",
                json::parse(R"({"name":"P","type":"dynamic","resolver":"pessoas","params":[
                  {"name":" ","fromFieldId":"a"},{"name":"q","fromFieldId":"b"},
                  {"name":" id ","fromFieldId":"c"},{"name":"page","fromFieldId":"d"},
                  {"name":"categoria","fromFieldId":"e"},{"name":"categoria","fromFieldId":"f"}]})"),
                {{"params.0.name", "Informe o nome do parâmetro."},
                 {"params.1.name",
                  "Os nomes q, id e page são reservados para a consulta; escolha outro nome."},
                 {"params.2.name",
                  "Os nomes q, id e page são reservados para a consulta; escolha outro nome."},
                 {"params.3.name",
                  "Os nomes q, id e page são reservados para a consulta; escolha outro nome."},
                 {"params.5.name", "Parâmetro duplicado."}}},
        BadBody{"ParametersOfAFixedSource",
                "PUT",
                json::parse(R"({"name":"F","type":"fixed","params":[{"name":"q"}],
                                "active":"sim"})"),
                {{"params.0.name",
                  "Os nomes q, id e page são reservados para a consulta; escolha outro nome."},
                 {"active", "Use verdadeiro ou falso."}}},
        BadBody{"WrongShapes",
                "POST",
                json::parse(R"({"name":5,"type":"fixed","items":{},"params":"x"})"),
                {{"name", "Deve ser um texto."},
                 {"items", "Informe a lista de itens."},
                 {"params", "Informe a lista de parâmetros."}}}),
    [](const auto& param_info) { return param_info.param.name; });

// Adds three sources to the four seeded ones and makes one inactive, so that the list, its filters
// and the options can be told apart.
TEST_F(DataSources, ListWithFiltersAndOfferTheActiveOnesAsOptions) {
    const std::string cities = create(json{{"name", "Cidades"}, {"type", "fixed"}});
    const std::string people = create_dynamic("pessoas");
    const std::string teams = create_dynamic("equipes");
    // An inactive source stays in the unfiltered list but must drop out of the options. In that
    // list "Fonte equipes" and "Fonte pessoas" come before "Fornecedores", because "Fon" sorts
    // before "For".
    data_with(del(source_path(teams), m_modeller), 200);

    // By name, among the four the demo seeds.
    EXPECT_EQ(ids(data_with(get("/api/data-sources", m_modeller), 200)),
              (std::vector<std::string>{"ds-aprovadores", "ds-centros-custo", cities, "ds-equipes",
                                        teams, people, "ds-fornecedores"}));
    // Both filters apply together: the fixed sources go by their type, and the inactive "Fonte
    // equipes" by its state.
    EXPECT_EQ(
        ids(data_with(get("/api/data-sources?type=dynamic&active=true", m_modeller), 200)),
        (std::vector<std::string>{"ds-aprovadores", "ds-equipes", people, "ds-fornecedores"}));
    // The search is trimmed and ignores case: " CID " finds "Cidades".
    EXPECT_EQ(ids(data_with(get("/api/data-sources?q=%20CID%20", m_modeller), 200)),
              std::vector<std::string>{cities});
    // %25 is an encoded percent sign. No name holds one, so the result is empty; taken as a
    // wildcard it would match every name.
    EXPECT_EQ(ids(data_with(get("/api/data-sources?q=%25", m_modeller), 200)),
              std::vector<std::string>{});
    EXPECT_EQ(data_with(get("/api/data-sources/paginator?active=false", m_modeller), 200),
              json({{"total", 1}, {"pages", 1}, {"perPage", 12}}));
    // An unknown type is refused instead of being ignored, which would have answered with the
    // unfiltered list.
    EXPECT_EQ(get("/api/data-sources?type=lista", m_modeller)->status, 400);

    // Options pair an id with a label made of the name and the type in brackets, in the same order
    // as the list.
    EXPECT_EQ(
        data_with(get("/api/data-sources/options", m_modeller), 200),
        json::array(
            {json{{"value", "ds-aprovadores"}, {"label", "Aprovadores de reembolso (Dinâmica)"}},
             json{{"value", "ds-centros-custo"}, {"label", "Centros de custo (Fixa)"}},
             json{{"value", cities}, {"label", "Cidades (Fixa)"}},
             json{{"value", "ds-equipes"}, {"label", "Equipes (Dinâmica)"}},
             json{{"value", people}, {"label", "Fonte pessoas (Dinâmica)"}},
             json{{"value", "ds-fornecedores"}, {"label", "Fornecedores (Dinâmica)"}}}));
    EXPECT_EQ(data_with(get("/api/data-sources/options?q=pess", m_modeller), 200).size(), 1U);
}

// Search compares the query with the labels, and lookup compares the id. The two fail differently,
// as the end of the test shows.
TEST_F(DataSources, AFixedSourceSearchesItsLabelsAndLooksUpItsIds) {
    // The two "São" labels differ in case and both carry accents, so one plain query can test both
    // foldings.
    json items = json::array({json{{"id", "sp"}, {"label", "São Paulo"}, {"data", {{"uf", "SP"}}}},
                              json{{"id", "sj"}, {"label", "SÃO JOSÉ"}},
                              json{{"id", "rj"}, {"label", "Rio de Janeiro"}}});
    // Sixty more items make 63, enough to pass the limit of 50 on a search.
    for (int i = 0; i < 60; ++i) {
        items.push_back(json{{"id", "outra-" + std::to_string(i)}, {"label", "Outra cidade"}});
    }
    const std::string id = create(json{{"name", "Cidades"}, {"type", "fixed"}, {"items", items}});

    // "sao" has no accent and matches "São Paulo" as well as "SÃO JOSÉ": case and accents are both
    // ignored. The results keep the order in which the items were stored.
    EXPECT_EQ(ids(data_with(get(source_path(id, "/search?q=sao"), m_modeller), 200)),
              (std::vector<std::string>{"sp", "sj"}));
    // The query is "José" with its accent against a label in capitals, so the folding applies to
    // the query and the label alike.
    EXPECT_EQ(ids(data_with(get(source_path(id, "/search?q=Jos%C3%A9"), m_modeller), 200)),
              std::vector<std::string>{"sj"});
    // An empty search matches everything, so 50 of the 63 items come back and the rest are cut
    // without an error.
    EXPECT_EQ(data_with(get(source_path(id, "/search"), m_modeller), 200).size(), 50U);
    // The id is trimmed before it is compared, and the whole item comes back, data included.
    EXPECT_EQ(data_with(get(source_path(id, "/lookup?id=%20sp%20"), m_modeller), 200),
              json::parse(R"({"id":"sp","label":"São Paulo","data":{"uf":"SP"}})"));

    // 404 here means that the source was found but has no such item; its message sets it apart
    // from an unknown source. Leaving the id out altogether is a bad request, 400.
    const httplib::Result missing = get(source_path(id, "/lookup?id=mg"), m_modeller);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(body_of(missing)["error"]["message"], "Item não encontrado na fonte de dados.");
    EXPECT_EQ(get(source_path(id, "/lookup"), m_modeller)->status, 400);
}

// One request to a dynamic source. The source is a key of the map built in the test, since the
// real ids exist only once the sources are created.
struct Consult {
    std::string name;
    std::string source;  // which of the fixture's sources
    std::string query;   // "search?…" or "lookup?…"
    int status;
    std::vector<std::string> ids;  // the item ids answered, when 200
};

// Prints the case's name in a failure.
std::ostream& operator<<(std::ostream& out, const Consult& c) {
    return out << c.name;
}

// A hostile parameter value, URL-encoded: ' OR 1=1 --
constexpr std::string_view k_hostile = "%27%20OR%201%3D1%20--";

class DynamicSource : public DataSources, public ::testing::WithParamInterface<Consult> {};

// Sends each query as the requester, who may read items without the right to model.
TEST_P(DynamicSource, AnswersFromItsResolver) {
    const Consult& c = GetParam();
    // Declares that the query key "categoria" may reach the resolver; a source without this
    // declaration ignores the key.
    const json categoria = json::array({json{{"name", "categoria"}, {"fromFieldId", "cat"}}});
    // Every case creates all five sources and uses one. Two of them share the supplier resolver
    // and differ only in the declared parameter, which lets a pair of cases show what the
    // declaration does.
    const std::map<std::string, std::string, std::less<>> sources{
        {"pessoas", create_dynamic("pessoas")},
        {"equipes", create_dynamic("equipes")},
        {"fornecedores", create_dynamic("fornecedores_demo", categoria)},
        {"fornecedores_sem_parametro", create_dynamic("fornecedores_demo")},
        {"falha", create_dynamic("falha_temporaria")}};
    const httplib::Result result =
        get(source_path(sources.at(c.source), "/" + c.query), sign_in("diego.solicitante"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, c.status) << result->body;
    // For an error the status is the whole check; there is no data to read.
    if (c.status != 200) {
        return;
    }
    const json data = data_of(result);
    // A search answers with an array and a lookup with a single object; wrapping the object lets
    // one comparison serve both.
    EXPECT_EQ(ids(data.is_array() ? data : json::array({data})), c.ids);
}

// A ready query part, used after "?" in searches and after "&" in the lookup.
const std::string k_tech = "categoria=tecnologia";

// "ferias" and "ÉLISA" put the accent on one side only, and each still finds its person. Inactive
// people and teams, and people of another organisation, give 404 like unknown ids. The same
// category query yields three suppliers where the parameter is declared and all ten where it is
// not. " TECNOLOGIA " is trimmed and matched in any case. The hostile text is only a value: a
// search finds nothing and a lookup gives 404, with no error in the query itself. A failing
// resolver answers 502 to search and lookup alike.
INSTANTIATE_TEST_SUITE_P(
    DataSources, DynamicSource,
    ::testing::Values(
        Consult{"PeopleByName", "pessoas", "search?q=CARLA", 200, {"usr-carla"}},
        Consult{"PeopleWithoutTheLabelsAccent", "pessoas", "search?q=ferias", 200, {"usr-lucas"}},
        Consult{
            "PeopleWithoutTheQuerysAccent", "pessoas", "search?q=%C3%89LISA", 200, {"usr-elisa"}},
        Consult{"APerson", "pessoas", "lookup?id=usr-carla", 200, {"usr-carla"}},
        Consult{"AnInactivePerson", "pessoas", "lookup?id=usr-helena", 404, {}},
        Consult{"APersonOfAnotherOrganisation", "pessoas", "lookup?id=usr-joana", 404, {}},
        Consult{"ActiveTeams",
                "equipes",
                "search",
                200,
                {"team-demo-financeiro", "team-demo-operacoes"}},
        Consult{"AnInactiveTeam", "equipes", "lookup?id=team-demo-arquivo", 404, {}},
        Consult{"SuppliersOfACategory",
                "fornecedores",
                "search?" + k_tech,
                200,
                {"forn-006", "forn-005", "forn-007"}},
        Consult{"SuppliersOfACategoryByName",
                "fornecedores",
                "search?q=nuvem&categoria=%20TECNOLOGIA%20",
                200,
                {"forn-005"}},
        Consult{
            "ASupplierOutsideTheCategory", "fornecedores", "lookup?id=forn-001&" + k_tech, 404, {}},
        Consult{"ASupplier", "fornecedores", "lookup?id=forn-001", 200, {"forn-001"}},
        // Only declared parameters reach the resolver.
        Consult{"AnUndeclaredParameter",
                "fornecedores_sem_parametro",
                "search?" + k_tech,
                200,
                {"forn-006", "forn-010", "forn-009", "forn-003", "forn-002", "forn-005", "forn-001",
                 "forn-007", "forn-008", "forn-004"}},
        Consult{"AHostileCategory",
                "fornecedores",
                "search?categoria=" + std::string{k_hostile},
                200,
                {}},
        Consult{"AHostileSearch", "fornecedores", "search?q=" + std::string{k_hostile}, 200, {}},
        Consult{"AHostileId", "fornecedores", "lookup?id=" + std::string{k_hostile}, 404, {}},
        Consult{"AFailingSearch", "falha", "search", 502, {}},
        Consult{"AFailingLookup", "falha", "lookup?id=x", 502, {}}),
    [](const auto& param_info) { return param_info.param.name; });

// The data beside the id and label depends on the resolver: people carry an email, suppliers also
// their category, city and registration. Fill rules can copy these attributes into a form.
TEST_F(DataSources, ResolverItemsCarryTheirAttributes) {
    const std::string people = create_dynamic("pessoas");
    EXPECT_EQ(data_with(get(source_path(people, "/lookup?id=usr-carla"), m_modeller), 200),
              json::parse(R"({"id":"usr-carla","label":"Carla Executora",
                              "data":{"email":"carla.executora@demo.varnel.dev"}})"));
    const std::string suppliers = create_dynamic("fornecedores_demo");
    EXPECT_EQ(data_with(get(source_path(suppliers, "/lookup?id=forn-001"), m_modeller), 200),
              json::parse(R"({"id":"forn-001","label":"Papelaria Horizonte",
                "data":{"cnpj":"11.222.333/0001-81","categoria":"materiais",
                        "email":"vendas@papelaria-horizonte.example.com","cidade":"Campinas"}})"));
    const httplib::Result failed =
        get(source_path(create_dynamic("falha_temporaria"), "/search"), m_modeller);
    EXPECT_EQ(error_code_of(failed), "datasource_failed");
    // The failure is marked as one worth repeating, so a client can offer to try again.
    EXPECT_EQ(body_of(failed)["error"]["retryable"], true);
}

// All four routes must answer 404 for a source that exists but belongs to another organisation.
TEST_F(DataSources, AnotherOrganisationsSourceIsNotFound) {
    // Written directly, because a create through the route by this user would land in the demo
    // organisation.
    insert(DataSourceRow{"ds-segunda-cidades",
                         "org-segunda",
                         "Cities",
                         SourceType::fixed,
                         {Item{"ny", "New York", nullptr}},
                         {},
                         {},
                         true,
                         "2024-01-01T00:00:00Z",
                         "2024-01-01T00:00:00Z"});
    const std::string path = source_path("ds-segunda-cidades");
    // A valid body, so the PUT cannot be refused for its contents.
    const json body{{"name", "Mine"}, {"type", "fixed"}};
    // The list is built before the loop starts, so all four requests are sent before the first
    // check. The elements are taken by reference because httplib::Result cannot be copied.
    for (const httplib::Result& result :
         {get(path + "/search", m_modeller), get(path + "/lookup?id=ny", m_modeller),
          put(path, body.dump(), m_modeller), del(path, m_modeller)}) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404) << result->body;
    }
    // Only the demo's own four seeded sources.
    EXPECT_EQ(data_with(get("/api/data-sources/paginator", m_modeller), 200)["total"], 4);
}

// The reimbursement draft's seeded rule regra_3 fills the approver from a source of cost
// centres by the cost centre (target aprovador from "aprovador.nome").
const std::string k_fill_run = "/api/app-versions/ver-reembolso-2/form/autofill";

// Points a seeded rule at a new source and runs it three times: with an item that exists, with one
// that does not, and with the source made inactive.
TEST_F(DataSources, AFillRuleReadsItsSourceThroughTheFillRun) {
    // The name sits one level down in the data, which is what the rule's path "aprovador.nome"
    // walks into.
    const std::string centres =
        create(json{{"name", "Centros de custo"},
                    {"type", "fixed"},
                    {"items", json::parse(R"([{"id":"ti","label":"Tecnologia",
                        "data":{"aprovador":{"nome":"Ana Administradora"}}},
                        {"id":"rh","label":"Pessoas"}])")}});
    // The rules are saved as a whole set, so they are read first, changed in place and sent back
    // together.
    json rules = data_with(get(k_fill_run, m_modeller), 200)["rules"];
    // An ASSERT, because the lines below change the third rule by its position and would spoil
    // another one if the order were different.
    ASSERT_EQ(rules[2]["id"], "regra_3");
    rules[2]["source"]["dataSourceId"] = centres;
    // With a single target left, the patch and the skipped list can hold one entry at most, and
    // the comparisons below can be exact.
    rules[2]["targets"] = json::array({rules[2]["targets"][0]});  // the name only
    data_with(put(k_fill_run, json{{"rules", rules}}.dump(), m_modeller), 200);

    const std::string requester = sign_in("diego.solicitante");
    // Runs the rules as the requester would when choosing a cost centre in the form. The changed
    // field and its value travel together, and each run must answer 200.
    const auto fill = [&](const std::string& centre) {
        const json change{{"changedFieldId", "centro_custo"}, {"data", {{"centro_custo", centre}}}};
        return data_with(post(k_fill_run, change.dump(), requester), 200);
    };
    EXPECT_EQ(fill("ti"),
              json::parse(R"({"patch":{"aprovador":"Ana Administradora"},"skipped":[]})"));
    // An id the source does not hold is no error for the run: the field is skipped with a reason,
    // so the form stays usable.
    EXPECT_EQ(fill("xx")["skipped"],
              json::parse(R"([{"fieldId":"aprovador","reason":"datasource_item_not_found"}])"));
    // Once the source is inactive the same centre is skipped for a different reason. The search
    // route answers 409 in that state, but the fill run still gives 200.
    data_with(del(source_path(centres), m_modeller), 200);
    EXPECT_EQ(fill("ti")["skipped"],
              json::parse(R"([{"fieldId":"aprovador","reason":"datasource_unavailable"}])"));
}

// A resolver that works fills several fields at once; one that breaks fails the whole run, unlike
// a missing item, which only skips its field.
TEST_F(DataSources, AFillRuleOverAResolverFillsOrFailsTheRun) {
    const std::string people = create_dynamic("pessoas");
    const std::string failing = create_dynamic("falha_temporaria");
    // Builds a set with one rule over the given source. "email" is read from the item's data and
    // "label" from the item itself.
    const auto rules = [](const std::string& source) {
        const json targets = json::array(
            {json{{"fieldId", "email_contato"}, {"from", "email"}, {"overwrite", "always"}},
             json{{"fieldId", "titulo"}, {"from", "label"}}});
        return json{{"rules", json::array({json{
                                  {"trigger", "onChange"},
                                  {"sourceFieldId", "aprovador"},
                                  {"source", {{"kind", "datasource"}, {"dataSourceId", source}}},
                                  {"targets", targets}}})}};
    };
    // The value of the changed field is the id to look up, so "usr-carla" must be a person the
    // resolver knows.
    const json change{{"changedFieldId", "aprovador"}, {"data", {{"aprovador", "usr-carla"}}}};
    const std::string requester = sign_in("diego.solicitante");

    data_with(put(k_fill_run, rules(people).dump(), m_modeller), 200);
    EXPECT_EQ(data_with(post(k_fill_run, change.dump(), requester), 200)["patch"],
              json({{"email_contato", "carla.executora@demo.varnel.dev"},
                    {"titulo", "Carla Executora"}}));

    // Saving replaces the previous set, so only the rule over the failing source runs now.
    data_with(put(k_fill_run, rules(failing).dump(), m_modeller), 200);
    const httplib::Result failed = post(k_fill_run, change.dump(), requester);
    // The run passes the resolver's failure on as 502, marked as retryable, instead of answering
    // 200 with a skipped field.
    EXPECT_EQ(failed->status, 502);
    EXPECT_EQ(body_of(failed)["error"]["retryable"], true);
}

// A server whose resolvers get 200 ms per call.
class SlowDataSources : public DataSources {
  protected:
    // Builds its own server and does not call the base SetUp, because the limit has to be in the
    // options before the server starts. The sign-in follows, as it needs that server.
    void SetUp() override {
        Options options = test_options();
        // Captures the clock pointer itself rather than this, so the function kept in the options
        // does not refer back to the fixture.
        options.clock = [clock = m_clock] { return clock->now(); };
        options.data_source_time_limit = std::chrono::milliseconds(200);
        m_server = std::make_unique<RunningServer>(options);
        m_modeller = sign_in("bruno.modelador");
    }
};

// Checks both sides of the limit on one source: a quick answer passes and a slow one is cut off
// without waiting for it to finish.
TEST_F(SlowDataSources, AResolverPastTheLimitFailsAtTheLimit) {
    // The delay has to be a declared parameter, or the resolver would not receive it from the
    // query. The first request asks for 10 ms, well under the limit of 200.
    const std::string slow =
        create_dynamic("lento", json::array({json{{"name", "atraso_ms"}, {"fromFieldId", "a"}}}));
    // Quick enough: answers.
    EXPECT_EQ(ids(data_with(get(source_path(slow, "/search?atraso_ms=10&q=2"), m_modeller), 200)),
              std::vector<std::string>{"lento-2"});
    // Its usual two seconds: cut at the limit.
    const auto started = std::chrono::steady_clock::now();
    // No delay is given this time, so the resolver takes its own, far longer than the limit.
    const httplib::Result cut = get(source_path(slow, "/lookup?id=lento-1"), m_modeller);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(cut->status, 502);
    // Running out of time looks to the client just like a resolver that failed: 502, and worth
    // another try.
    EXPECT_EQ(body_of(cut)["error"]["retryable"], true);
    // 1500 ms lies between the limit of 200 and the resolver's two seconds: wide enough for a slow
    // machine, yet short enough to show that the request did not wait for the resolver. The time
    // is taken from the steady clock, not from the fixture's.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace devserver::testing
