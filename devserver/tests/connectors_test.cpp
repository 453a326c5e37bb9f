// Connectors and operations through the HTTP routes: saving, validation, write-only
// credentials and the organisation's scope.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors_fixture.h"
#include "secret_table.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// A minimal read operation. Its method is in lower case on purpose: the saved one must come back
// as "GET".
json get_echo() {
    return json{{"name", "Eco"}, {"method", "get"}, {"path", "/echo"}};
}

// Follows one connector through create, edit and deactivation, with two more beside it so that the
// filters have something to leave out.
TEST_F(ConnectorsTest, SavesListsFiltersAndDeactivates) {
    // The padding is trimmed from the name, and the slug loses accents, capitals and spaces:
    // "Cobrança Ágil" becomes "cobranca-agil".
    const json first = create_connector(connector_body("  Cobrança Ágil  "));
    EXPECT_EQ(first["name"], "Cobrança Ágil");
    EXPECT_EQ(first["slug"], "cobranca-agil");
    EXPECT_EQ(first["active"], true);
    EXPECT_EQ(first["environments"]["homolog"]["auth"],
              json({{"type", "none"}, {"hasSecret", false}, {"mask", ""}}));
    // This name differs from the first only in case, so both give the same slug and the later one
    // gets the suffix "-2". Equal names are no error; equal slugs are avoided.
    const json second = create_connector(connector_body("Cobrança ágil"));
    EXPECT_EQ(second["slug"], "cobranca-agil-2");
    create_connector(connector_body("Estoque"));

    // The query decodes to " cobran " with a space on each side. It has to be trimmed to match the
    // two names; "Estoque" stays out.
    const httplib::Result found = get("/api/connectors?q=%20cobran%20", m_ana);
    ASSERT_EQ(found->status, 200) << found->body;
    EXPECT_EQ(data_of(found).size(), 2U);

    // The edit keeps the name and changes the auth type. The slug must stay "cobranca-agil": the
    // connector's own slug may not count as taken when it is saved again.
    json edited = connector_body("Cobrança Ágil", "bearer");
    edited["active"] = true;
    const httplib::Result updated =
        put("/api/connectors/" + first["id"].get<std::string>(), edited.dump(), m_ana);
    ASSERT_EQ(updated->status, 200) << updated->body;
    EXPECT_EQ(data_of(updated)["environments"]["homolog"]["auth"]["type"], "bearer");
    EXPECT_EQ(data_of(updated)["slug"], "cobranca-agil");

    // A delete on a connector switches it off and keeps it: the answer carries the row with active
    // false, and the list below still finds it.
    const httplib::Result gone = del("/api/connectors/" + second["id"].get<std::string>(), m_ana);
    ASSERT_EQ(gone->status, 200) << gone->body;
    EXPECT_EQ(data_of(gone)["active"], false);

    const httplib::Result inactive = get("/api/connectors?active=false", m_ana);
    ASSERT_EQ(data_of(inactive).size(), 1U);
    EXPECT_EQ(data_of(inactive)[0]["id"], second["id"]);
    // Three connectors less the inactive one leave two, which fit on one page of twelve.
    EXPECT_EQ(data_of(get("/api/connectors/paginator?active=true", m_ana)),
              json({{"total", 2}, {"pages", 1}, {"perPage", 12}}));
    // Both "Cobrança" names match the search, but the second is inactive, so the options offer the
    // first alone, cut down to id, name and slug.
    const json options = data_of(get("/api/connectors/options?q=cobran", m_ana));
    EXPECT_EQ(
        options,
        json::array({{{"id", first["id"]}, {"name", "Cobrança Ágil"}, {"slug", "cobranca-agil"}}}));
}

