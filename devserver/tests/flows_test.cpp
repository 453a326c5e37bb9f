/*
 * Drives the flow, validation, element type and expression endpoints of a test server over HTTP.
 * The path through a save is to sign in, read the flow for its current revision, PUT a body that
 * carries it, and look at what the server then answers or stores. The order matters because each
 * accepted save raises the revision by one, so a body made from an older read is refused.
 * Parameterised suites run the same steps over tables of requests: versions of another
 * organisation, malformed saves and expressions to check.
 */
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "seed/demo_flows.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// The draft that the save tests share. It must stay a draft in the seed data, or its saves would
// answer 409 version_not_draft.
constexpr std::string_view k_flow_path = "/api/app-versions/ver-compras-2/flow";

class Flows : public ServerTest {
  protected:
    httplib::Result put(const std::string& path, const std::string& body,
                        std::string_view token) const {
        return client().Put(path, {{"Authorization", "Bearer " + std::string{token}}}, body,
                            "application/json");
    }

    // Returns the data part of the answer, revision included. It uses EXPECT because googletest's
    // ASSERT macros return without a value and do not compile in a function that returns json.
    json flow_of(std::string_view version, const std::string& token) const {
        const httplib::Result result =
            get("/api/app-versions/" + std::string{version} + "/flow", token);
        EXPECT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }

    // The answer holds the lists blocking and warnings. It concerns the stored flow, so a test
    // saves first and asks afterwards.
    json validation_of(std::string_view version, const std::string& token) const {
        const httplib::Result result =
            get("/api/app-versions/" + std::string{version} + "/validation", token);
        EXPECT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }

    void seed_flows() const {
        m_server->server().database().write(
            [](db::Connection& connection) { seed::seed_demo_flows(connection); });
    }

    // Turns each issue into code@element, such as missing_outgoing@servico. An issue without an
    // element ends in a bare @. The set drops order and repeats, so the comparisons do not depend
    // on the order in which the server lists the issues.
    static std::set<std::string> codes(const json& issues) {
        std::set<std::string> list;
        for (const json& issue : issues) {
            list.insert(issue.value("code", "") + "@" + issue.value("elementId", ""));
        }
        return list;
    }
};

// Keys the server does not know, at every level the page may put them.
const json k_flow = json::parse(R"({
  "elements": [
    {"id": "inicio", "type": "startEvent", "name": "Início", "position": {"x": 40, "y": 100},
     "size": {"w": 48, "h": 48}, "layer": "principal"},
    {"id": "aprovar", "type": "humanTask", "name": "Aprovar", "position": {"x": 140, "y": 88},
     "size": {"w": 144, "h": 72},
     "config": {"assigneeType": "user", "assignee": "usr-carla", "corDoCartao": "#ffcc00",
                "actions": [{"id": "a1", "type": "approve", "label": "Aprovar", "extra": [1, 2]}]}},
    {"id": "fim", "type": "endEvent", "name": "Fim", "position": {"x": 360, "y": 100},
     "config": {"scope": "process"}}
  ],
  "connections": [
    {"id": "c1", "sourceId": "inicio", "targetId": "aprovar", "order": 1, "rotulo": "entrada"},
    {"id": "c2", "sourceId": "aprovar", "targetId": "fim", "order": 1,
     "condition": {">": [{"var": "valor_total"}, 0]}, "waypoints": [{"x": 300, "y": 124}]}
  ]
})");

// Works on a copy, so k_flow itself never gains a revision and can be compared with the stored
// elements later.
json save_body(std::int64_t revision, const json& flow = k_flow) {
    json body = flow;
    body["revision"] = revision;
    return body;
}

TEST_F(Flows, ASaveKeepsEveryKeyAndRaisesTheRevision) {
    const std::string token = sign_in("bruno.modelador");
    const json before = flow_of("ver-compras-2", token);
    const json published = flow_of("ver-compras-1", token);
    // The start value belongs to the seed data, so the test relies only on the step: a save that
    // sends n is answered with n + 1.
    const std::int64_t revision = before["revision"].get<std::int64_t>();

    const httplib::Result saved = put(std::string{k_flow_path}, save_body(revision).dump(), token);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    const json answer = data_of(saved);
    EXPECT_EQ(answer["revision"], revision + 1);
    // Equal as a whole, so unknown keys such as layer, corDoCartao and extra must come back too,
    // in nested objects as well as directly on an element.
    EXPECT_EQ(answer["elements"], k_flow["elements"]);
    EXPECT_EQ(answer["connections"], k_flow["connections"]);
    EXPECT_TRUE(answer["updatedAt"].is_string());
    // The later read must match the answer to the save in full, updatedAt included, so a client
    // may keep the answer as its new state.
    EXPECT_EQ(flow_of("ver-compras-2", token), answer);
    // The published version it was made from is another document.
    EXPECT_EQ(flow_of("ver-compras-1", token), published);
}

