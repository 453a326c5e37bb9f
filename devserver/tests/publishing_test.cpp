/*
 * Exercises the life of an application version through the HTTP API: publishing, withdrawing, the
 * default flag, audiences, description, search and the public form of a draft. A test signs in,
 * usually changes a draft, sends the request under test and often reads the state back with a
 * second request. Publication is refused while the flow has blocking issues, so tests that need it
 * to succeed save a valid flow first. The parameterised suites derive from the same fixture to use
 * its helpers.
 */
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class Publishing : public CatalogTest {
  protected:
    // Returns the raw result, so that callers can look at refusals as well as successes. Passing
    // json::object() sends "{}", a publication with no options chosen.
    httplib::Result publish(std::string_view version, const json& body,
                            const std::string& token) const {
        return post("/api/app-versions/" + std::string{version} + "/publish", body.dump(), token);
    }

    // Ids of the application's versions marked default.
    std::vector<std::string> defaults(const std::string& application,
                                      const std::string& token) const {
        // Returns a list and not a single id, so that two versions marked default at once, or
        // none, would make the comparison fail.
        std::vector<std::string> list;
        for (const json& version :
             data_of(get("/api/applications/" + application + "/versions", token))) {
            if (version["isDefault"] == true) {
                list.push_back(version["id"]);
            }
        }
        return list;
    }

    // Reduces each issue to "code@elementId", as in "missing_outgoing@analisar". The set makes
    // order and repetition irrelevant, and an absent key counts as empty text, so an issue tied to
    // no element ends in "@".
    static std::set<std::string> codes(const json& issues) {
        std::set<std::string> list;
        for (const json& issue : issues) {
            list.insert(issue.value("code", "") + "@" + issue.value("elementId", ""));
        }
        return list;
    }
};

TEST_F(Publishing, ABlockingIssueRefusesPublicationWithTheFindings) {
    const std::string token = sign_in("bruno.modelador");
    // Admissão's draft came from a template whose approval task has nobody responsible.
    const httplib::Result refused = publish("ver-admissao-1", json::object(), token);
    // A result is empty when no response arrived, and the next lines dereference it, so the test
    // has to stop here in that case.
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(error_code_of(refused), "publish_blocked");
    const json error = body_of(refused)["error"];
    // Compares the whole set: an additional blocking issue would fail the test too.
    EXPECT_EQ(codes(error["blocking"]),
              (std::set<std::string>{"human_task_missing_assignee@aprovar"}));
    EXPECT_TRUE(error["warnings"].is_array());
    // A refused publication must not leave half its work behind: neither the version nor its
    // application may have moved.
    EXPECT_EQ(data_of(get("/api/app-versions/ver-admissao-1", token))["status"], "draft");
    EXPECT_EQ(data_of(get("/api/applications/app-admissao", token))["status"], "draft");
}

TEST_F(Publishing, AFixedDraftPublishesAndTakesTheApplicationOutOfDraft) {
    const std::string token = sign_in("bruno.modelador");
    // Replaces the flow that has the unassigned approval task; without this the publication below
    // would be refused with 409.
    save_flow("ver-admissao-1", valid_flow(), token);
    // The nested braces build an array holding one object, [{"type": "all"}], the same form that
    // is expected back below.
    const json published =
        data_with(publish("ver-admissao-1", json{{"audiences", {{{"type", "all"}}}}}, token), 200);
    EXPECT_EQ(published["status"], "published");
    EXPECT_EQ(published["isDefault"], true);  // the only published version
    EXPECT_EQ(published["publishedBy"], json({{"id", "usr-bruno"}, {"name", "Bruno Modelador"}}));
    EXPECT_FALSE(published["publishedAt"].get<std::string>().empty());
    EXPECT_EQ(published["audiences"], json::parse(R"([{"type": "all"}])"));
    // Publishing a version changes its application as well, so the application is read separately:
    // its status, what is left to configure and the list of published versions.
    const json application = data_of(get("/api/applications/app-admissao", token));
    EXPECT_EQ(application["status"], "published");
    EXPECT_EQ(application["pendingConfig"], json::array());
    EXPECT_EQ(application["publishedVersionIds"], json::array({"ver-admissao-1"}));
    // The version is published by now, and publishing it once more is an error, not a silent
    // success.
    EXPECT_EQ(error_code_of(publish("ver-admissao-1", json::object(), token)),
              "version_not_publishable");
}