// Each case spoils one thing in a valid body and names the field that the 422 must point at, by
// its dotted path in the body.
TEST_F(ConnectorsTest, RefusesBadConnectorBodiesWithTheirFields) {
    // Starts from a fresh valid body each time, so a refusal can come only from the change applied
    // to it.
    const auto with = [&](const std::function<void(json&)>& change) {
        json body = connector_body("Válido");
        change(body);
        return body;
    };
    // The length cases sit one past their limit: 121 characters for a name and 501 for a
    // description. The list of fields is the whole list expected, as the size check in the loop
    // shows.
    const struct {
        const char* what;
        json body;
        std::vector<std::string> fields;
    } cases[] = {
        {"blank name", with([](json& b) { b["name"] = "  "; }), {"name"}},
        {"long name", with([](json& b) { b["name"] = std::string(121, 'a'); }), {"name"}},
        {"long description",
         with([](json& b) { b["description"] = std::string(501, 'd'); }),
         {"description"}},
        {"a third environment",
         with([](json& b) { b["environments"]["staging"] = b["environments"]["homolog"]; }),
         {"environments.staging"}},
        {"missing production",
         with([](json& b) { b["environments"].erase("production"); }),
         {"environments.production"}},
        {"blank base URL",
         with([](json& b) { b["environments"]["homolog"]["baseUrl"] = " "; }),
         {"environments.homolog.baseUrl"}},
        {"internal address",
         with([](json& b) {
             // The scheme is https, so that the address itself, and not plain http, is what gets
             // refused.
             b["environments"]["production"]["baseUrl"] = "https://169.254.169.254/latest";
         }),
         {"environments.production.baseUrl"}},
        {"plain http outside the sandbox",
         with([](json& b) { b["environments"]["homolog"]["baseUrl"] = "http://example.com/api"; }),
         {"environments.homolog.baseUrl"}},
        {"unknown auth type",
         with([](json& b) { b["environments"]["homolog"]["auth"]["type"] = "digest"; }),
         {"environments.homolog.auth.type"}},
        {"a credential in the connector body",
         with([](json& b) {
             // Replaces the whole auth object. The type is a valid one, so the token key is the
             // sole cause: credentials go through the secrets route and not through the
             // connector's body.
             b["environments"]["homolog"]["auth"] = {{"type", "bearer"}, {"token", "abc"}};
         }),
         {"environments.homolog.auth.token"}},
    };
    for (const auto& item : cases) {
        const httplib::Result refused = post("/api/connectors", item.body.dump(), m_ana);
        // Stops at a wrong status, because the error fields read below exist only in a refusal.
        ASSERT_EQ(refused->status, 422) << item.what << ": " << refused->body;
        EXPECT_EQ(error_code_of(refused), "validation_failed") << item.what;
        const json fields = body_of(refused)["error"]["fields"];
        for (const std::string& field : item.fields) {
            EXPECT_TRUE(fields.contains(field)) << item.what << ": " << fields.dump();
        }
        // Together with the loop above this makes the match exact: no expected field is missing
        // and no other field is blamed.
        EXPECT_EQ(fields.size(), item.fields.size()) << item.what << ": " << fields.dump();
    }
    // No refused body may leave a connector behind.
    EXPECT_EQ(data_of(get("/api/connectors/paginator", m_ana))["total"], 0);
}