TEST_F(Flows, AnEmptyFlowReadsWithRevisionAndEmptyLists) {
    const std::string token = sign_in("bruno.modelador");
    const httplib::Result created =
        post("/api/applications/app-ferias/versions", json::object().dump(), token);
    ASSERT_EQ(created->status, 201) << created->body;
    const json flow = flow_of(data_of(created)["id"].get<std::string>(), token);
    // A flow that was never saved still answers with a revision and both lists. The exact
    // comparison also shows that updatedAt is left out until there is a save.
    EXPECT_EQ(flow, json::parse(R"({"revision":0,"elements":[],"connections":[]})"));
}

TEST_F(Flows, ASaveOfAnOldRevisionConflictsAndChangesNothing) {
    const std::string token = sign_in("bruno.modelador");
    const std::int64_t revision = flow_of("ver-compras-2", token)["revision"].get<std::int64_t>();
    ASSERT_EQ(put(std::string{k_flow_path}, save_body(revision).dump(), token)->status, 200);
    json other = k_flow;
    other["elements"] = json::array();
    // A second user still holds the old revision. With n at the start, the first save stored n +
    // 1, and this one sends n again with an empty element list that would show if it got through.
    const httplib::Result stale =
        put(std::string{k_flow_path}, save_body(revision, other).dump(), sign_in("ana.admin"));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(error_code_of(stale), "revision_conflict");
    const json stored = flow_of("ver-compras-2", token);
    EXPECT_EQ(stored["revision"], revision + 1);
    EXPECT_EQ(stored["elements"], k_flow["elements"]);
}

TEST_F(Flows, OnlyDraftsCanBeSaved) {
    const std::string token = sign_in("bruno.modelador");
    const json before = flow_of("ver-compras-1", token);
    // The body carries the published version's current revision, so the refusal can only come from
    // its status. Both conflicts answer 409, and only the error code tells them apart.
    const httplib::Result result =
        put("/api/app-versions/ver-compras-1/flow", save_body(before["revision"]).dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 409);
    EXPECT_EQ(error_code_of(result), "version_not_draft");
    EXPECT_EQ(flow_of("ver-compras-1", token), before);
}