TEST_F(Publishing, AVersionThatBecameInvalidIsRefusedAtPublication) {
    const std::string token = sign_in("bruno.modelador");
    save_flow("ver-compras-2", valid_flow(), token);
    json broken = valid_flow();
    // Indexes start at 0, so this drops the second connection, the one that leaves "analisar". The
    // flow is otherwise the valid one saved just before.
    broken["connections"].erase(1);  // the task no longer leads anywhere
    save_flow("ver-compras-2", broken, token);
    const httplib::Result refused = publish("ver-compras-2", json::object(), token);
    EXPECT_EQ(refused->status, 409);
    // Looks for one finding among possibly several, since the missing connection may give rise to
    // others.
    EXPECT_TRUE(codes(body_of(refused)["error"]["blocking"]).contains("missing_outgoing@analisar"))
        << refused->body;
}

TEST_F(Publishing, OneDefaultPerApplication) {
    const std::string token = sign_in("bruno.modelador");
    save_flow("ver-compras-2", valid_flow(), token);
    // Published without asking to be the default: version 1 stays the default.
    data_with(publish("ver-compras-2", json{{"isDefault", false}}, token), 200);
    // The flag is read from the list of versions, which would also show a second holder.
    EXPECT_EQ(defaults("app-compras", token), std::vector<std::string>{"ver-compras-1"});
    // A third version asked to be the default takes the flag from version 1.
    const json third = data_with(post("/api/applications/app-compras/versions",
                                      json{{"basedOnVersionId", "ver-compras-2"}}.dump(), token),
                                 201);
    // The server chooses the id of the new version, so the later requests take it from the answer.
    const std::string id = third["id"];
    EXPECT_EQ(third["audiences"], json::parse(R"([{"type": "all"}])"));  // copied from 2
    data_with(publish(id, json{{"isDefault", true}}, token), 200);
    EXPECT_EQ(defaults("app-compras", token), std::vector<std::string>{id});
    // Withdrawing the default hands the flag to the newest published version left.
    const json withdrawn =
        data_with(post("/api/app-versions/" + id + "/unpublish", "", token), 200);
    EXPECT_EQ(withdrawn["status"], "unpublished");
    EXPECT_EQ(withdrawn["isDefault"], false);
    // Versions 1 and 2 are still published at this point. The flag goes to 2, the newer one,
    // although 1 held it before the third version took it.
    EXPECT_EQ(defaults("app-compras", token), std::vector<std::string>{"ver-compras-2"});
    // Published again as default.
    data_with(publish(id, json{{"isDefault", true}}, token), 200);
    // A withdrawn version can be published again, and asking for the flag takes it back from
    // version 2.
    EXPECT_EQ(defaults("app-compras", token), std::vector<std::string>{id});
    // Version 2 is not the default here and can be withdrawn all the same. The second attempt
    // finds it no longer published and is refused.
    data_with(post("/api/app-versions/ver-compras-2/unpublish", "", token), 200);
    EXPECT_EQ(error_code_of(post("/api/app-versions/ver-compras-2/unpublish", "", token)),
              "version_not_published");
}

TEST_F(Publishing, ARetryWithTheSameKeyAfterTheFixPublishesAndThenReplays) {
    const std::string token = sign_in("bruno.modelador");
    // The three requests below share this key, the path and the body; only the state of the draft
    // changes between them.
    const httplib::Headers key{{"Idempotency-Key", "publicar-admissao"}};
    const std::string body = json{{"isDefault", true}}.dump();
    const std::string path = "/api/app-versions/ver-admissao-1/publish";
    // The refusal must not be kept under the key. If it were, the retry after the flow is
    // corrected would get the old "publish_blocked" back instead of publishing.
    EXPECT_EQ(error_code_of(post(path, body, token, key)), "publish_blocked");
    save_flow("ver-admissao-1", valid_flow(), token);
    const httplib::Result first = post(path, body, token, key);
    ASSERT_EQ(first->status, 200) << first->body;
    const httplib::Result replay = post(path, body, token, key);
    // Carrying out the request again would give "version_not_publishable", as the version is
    // already published. A 200 with the replay header and the same data shows that the first
    // answer was returned instead.
    EXPECT_EQ(replay->status, 200) << replay->body;
    EXPECT_EQ(replay->get_header_value("Idempotent-Replayed"), "true");
    EXPECT_EQ(data_of(replay), data_of(first));
}

