/*
 * Exercises API credentials over HTTP, from creation through use on the public API to revocation
 * and expiry. The fixture signs in an administrator whose session manages the credentials; the
 * creation answer carries the secret, which is joined with the key prefix into the token sent to
 * the public API. Direct database reads check what the HTTP answers cannot show, namely that the
 * secret is not kept in readable form. Tests of expiry, last use and list order move the server's
 * time forward themselves, so the order of requests and time steps matters in them.
 */
#include <string>
#include <vector>

#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class ApiCredentials : public ServerTest {
  protected:
    // The base set-up has to come first, because signing in is already a request to the server.
    void SetUp() override {
        ServerTest::SetUp();
        m_ana = sign_in("ana.admin");
    }

    // Creates a credential as Ana; the answer's data.
    json create(const json& body) const {
        const httplib::Result result = post("/api/api-credentials", body.dump(), m_ana);
        // EXPECT rather than ASSERT, since gtest's fatal assertions can be used only in functions
        // that return void.
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result);
    }

    // Builds vbpms_<prefix>.<secret>. It needs the answer to a creation, because listed
    // credentials have no secret.
    static std::string key_of(const json& created) {
        return "vbpms_" + created["credential"]["keyPrefix"].get<std::string>() + "." +
               created["secret"].get<std::string>();
    }

    // Opens a request of the seeded help desk as Diego.
    json open_request(const std::string& subject) const {
        // The counter gives each opening its own Idempotency-Key, abrir-1, abrir-2 and so on, so a
        // second one in the same test is not taken for a repeat of the first.
        const httplib::Result created =
            post("/api/requests",
                 json{{"appId", "app-chamados"}, {"data", {{"titulo", subject}}}}.dump(),
                 sign_in("diego.solicitante"),
                 {{"Idempotency-Key", "abrir-" + std::to_string(++m_opened)}});
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created);
    }

    // Gives 0 when no response arrived, which matches no HTTP status, so a lost connection shows
    // up as a failed comparison and not as a null dereference.
    int status_with_key(const std::string& path, const std::string& key) const {
        const httplib::Result result = get(path, key);
        return result ? result->status : 0;
    }

    // Every stored column of the credentials' table, as text, for looking for a secret.
    std::string stored_credentials() const {
        // The hash is read as hex so that its bytes can stand in a text, and a missing expiry
        // becomes an empty string.
        return m_server->server().database().read([](db::Connection& connection) {
            db::Statement query = connection.prepare(
                "SELECT id, name, key_prefix, hex(secret_hash) AS hash, created_at,"
                " coalesce(expires_at, '') AS expires FROM api_credentials");
            std::string all;
            while (query.step()) {
                all += query.text("id") + "|" + query.text("name") + "|" +
                       query.text("key_prefix") + "|" + query.text("hash") + "|" +
                       query.text("created_at") + "|" + query.text("expires") + "\n";
            }
            return all;
        });
    }

    // Returns the answers kept for repeated requests, a second place where a secret could end up
    // stored.
    std::string stored_idempotency_answers() const {
        return m_server->server().database().read([](db::Connection& connection) {
            db::Statement query = connection.prepare(
                "SELECT path, coalesce(response, '') AS response FROM idempotency_keys");
            std::string all;
            while (query.step()) {
                all += query.text("path") + "|" + query.text("response") + "\n";
            }
            return all;
        });
    }

    std::string m_ana;
    // Mutable because open_request() is const but must count its calls.
    mutable int m_opened = 0;
};