TEST_F(Flows, SavingNeedsModelReadingDoesNot) {
    const std::string token = sign_in("carla.executora");
    // This account may read the flow but not save it, so the same token gives 200 here and 403
    // below.
    const json before = flow_of("ver-compras-2", token);
    const httplib::Result result =
        put(std::string{k_flow_path}, save_body(before["revision"]).dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(error_code_of(result), "forbidden");
    EXPECT_EQ(flow_of("ver-compras-2", token), before);
    EXPECT_EQ(get(std::string{k_flow_path})->status, 401);
}

struct IsolationCase {
    std::string method;
    std::string path;
    json body;
};

std::ostream& operator<<(std::ostream& out, const IsolationCase& c) {
    return out << c.method << " " << c.path;
}

class FlowIsolation : public Flows, public ::testing::WithParamInterface<IsolationCase> {};

// Joana administers the second organisation: everything, but only there.
TEST_P(FlowIsolation, AnotherOrganisationsVersionIsNotFound) {
    const std::string token = sign_in("joana.segunda");
    const IsolationCase& c = GetParam();
    // Anything that is neither GET nor POST is sent as PUT, so a new method in the table needs a
    // branch here.
    const httplib::Result result = c.method == "GET"    ? get(c.path, token)
                                   : c.method == "POST" ? post(c.path, c.body.dump(), token)
                                                        : put(c.path, c.body.dump(), token);
    ASSERT_TRUE(result);
    // 404 with the code not_found is also what an unknown version id gets from the expression
    // endpoint, so the answer does not tell that the version exists elsewhere.
    EXPECT_EQ(result->status, 404) << result->body;
    EXPECT_EQ(error_code_of(result), "not_found");
    // The same token works on a version of its own organisation, which rules out the account or
    // the route as the cause of the 404.
    EXPECT_EQ(get("/api/app-versions/ver-contratos-2/flow", token)->status, 200);
    EXPECT_EQ(get("/api/app-versions/ver-contratos-2/validation", token)->status, 200);
}

// The PUTs send revisions 0 and 1. At most one can match the stored revision, yet both must get
// 404, so a revision conflict never shows through. The POST names the version in its body rather
// than its path.
INSTANTIATE_TEST_SUITE_P(
    Flows, FlowIsolation,
    ::testing::Values(IsolationCase{"GET", "/api/app-versions/ver-compras-2/flow", nullptr},
                      IsolationCase{"PUT", "/api/app-versions/ver-compras-2/flow", save_body(0)},
                      IsolationCase{"PUT", "/api/app-versions/ver-compras-2/flow", save_body(1)},
                      IsolationCase{"GET", "/api/app-versions/ver-compras-2/validation", nullptr},
                      IsolationCase{"POST", "/api/expressions/validate",
                                    json{{"versionId", "ver-compras-2"}, {"expression", true}}}));

// The body may leave out revision or give it a special value; the test below settles what is sent.
struct BadSave {
    std::string name;
    json body;
    std::string field;  // the member the validation error names
};

std::ostream& operator<<(std::ostream& out, const BadSave& c) {
    return out << c.name;
}

class FlowSaveRefused : public Flows, public ::testing::WithParamInterface<BadSave> {};

TEST_P(FlowSaveRefused, NamesTheMemberAndStoresNothing) {
    const std::string token = sign_in("bruno.modelador");
    const json before = flow_of("ver-compras-2", token);
    json body = GetParam().body;
    // A body without revision gets the current one, so the named member is the only fault. A
    // revision such as -1 is sent as written. The text loaded is removed again, because simply
    // omitting revision in the table would have it filled in.
    if (!body.contains("revision")) {
        body["revision"] = before["revision"];
    } else if (body["revision"] == "loaded") {
        body.erase("revision");
    }
    const httplib::Result result = put(std::string{k_flow_path}, body.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(error_code_of(result), "validation");
    // fields is keyed by the path of the member, such as elements[3].id. Other members may be
    // named beside it.
    EXPECT_TRUE(body_of(result)["error"]["fields"].contains(GetParam().field)) << result->body;
    EXPECT_EQ(flow_of("ver-compras-2", token), before);
}

// k_flow has three elements and is accepted as it stands, so the added one is elements[3] and the
// only fault. Adding an element to k_flow moves that index in the table below.
json with_element(json element) {
    json flow = k_flow;
    flow["elements"].push_back(std::move(element));
    return flow;
}

// k_flow has two connections, so the added one is connections[2].
json with_connection(json connection) {
    json flow = k_flow;
    flow["connections"].push_back(std::move(connection));
    return flow;
}

// A repeated id is reported on the later of the two: fim is already elements[2], but the error
// names elements[3]. A size of 0 by 40 is refused, although both are numbers. The case name
// becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Flows, FlowSaveRefused,
    ::testing::Values(
        // "loaded" stands for a body without revision.
        BadSave{"no_revision", json{{"revision", "loaded"}, {"elements", json::array()}},
                "revision"},
        BadSave{"negative_revision", json{{"revision", -1}, {"elements", json::array()}},
                "revision"},
        BadSave{"text_revision", json{{"revision", "1"}, {"elements", json::array()}}, "revision"},
        BadSave{"no_elements", json{{"connections", json::array()}}, "elements"},
        BadSave{"elements_not_a_list", json{{"elements", json::object()}}, "elements"},
        BadSave{"connections_not_a_list", json{{"elements", json::array()}, {"connections", "c1"}},
                "connections"},
        BadSave{"element_not_an_object", json{{"elements", json::array({"inicio"})}},
                "elements[0]"},
        BadSave{"element_without_id", with_element(json{{"type", "endEvent"}}), "elements[3].id"},
        BadSave{"repeated_element_id", with_element(json{{"id", "fim"}, {"type", "endEvent"}}),
                "elements[3].id"},
        BadSave{"element_without_type", with_element(json{{"id", "x"}, {"type", ""}}),
                "elements[3].type"},
        BadSave{"position_not_numbers",
                with_element(json{{"id", "x"}, {"type", "endEvent"}, {"position", {{"x", "10"}}}}),
                "elements[3].position"},
        BadSave{
            "empty_size",
            with_element(json{{"id", "x"}, {"type", "endEvent"}, {"size", {{"w", 0}, {"h", 40}}}}),
            "elements[3].size"},
        BadSave{"config_a_list",
                with_element(json{{"id", "x"}, {"type", "endEvent"}, {"config", json::array()}}),
                "elements[3].config"},
        BadSave{"connection_without_source",
                with_connection(json{{"id", "c3"}, {"targetId", "fim"}}),
                "connections[2].sourceId"},
        BadSave{"repeated_connection_id",
                with_connection(json{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "fim"}}),
                "connections[2].id"},
        BadSave{"fractional_order",
                with_connection(json{
                    {"id", "c3"}, {"sourceId", "inicio"}, {"targetId", "fim"}, {"order", 1.5}}),
                "connections[2].order"},
        BadSave{
            "default_as_text",
            with_connection(json{
                {"id", "c3"}, {"sourceId", "inicio"}, {"targetId", "fim"}, {"isDefault", "true"}}),
            "connections[2].isDefault"}),
    [](const ::testing::TestParamInfo<BadSave>& test) { return test.param.name; });

