/*
 * Exercises the version and form endpoints over HTTP against seeded demo data, from sign-in to the
 * JSON that comes back. Each test signs in as a user whose role or organisation matters to the
 * outcome, sends a request, then checks the status, the error code and the data. Tests of refused
 * writes also read the stored state again, since an error answer alone wouldn't prove that nothing
 * was written. The suites rely on exact seeded numbers, such as two versions per application and a
 * draft form at revision 1, so a change to the seed shows up here.
 */
#include <string>
#include <vector>

#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Seeded: every application has version 1 published and version 2 a draft made from it, both
// with the same form (titulo, quantidade, valor_total and the table itens).
constexpr std::string_view k_published = "ver-compras-1";
// The form of this draft is the target of the save tests, which count on it starting at revision
// 1.
constexpr std::string_view k_draft = "ver-compras-2";

class Versions : public ServerTest {
  protected:
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so can't be used
    // in a function that returns json. A wrong status is therefore reported, but the calling test
    // carries on.
    json form_of(std::string_view version, const std::string& token) const {
        const httplib::Result result =
            get("/api/app-versions/" + std::string{version} + "/form", token);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }

    // For creations that should succeed, as it expects 201. Tests of a refusal post directly so
    // they can look at the error.
    json create(const std::string& application, const json& body, const std::string& token) const {
        const httplib::Result result =
            post("/api/applications/" + application + "/versions", body.dump(), token);
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result);
    }

    static std::vector<std::string> ids(const json& items) {
        std::vector<std::string> list;
        for (const json& item : items) {
            list.push_back(item.value("id", "<none>"));
        }
        return list;
    }

    // A missing number becomes -1, which no expected list contains.
    static std::vector<std::int64_t> numbers(const json& versions) {
        std::vector<std::int64_t> list;
        for (const json& version : versions) {
            list.push_back(version.value("number", std::int64_t{-1}));
        }
        return list;
    }
};

TEST_F(Versions, AVersionRecordCarriesItsNumberStatusSourceAndAuthor) {
    const httplib::Result result =
        get("/api/app-versions/ver-compras-2", sign_in("carla.executora"));
    // Checks that a response arrived at all before the result is dereferenced; a failed request
    // leaves it empty.
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json version = data_of(result);
    EXPECT_EQ(version["id"], "ver-compras-2");
    EXPECT_EQ(version["applicationId"], "app-compras");
    EXPECT_EQ(version["number"], 2);
    // The same value is expected under both "number" and "version", so the two members have to
    // stay in step.
    EXPECT_EQ(version["version"], 2);
    EXPECT_EQ(version["status"], "draft");
    EXPECT_EQ(version["basedOnVersionId"], "ver-compras-1");
    EXPECT_EQ(version["basedOnNumber"], 1);
    EXPECT_EQ(version["isDefault"], false);
    EXPECT_EQ(version["createdBy"], json({{"id", "usr-bruno"}, {"name", "Bruno Modelador"}}));
}

// The query is appended to the path as it stands, so it carries its own question mark, and an
// empty one sends no parameters.
struct StatusCase {
    std::string query;
    int status;
    std::vector<std::int64_t> numbers;  // newest first; unused when refused
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
    return out << '"' << c.query << '"';
}

class VersionFilter : public Versions, public ::testing::WithParamInterface<StatusCase> {};

// The list and the paginator get the same query, so a filter applied to one but not the other
// makes the test fail.
TEST_P(VersionFilter, ListsTheApplicationsVersionsWithTheChosenStatus) {
    const std::string token = sign_in("diego.solicitante");
    const httplib::Result list =
        get("/api/applications/app-compras/versions" + GetParam().query, token);
    const httplib::Result pages =
        get("/api/applications/app-compras/versions/paginator" + GetParam().query, token);
    ASSERT_TRUE(list && pages);
    EXPECT_EQ(list->status, GetParam().status) << list->body;
    EXPECT_EQ(pages->status, GetParam().status) << pages->body;
    // A refused query has no list or total to compare, so the test ends after checking the error
    // code.
    if (GetParam().status != 200) {
        EXPECT_EQ(error_code_of(list), "validation");
        return;
    }
    EXPECT_EQ(numbers(data_of(list)), GetParam().numbers);
    // The total can be compared with the length of one page because these cases expect at most two
    // versions, far below a page of twelve.
    EXPECT_EQ(data_of(pages)["total"], GetParam().numbers.size());
}