// Covers the rules between operations: a write needs another operation that verifies it, and that
// one must be a lookup, must not write and must belong to the same connector. The operations
// created first serve as the good and bad candidates for the table below.
TEST_F(ConnectorsTest, OperationsAreCheckedWhenSaved) {
    const std::string id = create_connector(connector_body("Pedidos"))["id"];
    // The boolean output "Exists" is what makes this operation usable as a verification; plain_get
    // below has no outputs and is refused in that role.
    const json lookup = create_operation(
        id,
        json{{"name", "Existe"},
             {"method", "GET"},
             {"path", "/json"},
             {"outputs", {{{"name", "Exists"}, {"type", "boolean"}, {"jsonPath", "$.exists"}}}}});
    // With only a name, method and path given, the rest takes defaults: ten seconds of timeout,
    // not a write, and no verifyOperationId key at all instead of a null one.
    const json plain_get = create_operation(id, get_echo());
    EXPECT_EQ(plain_get["method"], "GET");
    EXPECT_EQ(plain_get["timeoutMs"], 10000);
    EXPECT_EQ(plain_get["isWrite"], false);
    EXPECT_FALSE(plain_get.contains("verifyOperationId"));

    // The body claims isWrite false, but PATCH settles it: the flag comes back true, and so the
    // verification is required.
    const json write = create_operation(id, json{{"name", "Gravar"},
                                                 {"method", "patch"},
                                                 {"path", "/echo"},
                                                 {"isWrite", false},
                                                 {"verifyOperationId", lookup["id"]}});
    EXPECT_EQ(write["isWrite"], true) << "a write method is always a write";
    EXPECT_EQ(write["verifyOperationId"], lookup["id"]);

    const std::string other = create_connector(connector_body("Outro"))["id"];
    // A valid lookup in every respect but its connector, so that its refusal below can have no
    // other cause. It gives no method and is accepted without one.
    const json foreign = create_operation(
        other,
        json{{"name", "Achou"},
             {"path", "/json"},
             {"outputs", {{{"name", "found"}, {"type", "boolean"}, {"jsonPath", "$.exists"}}}}});

    // Lays the changes over a valid GET body. A merge patch replaces arrays whole and would remove
    // a key set to null, so a case states just what it alters.
    const auto op = [](json changes) {
        json body{{"name", "Op"}, {"method", "GET"}, {"path", "/echo"}};
        body.merge_patch(changes);
        return body;
    };
    // Here a case names one field that must be among the errors; others may stand beside it,
    // unlike in the connector table. Indexes count from zero: in "repeated input" the second "x"
    // is at fault, hence inputs.1.name.
    const struct {
        const char* what;
        json body;
        std::string field;
    } cases[] = {
        {"blank name", op({{"name", " "}}), "name"},
        {"blank path", op({{"path", ""}}), "path"},
        {"unknown method", op({{"method", "TRACE"}}), "method"},
        {"timeout too short", op({{"timeoutMs", 50}}), "timeoutMs"},
        {"timeout not whole", op({{"timeoutMs", 150.5}}), "timeoutMs"},
        {"unknown input type", op({{"inputs", {{{"name", "x"}, {"type", "date"}}}}}),
         "inputs.0.type"},
        {"repeated input", op({{"inputs", {{{"name", "x"}}, {{"name", "x"}}}}}), "inputs.1.name"},
        {"unknown placeholder", op({{"path", "/echo/{{inputs.id}}"}}), "placeholders"},
        {"authentication header", op({{"headers", {{{"name", "authorization"}, {"value", "x"}}}}}),
         "headers.0.name"},
        {"body not JSON", op({{"bodyTemplate", "{\"a\": }"}}), "bodyTemplate"},
        {"bad output path",
         op({{"outputs", {{{"name", "a"}, {"type", "string"}, {"jsonPath", "$..a"}}}}}),
         "outputs.0.jsonPath"},
        {"write without verification", op({{"method", "POST"}}), "verifyOperationId"},
        {"verification is not a lookup",
         op({{"method", "DELETE"}, {"verifyOperationId", plain_get["id"]}}), "verifyOperationId"},
        {"verification of another connector",
         op({{"method", "PUT"}, {"verifyOperationId", foreign["id"]}}), "verifyOperationId"},
        {"verification that writes", op({{"method", "PUT"}, {"verifyOperationId", write["id"]}}),
         "verifyOperationId"},
    };
    // All cases post to the first connector, which makes the operation of the other connector a
    // foreign one.
    for (const auto& item : cases) {
        const httplib::Result refused =
            post("/api/connectors/" + id + "/operations", item.body.dump(), m_ana);
        ASSERT_EQ(refused->status, 422) << item.what << ": " << refused->body;
        EXPECT_TRUE(body_of(refused)["error"]["fields"].contains(item.field))
            << item.what << ": " << refused->body;
    }

    // The lookup a write relies on stays a usable verification, and cannot go.
    json broken = lookup;
    // Without outputs this would be a plain call like plain_get. The edit is valid by itself and
    // is refused with 422 only because the write names this operation as its verification.
    broken["outputs"] = json::array();
    const httplib::Result kept =
        put("/api/connectors/" + id + "/operations/" + lookup["id"].get<std::string>(),
            broken.dump(), m_ana);
    EXPECT_EQ(kept->status, 422) << kept->body;
    // A delete answers 409 instead, since the fault lies in the operation being in use and not in
    // the request.
    const httplib::Result in_use =
        del("/api/connectors/" + id + "/operations/" + lookup["id"].get<std::string>(), m_ana);
    EXPECT_EQ(in_use->status, 409) << in_use->body;

    // The three are the lookup, the plain GET and the write. The foreign operation counts under
    // its own connector, and the refused ones were not stored.
    EXPECT_EQ(data_of(get("/api/connectors/" + id + "/operations/paginator", m_ana))["total"], 3);
    // "grav" finds "Gravar", so this search ignores case too.
    EXPECT_EQ(data_of(get("/api/connectors/" + id + "/operations?q=grav", m_ana)).size(), 1U);
    const httplib::Result one =
        get("/api/connectors/" + id + "/operations/" + write["id"].get<std::string>(), m_ana);
    // Reading an operation back gives just what its creation answered, defaults included.
    EXPECT_EQ(data_of(one), write);
    // The operation exists, but not under that connector.
    EXPECT_EQ(
        get("/api/connectors/" + other + "/operations/" + write["id"].get<std::string>(), m_ana)
            ->status,
        404);
    // Nothing relies on the write, so it may go, while the lookup could not.
    EXPECT_EQ(del("/api/connectors/" + id + "/operations/" + write["id"].get<std::string>(), m_ana)
                  ->status,
              200);
    // A deleted operation can no longer be read, whereas a deleted connector is still listed as
    // inactive.
    EXPECT_EQ(get("/api/connectors/" + id + "/operations/" + write["id"].get<std::string>(), m_ana)
                  ->status,
              404);
}