// The graph is stored as drawn, whatever its faults; the validation names them.
TEST_F(Flows, AFaultyGraphIsStoredAndTheValidationNamesItsFaults) {
    const std::string token = sign_in("bruno.modelador");
    const json flow = json::parse(R"({
      "elements": [
        {"id": "tarefa", "type": "humanTask", "name": "Tarefa"},
        {"id": "servico", "type": "serviceTask", "name": "Serviço", "config": {"connectorId": "c"}},
        {"id": "decisao", "type": "exclusiveGateway", "name": "Decisão"}
      ],
      "connections": [
        {"id": "c1", "sourceId": "tarefa", "targetId": "decisao"},
        {"id": "c2", "sourceId": "decisao", "targetId": "servico",
         "condition": {"==": [{"var": "prioridade"}, "alta"]}},
        {"id": "c3", "sourceId": "servico", "targetId": "sumiu"},
        {"id": "c4", "sourceId": "tarefa", "targetId": "tarefa"}
      ]
    })");
    const std::int64_t revision = flow_of("ver-compras-2", token)["revision"].get<std::int64_t>();
    const httplib::Result saved =
        put(std::string{k_flow_path}, save_body(revision, flow).dump(), token);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(data_of(saved)["connections"], flow["connections"]);

    const json validation = validation_of("ver-compras-2", token);
    // sumiu exists nowhere, so c3 is reported on its source servico. It is also the only
    // connection out of servico, which therefore counts as having no way out. decisao is named
    // because c2, which leaves it, asks for prioridade, a field the form lacks. The sets must be
    // equal, so an extra code fails as well.
    EXPECT_EQ(
        codes(validation["blocking"]),
        (std::set<std::string>{
            "missing_start_event@", "missing_end_event@", "human_task_missing_assignee@tarefa",
            "service_task_missing_operation@servico", "connection_missing_element@servico",
            "missing_outgoing@servico", "condition_unknown_field@decisao"}));
    // Only c2 leaves decisao, so the gateway has nothing to choose between. c4 runs from tarefa
    // back to tarefa.
    EXPECT_EQ(
        codes(validation["warnings"]),
        (std::set<std::string>{"gateway_single_path@decisao", "connection_self_loop@tarefa"}));
    for (const json& issue : validation["blocking"]) {
        EXPECT_FALSE(issue["message"].get<std::string>().empty());
        EXPECT_FALSE(issue["fix"].get<std::string>().empty());
    }
}