// An empty status counts as no filter. "retired" is a real status that no seeded version has, so
// it gives an empty list, while "archived" isn't a status and is refused with 400.
INSTANTIATE_TEST_SUITE_P(Versions, VersionFilter,
                         ::testing::Values(StatusCase{"", 200, {2, 1}},
                                           StatusCase{"?page=1&status=", 200, {2, 1}},
                                           StatusCase{"?status=published", 200, {1}},
                                           StatusCase{"?status=draft", 200, {2}},
                                           StatusCase{"?status=retired", 200, {}},
                                           StatusCase{"?status=archived", 400, {}}));

TEST_F(Versions, PagesHoldTwelveVersionsNewestFirst) {
    const std::string token = sign_in("bruno.modelador");
    // Twelve drafts on top of the two seeded versions make 14, enough to fill one page and leave
    // two versions for the next.
    for (int i = 0; i < 12; ++i) {
        create("app-ferias", json{{"changeDescription", "rascunho " + std::to_string(i)}}, token);
    }
    const json first = data_of(get("/api/applications/app-ferias/versions?page=1", token));
    const json second = data_of(get("/api/applications/app-ferias/versions?page=2", token));
    ASSERT_EQ(first.size(), 12U);
    EXPECT_EQ(first[0]["number"], 14);
    // Page one runs from 14 down to 3, which is twelve numbers, leaving 2 and 1 for page two.
    EXPECT_EQ(first[11]["number"], 3);
    EXPECT_EQ(numbers(second), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(data_of(get("/api/applications/app-ferias/versions/paginator", token)),
              json({{"total", 14}, {"pages", 2}, {"perPage", 12}}));
    // Twelve new drafts and the seeded one make 13; the published version 1 is left out.
    EXPECT_EQ(data_of(get("/api/applications/app-ferias/versions/paginator?status=draft",
                          token))["total"],
              13);
    // Another application's numbering is untouched.
    EXPECT_EQ(data_of(get("/api/applications/app-compras/versions/paginator", token))["total"], 2);
}

TEST_F(Versions, ADraftBasedOnAVersionCopiesItsFormWithEveryIdentifier) {
    const std::string token = sign_in("bruno.modelador");
    const json source = form_of(k_published, token);
    // The spaces around both values are deliberate: the description must be stored trimmed, and
    // the source id must still be found.
    const json version = create(
        "app-compras",
        json{{"changeDescription", "  Nova etapa  "}, {"basedOnVersionId", " ver-compras-1 "}},
        token);
    EXPECT_EQ(version["number"], 3);
    EXPECT_EQ(version["status"], "draft");
    EXPECT_EQ(version["changeDescription"], "Nova etapa");
    EXPECT_EQ(version["basedOnVersionId"], "ver-compras-1");
    EXPECT_EQ(version["basedOnNumber"], 1);
    EXPECT_EQ(version["createdBy"]["id"], "usr-bruno");
    const json copy = form_of(version["id"].get<std::string>(), token);
    EXPECT_EQ(copy["versionId"], version["id"]);
    // Equality covers the complete field definitions, identifiers included, so a copy that
    // generated new ids would fail. Only the version id around them should differ.
    EXPECT_EQ(copy["fields"], source["fields"]);
    EXPECT_EQ(copy["groups"], source["groups"]);
    EXPECT_EQ(ids(copy["fields"]),
              (std::vector<std::string>{"titulo", "quantidade", "valor_total", "itens"}));
    // Index 3 is the table itens, whose columns have identifiers of their own nested one level
    // deeper.
    EXPECT_EQ(ids(copy["fields"][3]["props"]["columns"]),
              (std::vector<std::string>{"col_descricao", "col_valor"}));
    EXPECT_NE(version["id"], "ver-compras-1");
}

TEST_F(Versions, ADraftWithoutASourceStartsWithAnEmptyForm) {
    const std::string token = sign_in("ana.admin");
    // A source id made only of spaces counts as no source, not as an unknown version that would be
    // refused.
    const json version = create("app-reembolso", json{{"basedOnVersionId", "  "}}, token);
    EXPECT_EQ(version["number"], 3);
    // The member has to be absent altogether; a null value would still count as contained.
    EXPECT_FALSE(version.contains("basedOnVersionId"));
    const json form = form_of(version["id"].get<std::string>(), token);
    // A form that was never saved is at revision 0, unlike the seeded ones, which start at 1.
    EXPECT_EQ(form["revision"], 0);
    EXPECT_EQ(form["fields"], json::array());
    EXPECT_EQ(form["groups"], json::array());
}

// The body is kept as json rather than text so that a case can hold members of the wrong type.
struct CreateCase {
    std::string login;
    json body;
    int status;
    std::string code;
};

std::ostream& operator<<(std::ostream& out, const CreateCase& c) {
    return out << c.login << " " << c.body.dump();
}

class CreateRefused : public Versions, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateRefused, StoresNothing) {
    const std::string token = sign_in(GetParam().login);
    const httplib::Result result =
        post("/api/applications/app-compras/versions", GetParam().body.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code);
    // Read as the administrator whatever login the case uses, so the check doesn't depend on the
    // refused user's rights. The total must still be the two seeded versions.
    EXPECT_EQ(data_of(get("/api/applications/app-compras/versions/paginator",
                          sign_in("ana.admin")))["total"],
              2);
}