TEST_F(Publishing, PublicationNeedsPublishOnTheApplication) {
    // This draft also has a blocking issue, which would answer 409. Getting 403 shows that the
    // permission is checked before the flow.
    EXPECT_EQ(publish("ver-admissao-1", json::object(), sign_in("carla.executora"))->status, 403);
    EXPECT_EQ(
        post("/api/app-versions/ver-compras-1/unpublish", "", sign_in("diego.solicitante"))->status,
        403);
    // Joana belongs to another organisation, so she gets 404 and not 403: the answer doesn't tell
    // her that the version exists.
    EXPECT_EQ(publish("ver-compras-2", json::object(), sign_in("joana.segunda"))->status, 404);
}

struct AudienceCase {
    // Becomes part of the test's name, so it has to be unique in the suite and hold only letters,
    // digits and underscores.
    std::string name;
    json audiences;
    int status;
    json stored;  // when accepted
};

std::ostream& operator<<(std::ostream& out, const AudienceCase& c) {
    return out << c.name;
}

class Audiences : public Publishing, public ::testing::WithParamInterface<AudienceCase> {};

TEST_P(Audiences, AreCheckedAgainstTheOrganisationAndStoredWithNames) {
    const std::string token = sign_in("bruno.modelador");
    const httplib::Result result = put("/api/app-versions/ver-compras-2/audiences",
                                       json{{"audiences", GetParam().audiences}}.dump(), token);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    if (GetParam().status == 200) {
        // The answer carries names that the request didn't have, so it is compared with the stored
        // form and not with what was sent.
        EXPECT_EQ(data_of(result)["audiences"], GetParam().stored);
        // Reads the version again, to prove that the list was saved and not merely echoed.
        EXPECT_EQ(data_of(get("/api/app-versions/ver-compras-2", token))["audiences"],
                  GetParam().stored);
    } else {
        EXPECT_TRUE(body_of(result)["error"]["fields"].contains("audiences"));
    }
}