TEST_F(Flows, TheValidationReadsTheVersionsOwnForm) {
    const std::string token = sign_in("bruno.modelador");
    // The gateway g has one path with a condition and one default, which leaves the field
    // quantidade as the only thing that can be judged differently between the two versions.
    const json flow = json::parse(R"({
      "elements": [
        {"id": "s", "type": "startEvent"}, {"id": "g", "type": "exclusiveGateway"},
        {"id": "e", "type": "endEvent"}, {"id": "f", "type": "endEvent"}],
      "connections": [
        {"id": "c1", "sourceId": "s", "targetId": "g"},
        {"id": "c2", "sourceId": "g", "targetId": "e", "condition": {">": [{"var": "quantidade"}, 1]}},
        {"id": "c3", "sourceId": "g", "targetId": "f", "isDefault": true}]})");
    const std::int64_t revision = flow_of("ver-compras-2", token)["revision"].get<std::int64_t>();
    ASSERT_EQ(put(std::string{k_flow_path}, save_body(revision, flow).dump(), token)->status, 200);
    EXPECT_EQ(validation_of("ver-compras-2", token),
              json::parse(R"({"blocking":[],"warnings":[]})"));

    // The same condition on a version whose form lacks the field.
    const httplib::Result created =
        post("/api/applications/app-compras/versions", json::object().dump(), token);
    ASSERT_EQ(created->status, 201);
    const std::string bare = data_of(created)["id"].get<std::string>();
    // A new version stands at revision 0, so the save can send 0 without reading first.
    ASSERT_EQ(put("/api/app-versions/" + bare + "/flow", save_body(0, flow).dump(), token)->status,
              200);
    // The issue is on g, the source of the connection with the condition, not on c2.
    EXPECT_EQ(codes(validation_of(bare, token)["blocking"]),
              (std::set<std::string>{"condition_unknown_field@g"}));
}

TEST_F(Flows, TheSeededFlowsAreSoundAndTheLargeOneIsComplete) {
    seed_flows();
    seed_flows();  // a second run changes nothing
    const std::string token = sign_in("bruno.modelador");
    // The published Compras and Reembolso are the short flows requests run on.
    for (const auto& [version, elements] :
         std::vector<std::pair<std::string, std::size_t>>{{"ver-compras-1", 5},
                                                          {"ver-reembolso-1", 3},
                                                          {"ver-compras-2", 10},
                                                          {"ver-ferias-2", 10}}) {
        const json flow = flow_of(version, token);
        // Still 1 after two runs: had the second one saved again, the revision would have gone up.
        EXPECT_EQ(flow["revision"], 1) << version;
        EXPECT_EQ(flow["elements"].size(), elements) << version;
        EXPECT_EQ(validation_of(version, token), json::parse(R"({"blocking":[],"warnings":[]})"))
            << version;
    }
    EXPECT_EQ(flow_of("ver-contratos-1", sign_in("joana.segunda"))["revision"], 1);

    const httplib::Result version = get("/api/app-versions/ver-grande-1", token);
    ASSERT_EQ(version->status, 200) << version->body;
    EXPECT_EQ(data_of(version)["applicationId"], "app-grande");
    EXPECT_EQ(data_of(version)["status"], "draft");
    const json large = flow_of("ver-grande-1", token);
    ASSERT_EQ(large["elements"].size(), 10000U);
    // With 10000 elements the limits mean more than 12000 and fewer than 13000 connections.
    const double ratio = static_cast<double>(large["connections"].size()) / 10000.0;
    EXPECT_GT(ratio, 1.2);
    EXPECT_LT(ratio, 1.3);
    std::set<std::string> ids;
    for (const json& element : large["elements"]) {
        ids.insert(element["id"].get<std::string>());
    }
    // The set drops repeated ids, so 10000 entries prove that each id occurs once.
    EXPECT_EQ(ids.size(), 10000U);
    const json validation = validation_of("ver-grande-1", token);
    EXPECT_EQ(validation["blocking"], json::array()) << validation["blocking"].dump(2);
    EXPECT_EQ(validation["warnings"], json::array()) << validation["warnings"].size();
}