// The auth type that the connector holds for an environment decides which keys its secret must
// have, and no others are taken. The errors carry the prefix "secret." before the key.
TEST_F(ConnectorsTest, CredentialsAreAcceptedOnlyWithTheKeysOfTheirType) {
    // Homolog takes a user name and password, production the OAuth2 client keys, so one connector
    // serves both kinds of case.
    json body = connector_body("Chaves", "basic", "oauth2");
    const std::string id = create_connector(body)["id"];
    // An empty field means that only the status is checked: an unknown environment is part of the
    // path, so it gives 404 and no field errors.
    const struct {
        const char* what;
        const char* environment;
        json secret;
        int status;
        std::string field;
    } cases[] = {
        {"missing password", "homolog", {{"username", "ana"}}, 422, "secret.password"},
        {"a key of another type",
         "homolog",
         {{"username", "a"}, {"password", "b"}, {"token", "c"}},
         422,
         "secret.token"},
        {"not a text", "homolog", {{"username", "a"}, {"password", 12}}, 422, "secret.password"},
        {"token URL on an internal address",
         "production",
         {{"clientId", "c"}, {"clientSecret", "s"}, {"tokenUrl", "https://10.0.0.1/token"}},
         422,
         "secret.tokenUrl"},
        {"unknown environment", "staging", {{"username", "a"}, {"password", "b"}}, 404, ""},
    };
    for (const auto& item : cases) {
        const httplib::Result refused = put_secret(id, item.environment, item.secret);
        ASSERT_EQ(refused->status, item.status) << item.what << ": " << refused->body;
        if (!item.field.empty()) {
            EXPECT_TRUE(body_of(refused)["error"]["fields"].contains(item.field))
                << item.what << ": " << refused->body;
        }
    }
    const httplib::Result saved =
        put_secret(id, "homolog", {{"username", "ana"}, {"password", "pw"}});
    ASSERT_EQ(saved->status, 200) << saved->body;
    // The mask shows the user name and four dots for the password; the dots do not follow the
    // password's length, which is two here.
    EXPECT_EQ(data_of(saved), json({{"hasSecret", true}, {"mask", "ana · ••••"}}));
}