// The first two users can't create versions even with an acceptable body. For a permitted user, a
// source from another application and one that doesn't exist get the same answer, and a number as
// description is refused rather than converted.
INSTANTIATE_TEST_SUITE_P(
    Versions, CreateRefused,
    ::testing::Values(
        CreateCase{"carla.executora", json::object(), 403, "forbidden"},
        CreateCase{"diego.solicitante", json{{"changeDescription", "x"}}, 403, "forbidden"},
        // A source must be a version of the same application.
        CreateCase{"bruno.modelador", json{{"basedOnVersionId", "ver-ferias-1"}}, 400,
                   "validation"},
        CreateCase{"bruno.modelador", json{{"basedOnVersionId", "ver-nenhuma"}}, 400, "validation"},
        CreateCase{"bruno.modelador", json{{"changeDescription", 7}}, 400, "validation"}));

struct IsolationCase {
    std::string method;
    std::string path;
};

std::ostream& operator<<(std::ostream& out, const IsolationCase& c) {
    return out << c.method << " " << c.path;
}

class Isolation : public Versions, public ::testing::WithParamInterface<IsolationCase> {};

// Joana administers the second organisation: everything, but only there.
TEST_P(Isolation, AnotherOrganisationsVersionsAreNotFound) {
    const std::string token = sign_in("joana.segunda");
    // Revision 1 is the draft's current one and both lists are well formed, so the 404 can't be
    // put down to a stale or malformed save.
    const json save{{"revision", 1}, {"fields", json::array()}, {"groups", json::array()}};
    const std::string& path = GetParam().path;
    // Any method other than GET or POST is sent as PUT, so a case with a new method needs its own
    // branch here.
    const httplib::Result result = GetParam().method == "GET"    ? get(path, token)
                                   : GetParam().method == "POST" ? post(path, save.dump(), token)
                                                                 : put(path, save.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << result->body;
    EXPECT_EQ(error_code_of(result), "not_found");
    // Her own organisation's are found.
    EXPECT_EQ(get("/api/app-versions/ver-contratos-2", token)->status, 200);
    // The demo draft kept its form.
    EXPECT_EQ(form_of(k_draft, sign_in("ana.admin"))["revision"], 1);
}

// Covers reading, saving, validating, listing, counting and creating, because each route has to
// apply the organisation check. A new route under these paths belongs here too.
INSTANTIATE_TEST_SUITE_P(
    Versions, Isolation,
    ::testing::Values(IsolationCase{"GET", "/api/app-versions/ver-compras-1"},
                      IsolationCase{"GET", "/api/app-versions/ver-compras-2/form"},
                      IsolationCase{"PUT", "/api/app-versions/ver-compras-2/form"},
                      IsolationCase{"POST", "/api/app-versions/ver-compras-2/form/validate"},
                      IsolationCase{"GET", "/api/applications/app-compras/versions"},
                      IsolationCase{"GET", "/api/applications/app-compras/versions/paginator"},
                      IsolationCase{"POST", "/api/applications/app-compras/versions"}));

// Tells two refusals apart: no session gives 401, while a valid session with no organisation
// chosen gives 403 and a code of its own.
TEST_F(Versions, NeedASessionInAnOrganisation) {
    EXPECT_EQ(get("/api/app-versions/ver-compras-1")->status, 401);
    const std::string token = sign_in("gabi.duas");  // two memberships: no organisation yet
    const httplib::Result result = get("/api/applications/app-compras/versions", token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(error_code_of(result), "organization_required");
}

// The client sends back the revision it loaded. The save is accepted if that is still the stored
// one, and the stored revision then goes up by one, here from 1 to 2.
TEST_F(Versions, ASaveRaisesTheRevisionAndASaveOfAnOldRevisionConflicts) {
    const std::string token = sign_in("bruno.modelador");
    const json loaded = form_of(k_draft, token);
    ASSERT_EQ(loaded["revision"], 1);
    json fields = loaded["fields"];
    fields[0]["label"] = "Assunto";
    const json save{{"revision", 1}, {"fields", fields}, {"groups", loaded["groups"]}};
    const httplib::Result saved = put("/api/app-versions/ver-compras-2/form", save.dump(), token);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(data_of(saved)["revision"], 2);
    EXPECT_EQ(data_of(saved)["fields"][0]["label"], "Assunto");
    EXPECT_TRUE(data_of(saved)["updatedAt"].is_string());

    // Still carries revision 1 while the stored form is at 2. The emptied field list makes a
    // wrongly accepted save easy to see, since the stored fields would be gone.
    json stale = save;
    stale["fields"] = json::array();
    const httplib::Result conflict =
        put("/api/app-versions/ver-compras-2/form", stale.dump(), token);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(error_code_of(conflict), "revision_conflict");

    const json stored = form_of(k_draft, token);
    EXPECT_EQ(stored["revision"], 2);
    EXPECT_EQ(stored["fields"], fields);
    // The version it was copied from is another document.
    EXPECT_EQ(form_of(k_published, token)["fields"][0]["label"], "Título");
}

TEST_F(Versions, OnlyDraftsCanBeSaved) {
    const std::string token = sign_in("bruno.modelador");
    const json before = form_of(k_published, token);
    // Sends the published form's own current revision, so the 409 must come from the version's
    // status. Both refusals share that status code, and only the error code separates them.
    const json save{{"revision", before["revision"]}, {"fields", json::array()}};
    const httplib::Result result = put("/api/app-versions/ver-compras-1/form", save.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 409);
    EXPECT_EQ(error_code_of(result), "version_not_draft");
    // Compares the whole document, so a change to the revision or the save time would be noticed
    // as well as one to the fields.
    EXPECT_EQ(form_of(k_published, token), before);
}

// An empty field means that no named member is expected, as with a refusal for missing rights.
struct SaveCase {
    std::string login;
    json body;
    int status;
    std::string code;
    std::string field;  // the member a validation error names
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) {
    return out << c.login << " " << c.body.dump();
}

class SaveRefused : public Versions, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveRefused, LeavesTheFormAsItWas) {
    const std::string token = sign_in(GetParam().login);
    const httplib::Result result =
        put("/api/app-versions/ver-compras-2/form", GetParam().body.dump(), token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code);
    if (!GetParam().field.empty()) {
        EXPECT_TRUE(body_of(result)["error"]["fields"].contains(GetParam().field)) << result->body;
    }
    // Each refused save must leave revision 1, read as the administrator because the case's login
    // may differ in rights.
    EXPECT_EQ(form_of(k_draft, sign_in("ana.admin"))["revision"], 1);
}

// Acceptable on its own; the case that lists it twice is refused because both entries have the id
// "a".
const json k_field{{"id", "a"}, {"type", "text"}};

// Each validation case breaks one member: a revision that is missing or negative, fields that are
// missing, an object instead of a list, or repeat an id, and groups given as text. The user
// without rights sends a well-formed body, so the 403 isn't about its content.
INSTANTIATE_TEST_SUITE_P(
    Versions, SaveRefused,
    ::testing::Values(
        SaveCase{"carla.executora", json{{"revision", 1}, {"fields", json::array()}}, 403,
                 "forbidden", ""},
        SaveCase{"bruno.modelador", json{{"fields", json::array()}}, 400, "validation", "revision"},
        SaveCase{"bruno.modelador", json{{"revision", -1}, {"fields", json::array()}}, 400,
                 "validation", "revision"},
        SaveCase{"bruno.modelador", json{{"revision", 1}}, 400, "validation", "fields"},
        SaveCase{"bruno.modelador", json{{"revision", 1}, {"fields", {{"id", "a"}}}}, 400,
                 "validation", "fields"},
        SaveCase{"bruno.modelador",
                 json{{"revision", 1}, {"fields", json::array({k_field, k_field})}}, 400,
                 "validation", "fields"},
        SaveCase{"bruno.modelador",
                 json{{"revision", 1}, {"fields", json::array()}, {"groups", "grupo"}}, 400,
                 "validation", "groups"}));

TEST_F(Versions, ValidationNamesAMissingRequiredFieldAndComputesTotals) {
    const std::string token = sign_in("diego.solicitante");
    // Leaves out titulo on purpose, the one required field expected to be reported. The two rows
    // add up to 100.5 + 49.5 = 150.0, and quantidade 2 doesn't multiply that.
    const json data{{"quantidade", 2},
                    {"itens",
                     {{{"rowId", "r1"}, {"col_descricao", "Cadeira"}, {"col_valor", 100.5}},
                      {{"rowId", "r2"}, {"col_descricao", "Mesa"}, {"col_valor", 49.5}}}}};
    const httplib::Result result =
        post("/api/app-versions/ver-compras-2/form/validate", json{{"data", data}}.dump(), token);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json answer = data_of(result);
    EXPECT_EQ(answer["valid"], false);
    ASSERT_EQ(answer["errors"].size(), 1U) << answer.dump();
    EXPECT_EQ(answer["errors"][0]["fieldId"], "titulo");
    EXPECT_EQ(answer["errors"][0]["code"], "required");
    // The total is expected even though the data is invalid, so validation mustn't stop at the
    // first error before computing it.
    EXPECT_EQ(answer["totals"]["valor_total"], 150.0);

    // Adds just the missing title to the same data, which proves that nothing else was holding it
    // back.
    json complete = data;
    complete["titulo"] = "Móveis";
    const json valid = data_of(post("/api/app-versions/ver-compras-2/form/validate",
                                    json{{"data", complete}}.dump(), token));
    EXPECT_EQ(valid["valid"], true) << valid.dump();
    EXPECT_EQ(valid["errors"], json::array());
}

}  // namespace
}  // namespace devserver::testing