TEST_F(Flows, TheCatalogueListsEveryKindWithItsCategory) {
    const httplib::Result result = get("/api/flow/element-types", sign_in("carla.executora"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    std::map<std::string, std::string> categories;
    for (const json& kind : data_of(result)) {
        EXPECT_FALSE(kind["label"].get<std::string>().empty());
        EXPECT_TRUE(kind["configSchema"].is_object());
        categories[kind["type"].get<std::string>()] = kind["category"].get<std::string>();
    }
    // The count comes before the lookups because operator[] on a map inserts a missing key: asking
    // for an absent agent first would add an entry and raise the size.
    EXPECT_EQ(categories.size(), 16U);
    EXPECT_EQ(categories["agent"], "task");
    EXPECT_EQ(categories["endEvent"], "event");
    EXPECT_EQ(categories["parallelGateway"], "gateway");
    EXPECT_EQ(categories["callActivity"], "subprocess");
    EXPECT_EQ(get("/api/flow/element-types")->status, 401);
}

// status decides how answer is read: at 200 it is the whole data, at 400 the name of the refused
// member, and at 404 it is not looked at.
struct ExpressionRequest {
    std::string name;
    json body;
    int status;
    json answer;  // the data, or the field of a validation error
};

std::ostream& operator<<(std::ostream& out, const ExpressionRequest& c) {
    return out << c.name;
}

class ExpressionValidate : public Flows, public ::testing::WithParamInterface<ExpressionRequest> {};

TEST_P(ExpressionValidate, AnswersTheCheck) {
    const httplib::Result result =
        post("/api/expressions/validate", GetParam().body.dump(), sign_in("bruno.modelador"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    if (GetParam().status == 400) {
        EXPECT_EQ(error_code_of(result), "validation");
        EXPECT_TRUE(
            body_of(result)["error"]["fields"].contains(GetParam().answer.get<std::string>()))
            << result->body;
        return;
    }
    if (GetParam().status == 404) {
        EXPECT_EQ(error_code_of(result), "not_found");
        return;
    }
    // The whole object is compared, so a valid expression must answer without an error member.
    EXPECT_EQ(data_of(result), GetParam().answer);
}

// A reference counts by its first part: itens.0.col_valor is listed as itens. Without versionId
// there is no form to look in, so the unknown cor is still valid. The position is a path from the
// root: $.if[1].soma is the operator soma in the second argument of if, and an operator such as ==
// is put in brackets and quotes. An invalid expression still answers 200 and lists the fields
// found; a malformed request answers 400.
INSTANTIATE_TEST_SUITE_P(
    Flows, ExpressionValidate,
    ::testing::Values(
        ExpressionRequest{
            "known_fields", json::parse(R"({"versionId":"ver-compras-2","expression":
                              {"and":[{">":[{"var":"valor_total"},10]},{"var":"itens.0.col_valor"}]}})"),
            200, json::parse(R"({"valid":true,"referencedFields":["valor_total","itens"]})")},
        ExpressionRequest{"unknown_field", json::parse(R"({"versionId":"ver-compras-2",
                                          "expression":{"==":[{"var":"cor"},"azul"]}})"),
                          200, json::parse(R"({"valid":false,"referencedFields":["cor"],
                              "error":{"position":"$['=='][0].var",
                                       "message":"O campo “cor” não existe no formulário."}})")},
        ExpressionRequest{"without_version",
                          json::parse(R"({"expression":{"==":[{"var":"cor"},"azul"]}})"), 200,
                          json::parse(R"({"valid":true,"referencedFields":["cor"]})")},
        ExpressionRequest{"unknown_operator", json::parse(R"({"versionId":"ver-compras-2",
                                          "expression":{"if":[{"var":"titulo"},{"soma":[1,2]}]}})"),
                          200, json::parse(R"({"valid":false,"referencedFields":["titulo"],
                              "error":{"position":"$.if[1].soma",
                                       "message":"Operador desconhecido: “soma”."}})")},
        ExpressionRequest{"literal",
                          json::parse(R"({"versionId":"ver-compras-2","expression":false})"), 200,
                          json::parse(R"({"valid":true,"referencedFields":[]})")},
        ExpressionRequest{"unknown_version",
                          json::parse(R"({"versionId":"ver-nenhuma","expression":true})"), 404,
                          nullptr},
        ExpressionRequest{"no_expression", json::parse(R"({"versionId":"ver-compras-2"})"), 400,
                          "expression"},
        ExpressionRequest{"version_not_text", json::parse(R"({"versionId":7,"expression":true})"),
                          400, "versionId"}),
    [](const ::testing::TestParamInfo<ExpressionRequest>& test) { return test.param.name; });

}  // namespace
}  // namespace devserver::testing