// Secrets go in once and never come out: not in an answer (a test whose answer reflects the
// Authorization header, and a body that carries the token, among them), a row or a log line.
TEST_F(ConnectorsTest, CredentialsAreWriteOnly) {
    // Long, distinctive texts, so that finding one in an answer, a row or a log line can only mean
    // that the credential got out.
    const std::string token = "tok-super-secreto-0123456789";
    const std::string key = "chave-de-api-9876543210";
    const SecretTable table({token, key});
    // Declared before the first request that carries a secret, so that the lines of all of them
    // can be searched at the end.
    CapturedLog log;

    json body = connector_body("Segredos", "bearer", "apiKey");
    const std::string id = create_connector(body)["id"];
    // Gathers whole answer bodies along the way; they are searched together once every route has
    // had its turn.
    std::vector<json> answers;
    const httplib::Result bearer = put_secret(id, "homolog", {{"token", token}});
    ASSERT_EQ(bearer->status, 200) << bearer->body;
    // The mask keeps the last four characters: a token that ends in "0123456789" shows "••••6789".
    EXPECT_EQ(data_of(bearer), json({{"hasSecret", true}, {"mask", "••••6789"}}));
    const httplib::Result api_key =
        put_secret(id, "production", {{"key", key}, {"headerName", "X-Chave"}});
    ASSERT_EQ(api_key->status, 200) << api_key->body;
    EXPECT_EQ(data_of(api_key)["mask"], "••••3210");
    answers.push_back(body_of(bearer));
    answers.push_back(body_of(api_key));

    // The nested create runs first, because its id becomes this operation's verifyOperationId; a
    // POST is refused without one. In the template the placeholder stands unquoted where a JSON
    // value goes.
    const json echo = create_operation(
        id, json{{"name", "Eco"},
                 {"method", "POST"},
                 {"path", "/echo"},
                 {"isWrite", true},
                 {"bodyTemplate", "{\"senha\": {{inputs.senha}}}"},
                 {"inputs", {{{"name", "senha"}, {"type", "string"}}}},
                 {"verifyOperationId",
                  create_operation(id, json{{"name", "Ver"},
                                            {"path", "/json"},
                                            {"outputs",
                                             {{{"name", "found"},
                                               {"type", "boolean"},
                                               {"jsonPath", "$.exists"}}}}})["id"]}});
    const json get_op = create_operation(id, get_echo());
    // The echo reflects the Authorization header and the body the flow sent, a secret in it.
    const httplib::Result tested = run_test(echo["id"], "homolog", {{"senha", "eco de " + token}});
    ASSERT_EQ(tested->status, 200) << tested->body;
    const json execution = data_of(tested);
    EXPECT_EQ(execution["status"], "success") << execution.dump();
    EXPECT_EQ(execution["response"]["statusCode"], 200);
    // Without the reflected header the later search would pass for the wrong reason: the
    // credential must have had a chance to appear. The check is on the key being present, and the
    // value must be masked.
    ASSERT_TRUE(execution["response"]["body"]["headers"].contains("Authorization"))
        << execution.dump();
    answers.push_back(body_of(tested));
    // The API key goes in its own header, and is masked in the answer too.
    const httplib::Result in_production = run_test(get_op["id"], "production");
    ASSERT_EQ(in_production->status, 200) << in_production->body;
    EXPECT_TRUE(data_of(in_production)["response"]["body"]["headers"].contains("X-Chave"))
        << in_production->body;
    answers.push_back(body_of(in_production));
    // The sandbox got the real credentials.
    ASSERT_GE(sandbox_calls("/sandbox/echo"), 2U);

    // The lists are read after the tests have run, so the executions list holds what was recorded
    // of both runs.
    answers.push_back(body_of(get("/api/connectors", m_ana)));
    answers.push_back(body_of(get("/api/connector-executions", m_ana)));
    for (const json& answer : answers) {
        EXPECT_TRUE(table.absent_from(answer));
    }
    // The stored rows are searched for the plain texts as well, so keeping a credential readable
    // in the database fails here.
    m_server->server().database().read(
        [&](db::Connection& connection) { EXPECT_TRUE(table.absent_from_rows(connection)); });
    EXPECT_TRUE(table.absent_from_lines(log.lines()));

    // Secrets belong to one environment each: removing homolog's empties its mask and leaves
    // production's in place.
    const httplib::Result removed = del("/api/connectors/" + id + "/secrets/homolog", m_ana);
    EXPECT_EQ(data_of(removed), json({{"hasSecret", false}, {"mask", ""}}));
    const json listed = data_of(get("/api/connectors", m_ana))[0];
    EXPECT_EQ(listed["environments"]["homolog"]["auth"]["hasSecret"], false);
    EXPECT_EQ(listed["environments"]["production"]["auth"]["hasSecret"], true);
}