// The first case sends the subject under "id", "value" and "subjectId", and it comes back as "id"
// each time. "all" and named subjects exclude each other, and the later entry decides: a user
// followed by "all" leaves only "all", while "all" followed by a team leaves only the team. An
// empty list is accepted and stored as such. Subjects of another organisation, a team's id given
// as a role and an unknown type are refused; their nullptr is never compared.
INSTANTIATE_TEST_SUITE_P(
    Publishing, Audiences,
    ::testing::Values(
        AudienceCase{
            "each_kind", json::parse(R"([{"type": "user", "id": "usr-diego"},
                       {"type": "team", "id": "team-demo-financeiro"},
                       {"type": "role", "value": "role-demo-gestores"},
                       {"type": "group", "subjectId": "grp-demo-solicitantes"}])"),
            200, json::parse(R"([{"type": "user", "id": "usr-diego", "name": "Diego Solicitante"},
                       {"type": "team", "id": "team-demo-financeiro", "name": "Financeiro"},
                       {"type": "role", "id": "role-demo-gestores", "name": "Gestores"},
                       {"type": "group", "id": "grp-demo-solicitantes", "name": "Solicitantes"}])")},
        AudienceCase{"everyone_after_named_ones",
                     json::parse(R"([{"type": "user", "id": "usr-diego"}, {"type": "all"}])"), 200,
                     json::parse(R"([{"type": "all"}])")},
        AudienceCase{
            "a_team_after_everyone",
            json::parse(R"([{"type": "all"}, {"type": "team", "id": "team-demo-operacoes"}])"), 200,
            json::parse(R"([{"type": "team", "id": "team-demo-operacoes", "name": "Operações"}])")},
        AudienceCase{"nobody", json::array(), 200, json::array()},
        AudienceCase{"person_of_another_organisation",
                     json::parse(R"([{"type": "user", "id": "usr-joana"}])"), 400, nullptr},
        AudienceCase{"team_of_another_organisation",
                     json::parse(R"([{"type": "team", "id": "team-segunda-legal"}])"), 400,
                     nullptr},
        AudienceCase{"role_of_another_organisation",
                     json::parse(R"([{"type": "role", "id": "role-segunda-managers"}])"), 400,
                     nullptr},
        AudienceCase{"group_of_another_organisation",
                     json::parse(R"([{"type": "group", "id": "grp-segunda-execucao"}])"), 400,
                     nullptr},
        AudienceCase{"a_team_named_as_a_role",
                     json::parse(R"([{"type": "role", "id": "team-demo-financeiro"}])"), 400,
                     nullptr},
        AudienceCase{"unknown_type", json::parse(R"([{"type": "robot", "id": "x"}])"), 400,
                     nullptr}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(Publishing, PublishRefusesAnAudienceOfAnotherOrganisationBeforeTheGate) {
    const httplib::Result result = publish(
        "ver-admissao-1", json{{"audiences", {{{"type", "team"}, {"id", "team-segunda-legal"}}}}},
        sign_in("bruno.modelador"));
    // This draft still has its blocking issue, so a check of the flow first would answer 409. The
    // 400 shows that the audiences are looked at earlier.
    EXPECT_EQ(result->status, 400) << result->body;
}

TEST_F(Publishing, EditsTheDescriptionOfADraftOnly) {
    const std::string token = sign_in("bruno.modelador");
    const json edited =
        data_with(put("/api/app-versions/ver-compras-2",
                      json{{"changeDescription", "  Nova descrição "}}.dump(), token),
                  200);
    // Spaces at both ends are cut before the text is stored.
    EXPECT_EQ(edited["changeDescription"], "Nova descrição");
    // A lone space is empty once trimmed, and an empty description is refused.
    EXPECT_EQ(put("/api/app-versions/ver-compras-2", json{{"changeDescription", " "}}.dump(), token)
                  ->status,
              400);
    // The text is acceptable here; version 1 is refused because it is already published.
    EXPECT_EQ(error_code_of(put("/api/app-versions/ver-compras-1",
                                json{{"changeDescription", "X"}}.dump(), token)),
              "version_not_draft");
}

TEST_F(Publishing, ListsVersionsMatchingTheDescription) {
    const std::string token = sign_in("bruno.modelador");
    // The search ignores case: "TURMA" here and "turma" below find the same descriptions. Version
    // 3 is expected before version 2.
    EXPECT_EQ(
        ids(data_with(get("/api/applications/app-treinamentos/versions?q=TURMA", token), 200)),
        (std::vector<std::string>{"ver-treinamentos-3", "ver-treinamentos-2"}));
    // Text and status filter together: two versions match the text, but only one of them is
    // published, so the total is 1.
    EXPECT_EQ(data_with(get("/api/applications/app-treinamentos/versions/paginator?q=turma&status="
                            "published",
                            token),
                        200)["total"],
              1);
}

class PublicAccessDrafts : public Publishing, public ::testing::WithParamInterface<std::string> {};

// Published, withdrawn and the published default: only drafts have a public form to change.
TEST_P(PublicAccessDrafts, RefusesVersionsThatAreNotDrafts) {
    const std::string token = sign_in("bruno.modelador");
    const std::string path = "/api/app-versions/" + GetParam() + "/public-access";
    // Reading is refused as well as writing, with the same code, so a client can't fetch the form
    // of such a version through this path.
    EXPECT_EQ(error_code_of(get(path, token)), "version_not_draft");
    EXPECT_EQ(error_code_of(put(path, json{{"enabled", false}}.dump(), token)),
              "version_not_draft");
}

INSTANTIATE_TEST_SUITE_P(Publishing, PublicAccessDrafts,
                         ::testing::Values("ver-compras-1", "ver-treinamentos-3",
                                           "ver-treinamentos-2"));

TEST_F(Publishing, KeepsTheCheckedPublicAccessOfADraft) {
    const std::string token = sign_in("bruno.modelador");
    const std::string path = "/api/app-versions/ver-admissao-1/public-access";
    // This test has saved nothing yet. The read still succeeds and describes a form that is
    // switched off, so clients need no special case for a new draft.
    EXPECT_EQ(data_with(get(path, token), 200)["enabled"], false);
    const json config = json::parse(R"({"enabled": true, "allowAttachments": false,
        "sharedDocuments": true, "sharedFieldIds": ["titulo", "valor"],
        "identification": [{"key": "email", "label": "E-mail", "type": "EMAIL", "required": true}]})");
    const json saved = data_with(put(path, config.dump(), token), 200);
    // The type was sent as "EMAIL" and is kept in lower case. The next read is therefore compared
    // with the saved answer and not with the configuration sent.
    EXPECT_EQ(saved["identification"][0]["type"], "email");
    EXPECT_EQ(data_with(get(path, token), 200), saved);
    // Starts from the configuration accepted above and adds one unknown field id, which leaves
    // that id as the only possible reason for the refusal.
    json unknown = config;
    unknown["sharedFieldIds"].push_back("nao_existe");
    const httplib::Result refused = put(path, unknown.dump(), token);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(body_of(refused)["error"]["fields"]["sharedFieldIds"],
              "Inclua apenas campos editáveis e visíveis na etapa inicial.");
    // Sends the body that was accepted before, so the 403 can only come from who is asking.
    EXPECT_EQ(put(path, config.dump(), sign_in("diego.solicitante"))->status, 403);
}

}  // namespace
}  // namespace devserver::testing