TEST_F(ApiCredentials, TheSecretIsAnsweredOnceAndOnlyItsHashIsStored) {
    // The name is sent with spaces around it and the scopes out of order; the checks below expect
    // the name trimmed and the scopes sorted.
    const json created =
        create({{"name", "  ERP financeiro  "}, {"scopes", {"tasks:read", "requests:read"}}});
    const json& credential = created["credential"];
    const std::string secret = created["secret"];
    EXPECT_EQ(credential["name"], "ERP financeiro");
    EXPECT_EQ(credential["scopes"], json({"requests:read", "tasks:read"}));
    EXPECT_EQ(credential["status"], "active");
    EXPECT_EQ(credential["createdBy"], "usr-ana");
    EXPECT_EQ(credential["createdByName"], "Ana Administradora");
    EXPECT_TRUE(credential["lastUsedAt"].is_null());
    EXPECT_TRUE(credential["expiresAt"].is_null());
    const std::string prefix = credential["keyPrefix"];
    EXPECT_EQ(prefix.size(), 8U);
    // npos here means that no character falls outside the set, so the prefix uses only lower-case
    // letters and the digits 2 to 7.
    EXPECT_EQ(prefix.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
    EXPECT_EQ(secret.size(), 43U);

    // Neither the list nor the database holds the secret; the database holds its hash.
    const httplib::Result list = get("/api/api-credentials", m_ana);
    // Stops the test on a failed list, because the lines below index into its data.
    ASSERT_EQ(list->status, 200);
    EXPECT_EQ(list->body.find(secret), std::string::npos);
    EXPECT_EQ(data_of(list)[0]["id"], credential["id"]);
    EXPECT_FALSE(data_of(list)[0].contains("secret"));
    const std::string stored = stored_credentials();
    // Finding the prefix shows that the dump does contain the credential; without this, an empty
    // dump would pass the search for the secret.
    EXPECT_NE(stored.find(prefix), std::string::npos);
    EXPECT_EQ(stored.find(secret), std::string::npos);
}

TEST_F(ApiCredentials, AKeyReadsThePublicRequestsAndNothingElse) {
    const json request = open_request("Impressora parada");
    const std::string key = key_of(create({{"name", "Portal"}, {"scopes", {"requests:read"}}}));

    const httplib::Result listed = get("/api/v1/requests", key);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const json answer = body_of(listed);
    ASSERT_EQ(answer["data"].size(), 1U);
    // The two times are copied from the answer itself, so their values are not tested. Comparing
    // the whole object still fails if the public API shows a field beyond these six.
    EXPECT_EQ(answer["data"][0],
              json({{"id", request["id"]},
                    {"number", request["number"]},
                    {"application", {{"id", "app-chamados"}, {"name", "Chamados de TI"}}},
                    {"status", "running"},
                    {"createdAt", answer["data"][0]["createdAt"]},
                    {"updatedAt", answer["data"][0]["updatedAt"]}}));
    EXPECT_EQ(answer["paginator"]["total"], 1);
    EXPECT_EQ(answer["paginator"]["page"], 1);

    // The key is no session on the private API.
    for (const std::string path :
         {"/api/requests/form?appId=app-chamados", "/api/auth/me", "/api/api-credentials"}) {
        const httplib::Result refused = get(path, key);
        EXPECT_EQ(refused->status, 401) << path << " " << refused->body;
    }
    const httplib::Result opening = post(
        "/api/requests", json{{"appId", "app-chamados"}, {"data", {{"titulo", "Outro"}}}}.dump(),
        key, {{"Idempotency-Key", "pela-chave"}});
    EXPECT_EQ(opening->status, 401) << opening->body;
    // A session is no key on the public API.
    const httplib::Result with_session = get("/api/v1/requests", m_ana);
    // The reverse direction: the administrator's valid session is refused with the code for a bad
    // key, so the two kinds of token are not interchangeable.
    EXPECT_EQ(with_session->status, 401);
    EXPECT_EQ(error_code_of(with_session), "invalid_api_key");

    // Another organisation's key sees only its own requests.
    const std::string joana = sign_in("joana.segunda");
    // Posted directly because create() acts as Ana. The new key has the right scope, so the answer
    // is 200 with an empty list, not a refusal.
    const httplib::Result other =
        post("/api/api-credentials",
             json{{"name", "Segunda"}, {"scopes", {"requests:read"}}}.dump(), joana);
    ASSERT_EQ(other->status, 201) << other->body;
    const httplib::Result theirs = get("/api/v1/requests", key_of(data_of(other)));
    ASSERT_EQ(theirs->status, 200);
    EXPECT_EQ(body_of(theirs)["data"], json::array());
}

TEST_F(ApiCredentials, KeysThatDoNotOpenThePublicApi) {
    // The key is genuine but has only tasks:read. Used unchanged it gets 403, so a 401 for the
    // altered tokens below shows that they failed as keys, before the scope mattered.
    const json created = create({{"name", "Integração"}, {"scopes", {"tasks:read"}}});
    const std::string key = key_of(created);
    const std::string prefix = created["credential"]["keyPrefix"];
    std::string secret = created["secret"];

    // Without the scope: refused with its own code.
    const httplib::Result no_scope = get("/api/v1/requests", key);
    EXPECT_EQ(no_scope->status, 403);
    EXPECT_EQ(error_code_of(no_scope), "insufficient_scope");

    // The replacement depends on the character found there, so the secret differs from the real
    // one whatever was generated.
    secret[5] = secret[5] == 'A' ? 'B' : 'A';
    std::string last_bits = created["secret"];
    // The final character carries unused bits: another spelling of the same bytes is refused too.
    last_bits.back() = last_bits.back() == 'A' ? 'B' : 'A';
    // In order: a changed secret, a changed last character, an empty secret, an unknown prefix
    // with the real secret, a prefix without the dot, and no token at all.
    for (const std::string& token :
         {"vbpms_" + prefix + "." + secret, "vbpms_" + prefix + "." + last_bits,
          "vbpms_" + prefix + ".", "vbpms_zzzzzzzz." + std::string{created["secret"]},
          "vbpms_" + prefix, std::string{}}) {
        EXPECT_EQ(status_with_key("/api/v1/requests", token), 401) << token;
    }
}

TEST_F(ApiCredentials, RevokedAndExpiredKeysAreRefused) {
    const json revoked = create({{"name", "Antiga"}, {"scopes", {"requests:read"}}});
    const json expiring = create({{"name", "Temporária"},
                                  {"scopes", {"requests:read"}},
                                  {"expiresAt", db::time_text(now() + std::chrono::hours(1))}});
    // Both keys must work first, otherwise the later 401s would prove nothing. This use also fills
    // the lastUsedAt checked after the revocation.
    EXPECT_EQ(status_with_key("/api/v1/requests", key_of(revoked)), 200);
    EXPECT_EQ(status_with_key("/api/v1/requests", key_of(expiring)), 200);

    const std::string id = revoked["credential"]["id"];
    const httplib::Result revoke = post("/api/api-credentials/" + id + "/revoke", "", m_ana);
    ASSERT_EQ(revoke->status, 200) << revoke->body;
    EXPECT_EQ(data_of(revoke)["status"], "revoked");
    EXPECT_EQ(data_of(revoke)["revokedBy"], "usr-ana");
    EXPECT_EQ(data_of(revoke)["revokedByName"], "Ana Administradora");
    EXPECT_FALSE(data_of(revoke)["revokedAt"].is_null());
    EXPECT_FALSE(data_of(revoke)["lastUsedAt"].is_null());
    EXPECT_EQ(status_with_key("/api/v1/requests", key_of(revoked)), 401);

    // Moving on by exactly the hour granted is enough: the key is refused once its deadline is
    // reached, not only later.
    advance(std::chrono::hours(1));
    EXPECT_EQ(status_with_key("/api/v1/requests", key_of(expiring)), 401);
    // Only the key that ran out is listed; the revoked one does not count as expired.
    const json expired = data_of(get("/api/api-credentials?status=expired", m_ana));
    ASSERT_EQ(expired.size(), 1U);
    EXPECT_EQ(expired[0]["id"], expiring["credential"]["id"]);
}

TEST_F(ApiCredentials, TheListFiltersByTextStatusAndScope) {
    const json erp =
        create({{"name", "Financeiro"}, {"scopes", {"requests:read", "tasks:execute"}}});
    advance(std::chrono::seconds(1));  // newest first
    const json portal = create({{"name", "Portal 100%"}, {"scopes", {"requests:write"}}});
    // Leaves one active and one revoked credential, so each of the two status filters has one
    // match.
    ASSERT_EQ(
        post("/api/api-credentials/" + portal["credential"]["id"].get<std::string>() + "/revoke",
             "", m_ana)
            ->status,
        200);
    const std::string erp_prefix = erp["credential"]["keyPrefix"];

    struct Case {
        std::string query;
        std::vector<std::string> names;
    };
    // The text search ignores case and also looks in the key prefix. %25 decodes to a plain
    // percent sign and must match literally; as an SQL wildcard it would return both names. A
    // scope must match in full, so tasks:read does not find tasks:execute, and empty parameters
    // filter nothing.
    for (const Case& test : std::vector<Case>{
             {"", {"Portal 100%", "Financeiro"}},
             {"?q=FINANC", {"Financeiro"}},
             {"?q=" + erp_prefix.substr(2, 4), {"Financeiro"}},
             {"?q=100%25", {"Portal 100%"}},
             {"?q=%25", {"Portal 100%"}},
             {"?status=active", {"Financeiro"}},
             {"?status=revoked", {"Portal 100%"}},
             {"?scope=tasks:execute", {"Financeiro"}},
             {"?scope=tasks:read", {}},
             {"?status=&scope=&q=", {"Portal 100%", "Financeiro"}},
         }) {
        const json list = data_of(get("/api/api-credentials" + test.query, m_ana));
        std::vector<std::string> names;
        for (const json& credential : list) {
            names.push_back(credential["name"]);
        }
        EXPECT_EQ(names, test.names) << test.query;
        // The paginator must apply the same filters as the list, so its total has to equal the
        // number of names.
        EXPECT_EQ(data_of(get("/api/api-credentials/paginator" + test.query, m_ana))["total"],
                  test.names.size())
            << test.query;
    }
    // An unknown status or scope is an error, not an empty list.
    EXPECT_EQ(get("/api/api-credentials?status=paused", m_ana)->status, 400);
    EXPECT_EQ(get("/api/api-credentials?scope=admin", m_ana)->status, 400);
}

TEST_F(ApiCredentials, ABadDefinitionIsRefusedFieldByField) {
    const std::string past = db::time_text(now() - std::chrono::minutes(1));
    struct Case {
        json body;
        json fields;
    };
    // The fields object is compared whole, so a missing or an extra message fails. The second case
    // shows that all three faults are reported in one answer, and the last two that an unreadable
    // or non-text expiry gets the same message as a past one.
    for (const Case& test : std::vector<Case>{
             {json::object(),
              {{"name", "Informe o nome da credencial."},
               {"scopes", "Selecione ao menos um escopo."}}},
             {{{"name", "   "}, {"scopes", json::array()}, {"expiresAt", past}},
              {{"name", "Informe o nome da credencial."},
               {"scopes", "Selecione ao menos um escopo."},
               {"expiresAt", "O prazo deve estar no futuro."}}},
             {{{"name", std::string(121, 'a')}, {"scopes", {"requests:read"}}},
              {{"name", "O nome deve ter no máximo 120 caracteres."}}},
             {{{"name", "ERP"}, {"scopes", {"requests:read", "admin"}}},
              {{"scopes",
                "Escopo desconhecido: use requests:read, requests:write, tasks:read ou "
                "tasks:execute."}}},
             {{{"name", "ERP"}, {"scopes", "requests:read"}},
              {{"scopes", "Informe a lista de escopos."}}},
             {{{"name", "ERP"}, {"scopes", {"requests:read"}}, {"expiresAt", "amanhã"}},
              {{"expiresAt", "O prazo deve estar no futuro."}}},
             {{{"name", "ERP"}, {"scopes", {"requests:read"}}, {"expiresAt", 5}},
              {{"expiresAt", "O prazo deve estar no futuro."}}},
         }) {
        const httplib::Result result = post("/api/api-credentials", test.body.dump(), m_ana);
        ASSERT_EQ(result->status, 400) << test.body;
        EXPECT_EQ(body_of(result)["error"]["fields"], test.fields) << test.body;
    }
    // None of the refused bodies left a credential behind.
    EXPECT_EQ(data_of(get("/api/api-credentials/paginator", m_ana))["total"], 0);

    // 120 characters after trimming, and an expiry with a fraction and an offset, are taken.
    const json created = create({{"name", " " + std::string(120, 'b') + " "},
                                 {"scopes", {"requests:read", "requests:read"}},
                                 {"expiresAt", "2099-01-02T10:00:00.500-03:00"}});
    // 10:00:00.500 at offset -03:00 is 13:00:00.500 in UTC, and the fraction is dropped. The scope
    // sent twice is kept once.
    EXPECT_EQ(created["credential"]["expiresAt"], "2099-01-02T13:00:00Z");
    EXPECT_EQ(created["credential"]["scopes"], json({"requests:read"}));
}

TEST_F(ApiCredentials, OnlyTheOrganisationsAdministratorsManageItsCredentials) {
    const json created = create({{"name", "ERP"}, {"scopes", {"requests:read"}}});
    const std::string revoke_path =
        "/api/api-credentials/" + created["credential"]["id"].get<std::string>() + "/revoke";

    // Bruno may not list, count, create or revoke, even with the id of an existing credential.
    const std::string bruno = sign_in("bruno.modelador");
    EXPECT_EQ(get("/api/api-credentials", bruno)->status, 403);
    EXPECT_EQ(get("/api/api-credentials/paginator", bruno)->status, 403);
    EXPECT_EQ(post("/api/api-credentials",
                   json{{"name", "X"}, {"scopes", {"requests:read"}}}.dump(), bruno)
                  ->status,
              403);
    EXPECT_EQ(post(revoke_path, "", bruno)->status, 403);

    const std::string joana = sign_in("joana.segunda");
    EXPECT_EQ(data_of(get("/api/api-credentials", joana)), json::array());
    // For another organisation's administrator the credential answers 404, just like the made-up
    // id on the next line.
    EXPECT_EQ(post(revoke_path, "", joana)->status, 404);
    EXPECT_EQ(post("/api/api-credentials/apk-nada/revoke", "", m_ana)->status, 404);
    // The key still works, so none of the refused revocations took effect.
    EXPECT_EQ(status_with_key("/api/v1/requests", key_of(created)), 200);
}

TEST_F(ApiCredentials, ARepeatedIdempotencyKeyNeverReplaysTheSecret) {
    const std::string body = json{{"name", "ERP"}, {"scopes", {"requests:read"}}}.dump();
    const httplib::Headers key{{"Idempotency-Key", "criar-erp"}};
    const httplib::Result first = post("/api/api-credentials", body, m_ana, key);
    // Same key and same body, yet a second credential is created. Replaying the first answer would
    // require storing it, and the secret with it.
    const httplib::Result second = post("/api/api-credentials", body, m_ana, key);
    ASSERT_EQ(first->status, 201);
    ASSERT_EQ(second->status, 201);
    const std::string secret = data_of(first)["secret"];
    EXPECT_NE(data_of(second)["secret"], secret);
    EXPECT_NE(data_of(second)["credential"]["id"], data_of(first)["credential"]["id"]);
    // no-store tells browsers and proxies not to keep the answer that holds the secret.
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(stored_idempotency_answers().find(secret), std::string::npos);
    EXPECT_EQ(data_of(get("/api/api-credentials/paginator", m_ana))["total"], 2);
}

TEST_F(ApiCredentials, LastUseIsRecordedAtMostOnceAMinute) {
    const json created = create({{"name", "ERP"}, {"scopes", {"requests:read"}}});
    const std::string key = key_of(created);
    const auto last_used = [&] {
        return data_of(get("/api/api-credentials", m_ana))[0]["lastUsedAt"];
    };
    ASSERT_EQ(status_with_key("/api/v1/requests", key), 200);
    const json first = last_used();
    // Without this check a time that was never recorded would be null both times and pass the
    // comparison below.
    ASSERT_TRUE(first.is_string());
    advance(std::chrono::seconds(30));
    ASSERT_EQ(status_with_key("/api/v1/requests", key), 200);
    EXPECT_EQ(last_used(), first);
    // 30 + 31 = 61 seconds after the recorded use, just past the minute, so this request updates
    // the time; the one at 30 seconds did not.
    advance(std::chrono::seconds(31));
    ASSERT_EQ(status_with_key("/api/v1/requests", key), 200);
    EXPECT_EQ(last_used(), db::time_text(now()));
}

TEST_F(ApiCredentials, TheDocumentationIsAPlainPage) {
    // Sent without a token: the page is open to readers who have neither a session nor a key.
    const httplib::Result docs = get("/api/v1/docs");
    ASSERT_EQ(docs->status, 200);
    EXPECT_EQ(docs->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(docs->get_header_value("X-Content-Type-Options"), "nosniff");
    // Searches within the header, so further directives may stand beside default-src 'none', which
    // blocks whatever they do not allow.
    EXPECT_NE(docs->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    for (const std::string_view text :
         {"Authorization: Bearer vbpms_", "requests:read", "tasks:execute", "/api/v1/requests",
          "insufficient_scope"}) {
        EXPECT_NE(docs->body.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace devserver::testing