// The mask depends on the auth type and, for tokens and keys, on the length.
TEST_F(ConnectorsTest, MasksShowNoMoreThanTheirRule) {
    // The first two cases mark the boundary: an 11-character token shows nothing, a 12-character
    // one its last four, "rs12". The third counts characters and not bytes: "ação" is four
    // characters but six bytes in UTF-8, so cutting four bytes would split it. For basic and
    // oauth2 the mask shows the user name or client id and nothing of the password or client
    // secret.
    const struct {
        const char* type;
        json secret;
        const char* mask;
    } cases[] = {
        {"bearer", {{"token", "curto-11chr"}}, ""},
        {"bearer", {{"token", "doze-chars12"}}, "••••rs12"},
        {"apiKey", {{"key", "chave-com-acentuação"}}, "••••ação"},
        {"basic", {{"username", "svc"}, {"password", "segredo"}}, "svc · ••••"},
        {"oauth2",
         {{"clientId", "cliente"},
          {"clientSecret", "s3cr3t"},
          {"tokenUrl", sandbox("/oauth/token")}},
         "cliente · ••••"},
    };
    for (const auto& item : cases) {
        // A new connector per case, of the case's own type. Two of them are called "bearer", which
        // is allowed since only slugs must differ.
        const std::string id = create_connector(connector_body(item.type, item.type))["id"];
        const httplib::Result saved = put_secret(id, "homolog", item.secret);
        ASSERT_EQ(saved->status, 200) << item.type << ": " << saved->body;
        EXPECT_EQ(data_of(saved)["mask"], item.mask) << item.type;
    }
}

// Covers two separate refusals: 404 for someone of another organisation, who may use the routes
// but not see this connector, and 403 for someone without the grant.
TEST_F(ConnectorsTest, AnotherOrganisationsConnectorIsNotFound) {
    const json connector = create_connector(connector_body("Da Demo"));
    const std::string id = connector["id"];
    const std::string operation = create_operation(id, get_echo())["id"];
    const std::string joana = sign_in("joana.segunda");
    // The responses are pushed one by one because httplib::Result can be moved but not copied, and
    // a braced list would copy them into the vector.
    const std::vector<httplib::Result> attempts = [&] {
        std::vector<httplib::Result> out;
        out.push_back(put("/api/connectors/" + id, connector_body("Minha").dump(), joana));
        out.push_back(del("/api/connectors/" + id, joana));
        out.push_back(put("/api/connectors/" + id + "/secrets/homolog",
                          json{{"secret", json::object()}}.dump(), joana));
        out.push_back(get("/api/connectors/" + id + "/operations", joana));
        out.push_back(get("/api/connectors/" + id + "/operations/" + operation, joana));
        out.push_back(post("/api/connector-operations/" + operation + "/test",
                           json{{"environment", "homolog"}}.dump(), joana));
        return out;
    }();
    for (const httplib::Result& attempt : attempts) {
        // 404 and not 403: the answer is the same as for an id that does not exist.
        EXPECT_EQ(attempt->status, 404) << attempt->body;
    }
    // The lists succeed and come back empty, so the scope narrows them instead of refusing them.
    EXPECT_EQ(data_of(get("/api/connectors", joana)), json::array());
    EXPECT_EQ(data_of(get("/api/connector-executions", joana)), json::array());
    // The refused test run must stop before its call: nothing at all reached the sandbox.
    EXPECT_EQ(sandbox_calls("/sandbox/"), 0U);

    // Without the integrations grant the routes are forbidden.
    const std::string bruno = sign_in("bruno.modelador");
    // The operation id is a real one, yet the answer is 403: the missing grant decides, whatever
    // the id.
    EXPECT_EQ(get("/api/connectors", bruno)->status, 403);
    EXPECT_EQ(post("/api/connector-operations/" + operation + "/test",
                   json{{"environment", "homolog"}}.dump(), bruno)
                  ->status,
              403);
}

}  // namespace
}  // namespace devserver::testing
