/*
 * Exercises the signing of task actions, from the hash of the content to the evidence left behind.
 * Two plain tests check the hashing helpers; the rest run against a server with one open request
 * and one task. The usual path is to ask for a challenge over the action's data, confirm it with a
 * password, a code or a corporate proof, and take the signature token from the answer. That token
 * is then redeemed directly in a database transaction, not through an HTTP call. SetUp builds the
 * rows, sessions, request and file that the helpers read from the members, so the helpers work
 * only after it. Expiry is tested by moving the fixture's clock.
 */
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "auth/crypto.h"
#include "db/clock.h"
#include "requests/signatures/content.h"
#include "requests/signatures/repository.h"
#include "requests/signatures/service.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
using requests::signatures::ChallengeSignatures;
using requests::signatures::content_hash;
using requests::signatures::SignedDocument;
using requests::tasks::SignedAction;

// The Content-Type header carries this text as it stands, while each delimiter in the body puts
// two more hyphens before it. Both places must use the same constant or the server cannot split
// the parts.
constexpr std::string_view k_boundary = "----varnel-assinatura";
// The bytes of version 1 of the fixture's file. The challenge test hashes this same constant to
// get the expected digest, so the text may change freely.
constexpr std::string_view k_first_bytes = "%PDF-1.4 primeira";

TEST(ContentHash, DependsOnTheContentAloneNotOnHowItIsWritten) {
    // The two texts differ in key order only, and nlohmann::json keeps object keys sorted, so they
    // parse to equal values. The array keeps its order, which is therefore left the same in both.
    const json data = json::parse(R"({"parecer": "ok", "valor": 10, "itens": [1, 2]})");
    const json reordered = json::parse(R"({"itens": [1, 2], "valor": 10, "parecer": "ok"})");
    const std::vector<SignedDocument> documents{{"fil-a", 1, "aa", "a.pdf"}};
    const std::string hash = content_hash("tsk-1", "assinar", 3, data, documents);

    // 64 characters is a 32-byte digest written in hexadecimal.
    EXPECT_EQ(hash.size(), 64U);
    EXPECT_EQ(content_hash("tsk-1", "assinar", 3, reordered, documents), hash);
    // The name shown to people is not part of what is signed.
    EXPECT_EQ(content_hash("tsk-1", "assinar", 3, data, {{"fil-a", 1, "aa", "outro.pdf"}}), hash);

    // Each entry changes one argument of the first call: the task, the action, the number (3 to
    // 4), the data, the file's version, the file's digest, and last the presence of any document.
    // A hash that ignored one of them would make that entry equal to the first hash.
    const std::vector<std::string> others{
        content_hash("tsk-2", "assinar", 3, data, documents),
        content_hash("tsk-1", "concluir", 3, data, documents),
        content_hash("tsk-1", "assinar", 4, data, documents),
        content_hash("tsk-1", "assinar", 3, json::parse(R"({"parecer": "ok!"})"), documents),
        content_hash("tsk-1", "assinar", 3, data, {{"fil-a", 2, "aa", "a.pdf"}}),
        content_hash("tsk-1", "assinar", 3, data, {{"fil-a", 1, "bb", "a.pdf"}}),
        content_hash("tsk-1", "assinar", 3, data, {})};
    for (const std::string& other : others) {
        EXPECT_NE(other, hash);
    }
}

TEST(ContentHash, FileReferencesAreFoundAtAnyDepth) {
    // Traced in order: "fileId" wins over "id", so "ignorado" is dropped; the nested arrays give
    // "fil-b" from an object and "fil-c" from a bare string; an object with neither key gives
    // nothing; an empty "fileId" falls back to "id", giving "fil-d"; the empty string and the
    // number 7 are skipped. The result keeps the order of the input.
    const json value = json::parse(R"([
        {"fileId": "fil-a", "id": "ignorado"}, [{"id": "fil-b"}, ["fil-c"]],
        {"name": "sem id"}, {"fileId": "", "id": "fil-d"}, "", 7])");
    EXPECT_EQ(requests::signatures::referenced_file_ids(value),
              (std::vector<std::string>{"fil-a", "fil-b", "fil-c", "fil-d"}));
}

// A published application of Demo whose one step is shared by Carla (who has a second factor)
// and Elisa (who has not); its "assinar" action needs a signature, "concluir" does not. Diego
// opens a request on it.
class Signatures : public ServerTest {
  protected:
    // The order matters. The base class comes first because the rows go into its server's
    // database, the rows must exist before the request is opened, and the upload comes last
    // because it needs Elisa's session and the request's id.
    void SetUp() override {
        ServerTest::SetUp();
        // The types matter to the tests: references under "anexos" are taken as documents because
        // it is a file field, while the same reference under "parecer" is not.
        const json form = json::parse(R"({"fields": [
            {"id": "parecer", "type": "text", "label": "Parecer"},
            {"id": "anexos", "type": "file", "label": "Anexos"}], "groups": []})");
        const json config = json::parse(R"({
            "assigneeType": "team", "assignee": "team-assina",
            "actions": [
              {"id": "assinar", "type": "approve", "label": "Assinar", "requireSignature": true},
              {"id": "concluir", "type": "complete", "label": "Concluir"}]})");
        // In these braces a list whose entries are all string-first pairs becomes an object, and
        // any other list becomes an array. That is why "elements" and "connections" need one more
        // level of braces than the objects inside them.
        const json flow{
            {"elements",
             {{{"id", "inicio"}, {"type", "startEvent"}, {"name", "Início"}},
              {{"id", "revisar"}, {"type", "humanTask"}, {"name", "Revisar"}, {"config", config}},
              {{"id", "fim"}, {"type", "endEvent"}, {"name", "Fim"}}}},
            {"connections",
             {{{"id", "c1"}, {"sourceId", "inicio"}, {"targetId", "revisar"}},
              {{"id", "c2"}, {"sourceId", "revisar"}, {"targetId", "fim"}}}}};
        const std::string at = db::time_text(now());
        database().write([&](db::Connection& connection) {
            // Binds the values in order from ?1. A statement may repeat a number, as the ones
            // below do with ?1 for several time columns, and still takes one value for it.
            const auto run = [&](const std::string& sql, const auto&... values) {
                connection.prepare(sql).bind(values...).run();
            };
            run("INSERT INTO applications (id, organization_id, name, code, status,"
                " version_selection, created_at, updated_at)"
                " VALUES ('app-assina', 'org-demo', 'Assina', 'assina', 'published', 'default',"
                " ?1, ?1)",
                at);
            run("INSERT INTO teams (id, organization_id, name, created_at)"
                " VALUES ('team-assina', 'org-demo', 'Revisão', ?1)",
                at);
            // Both join the team the step is assigned to, so the two can sign the same task and
            // differ only in the methods they have.
            for (const std::string user : {"usr-carla", "usr-elisa"}) {
                run("INSERT INTO team_members (team_id, user_id) VALUES ('team-assina', ?1)", user);
            }
            run("INSERT INTO app_versions (id, application_id, organization_id, number, status,"
                " is_default, created_at, published_at, form_json, flow_json)"
                " VALUES ('ver-assina', 'app-assina', 'org-demo', 1, 'published', 1, ?1, ?1, ?2,"
                " ?3)",
                at, form.dump(), flow.dump());
            // The audience is everyone, which lets Diego open the request although he is not added
            // to the team that reviews it.
            run("INSERT INTO version_audiences (version_id, position, type)"
                " VALUES ('ver-assina', 0, 'all')");
        });
        m_elisa = sign_in("elisa.monitora");
        m_carla = sign_in("carla.executora");
        const std::string diego = sign_in("diego.solicitante");
        const httplib::Result opened =
            post("/api/requests",
                 json{{"appId", "app-assina"}, {"data", {{"parecer", "inicial"}}}}.dump(), diego,
                 {{"Idempotency-Key", "k-assina"}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty request or task id.
        ASSERT_EQ(opened->status, 201) << opened->body;
        m_request = data_of(opened)["id"];
        const json tasks = data_of(get("/api/tasks?page=1", m_elisa));
        // Exactly one task must be listed, since the next line takes the first one without
        // checking which request it belongs to.
        ASSERT_EQ(tasks.size(), 1U);
        m_task = tasks[0]["id"];
        m_file = upload("laudo.pdf", std::string{k_first_bytes});
    }

    db::Database& database() const { return m_server->server().database(); }

    // Attaches a file to the request's "anexos" field as Elisa; its id.
    std::string upload(const std::string& name, const std::string& bytes) const {
        const std::string boundary{k_boundary};
        std::string body;
        // Each text part is a delimiter, a header, an empty line, the value and a line break.
        // These parts must come before the file part, because that one also writes the closing
        // delimiter and so ends the body.
        for (const auto& [part, value] : std::vector<std::pair<std::string, std::string>>{
                 {"ownerType", "request"}, {"ownerId", m_request}, {"fieldId", "anexos"}}) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                    "\"\r\n\r\n" + value + "\r\n";
        }
        body += file_part(name, bytes);
        const httplib::Result result =
            client().Post("/api/files", {{"Authorization", "Bearer " + m_elisa}}, body,
                          "multipart/form-data; boundary=" + boundary);
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not
        // compile in a function that returns one. The same holds for the other helpers here that
        // give something back.
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result)["file"]["id"];
    }

    // Adds content to an existing file, which makes later challenges cite a higher version. The
    // file is named in the path, so the body is the file part alone, already closed.
    void upload_version(const std::string& file_id, const std::string& bytes) const {
        const httplib::Result result =
            client().Post("/api/files/" + file_id + "/versions",
                          {{"Authorization", "Bearer " + m_elisa}}, file_part("laudo.pdf", bytes),
                          "multipart/form-data; boundary=" + std::string{k_boundary});
        EXPECT_EQ(result->status, 201) << result->body;
    }

    // Ends with the closing delimiter, so it has to be the last part of a body. The name is placed
    // between quotes unescaped and must not contain a quote itself.
    static std::string file_part(const std::string& name, const std::string& bytes) {
        const std::string boundary{k_boundary};
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
               name + "\"\r\nContent-Type: application/pdf\r\n\r\n" + bytes + "\r\n--" + boundary +
               "--\r\n";
    }

    // Built anew from m_file on each call, but equal each time within a test. The tests rely on
    // this: the data sent with the challenge, the data redeemed and the data hashed for comparison
    // must match. "anexos" is an array of one object that holds the file's id.
    json signed_data() const {
        return json{{"parecer", "De acordo"}, {"anexos", {{{"id", m_file}}}}};
    }

    // Gives back the raw answer without judging it, so that refusals can be tested as well. An
    // empty task stands for the fixture's own.
    httplib::Result ask(const std::string& token, const json& body,
                        const std::string& task = {}) const {
        return post("/api/tasks/" + (task.empty() ? m_task : task) + "/signature-challenges",
                    body.dump(), token);
    }

    // A challenge of the "assinar" action over signed_data(); its answer.
    json challenge(const std::string& token,
                   std::optional<std::string> method = std::nullopt) const {
        json body{{"actionId", "assinar"}, {"data", signed_data()}};
        // The key is left out when no method is given, which leaves the choice to the server;
        // sending an empty value would be a different request.
        if (method) {
            body["method"] = *method;
        }
        const httplib::Result result = ask(token, body);
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result);
    }

    // The proof is an object whose key follows the challenge's method: "password", "code" or
    // "ssoToken". The challenge is the whole answer of challenge(), of which only the id is used.
    httplib::Result confirm(const std::string& token, const json& challenge,
                            const json& proof) const {
        return post("/api/signature-challenges/" + challenge.value("id", "") + "/confirm",
                    proof.dump(), token);
    }

    // Elisa's signature token for signed_data().
    std::string signature_token() const {
        // Goes through challenge and confirmation with Elisa's default method, the password. Each
        // call makes a new challenge and hence a token of its own.
        const httplib::Result proof =
            confirm(m_elisa, challenge(m_elisa), {{"password", k_password}});
        EXPECT_EQ(proof->status, 200) << proof->body;
        return data_of(proof).value("signatureToken", "");
    }

    // Describes the action just as the challenge saw it, so it redeems unless a test alters a
    // field. The 1 is the same number the tests pass to content_hash for this task.
    SignedAction elisas_action(const std::string& token) const {
        return SignedAction{"org-demo", "usr-elisa", m_task, "assinar", 1, signed_data(), token};
    }

    // Redeems as the action's transaction would, committing on success; the error code, or the
    // evidence id.
    std::string redeem(const SignedAction& action) const {
        // An ApiError thrown by the redemption leaves before commit() is reached. Evidence ids
        // start with "sig-" and the error codes expected here do not, so one string can carry
        // either outcome. Other exceptions pass through and fail the test.
        try {
            return database().write([&](db::Connection& connection) {
                db::Transaction transaction(connection);
                std::string evidence = ChallengeSignatures{}.redeem(connection, action, now());
                transaction.commit();
                return evidence;
            });
        } catch (const http::ApiError& error) {
            return error.code();
        }
    }

    // The first two are bearer tokens and the other three are ids. SetUp fills them all, and the
    // helpers, being const, only read them.
    std::string m_elisa;
    std::string m_carla;
    std::string m_request;
    std::string m_task;
    std::string m_file;
};

TEST_F(Signatures, AChallengeBindsTheDataAndTheCurrentVersionOfItsFiles) {
    const json answer = challenge(m_elisa);
    EXPECT_EQ(answer["method"], "password");
    ASSERT_EQ(answer["documents"].size(), 1U);
    const json document = answer["documents"][0];
    EXPECT_EQ(document["fileId"], m_file);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["name"], "laudo.pdf");
    EXPECT_EQ(document["sha256"], auth::hex(auth::sha256(std::string_view{k_first_bytes})));
    // Recomputes the hash from the parts the answer itself lists, which proves that the documents
    // shown are the ones bound. The file's version is 1 because it has been uploaded once.
    EXPECT_EQ(answer["contentHash"], content_hash(m_task, "assinar", 1, signed_data(),
                                                  {{m_file, 1, document["sha256"], "laudo.pdf"}}));
    // An exact comparison, which relies on the fixture's clock giving the same time here as it
    // gave the server during the call.
    EXPECT_EQ(answer["expiresAt"], db::time_text(now() + std::chrono::minutes(5)));

    // The same content asked again gives the same hash; a new version of the file another.
    EXPECT_EQ(challenge(m_elisa)["contentHash"], answer["contentHash"]);
    upload_version(m_file, "%PDF-1.4 segunda");
    const json after = challenge(m_elisa);
    // The data still names the same file id. Only the version behind it went from 1 to 2, and that
    // alone has to change the hash.
    EXPECT_NE(after["contentHash"], answer["contentHash"]);
    EXPECT_EQ(after["documents"][0]["version"], 2);
}

struct AskCase {
    std::string name;
    std::string who;  // "elisa", "carla" or "diego"
    json body;
    std::string task;  // "" for the fixture's task
    int status;
    std::string code;
    std::string field;  // the refused field, for 400
};

// GoogleTest prints a failing parameter with this operator. Without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const AskCase& c) {
    return out << c.name;
}

// Every case runs the whole of SetUp again and so starts without any stored challenge, which the
// count at the end of the test depends on.
class ChallengeRefusals : public Signatures, public ::testing::WithParamInterface<AskCase> {};

TEST_P(ChallengeRefusals, AreRefusedBeforeAnythingIsStored) {
    const AskCase& c = GetParam();
    // SetUp does not keep Diego's token, so he signs in again here. Any name other than "elisa"
    // and "carla" ends up as Diego.
    const std::string token = c.who == "elisa"   ? m_elisa
                              : c.who == "carla" ? m_carla
                                                 : sign_in("diego.solicitante");
    json body = c.body;
    if (body.contains("data") && body["data"] == "fixture") {
        body["data"] = signed_data();
    }
    const httplib::Result result = ask(token, body, c.task);
    ASSERT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(error_code_of(result), c.code);
    if (!c.field.empty()) {
        EXPECT_TRUE(body_of(result)["error"]["fields"].contains(c.field)) << result->body;
    }
    // Counts the whole table, not one person's rows. This is right because neither SetUp nor the
    // test creates a challenge that should succeed.
    const std::int64_t stored = database().read([](db::Connection& connection) {
        db::Statement query = connection.prepare("SELECT COUNT(*) FROM signature_challenges");
        query.step();
        return query.integer(0);
    });
    EXPECT_EQ(stored, 0);
}

// The last argument makes the case name part of the test's name, so it may hold only letters,
// digits and underscores. The two method cases differ: "totp" is a real method that Elisa has not
// enrolled in, while "sms" is refused even for Carla, who has a second factor. For the 400 cases
// the last value is the key expected under the error's "fields"; for the others it is empty and
// not checked.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ChallengeRefusals,
    ::testing::Values(
        AskCase{"unknown_task",
                "elisa",
                {{"actionId", "assinar"}},
                "tsk-nenhuma",
                404,
                "not_found",
                ""},
        AskCase{"not_an_actor", "diego", {{"actionId", "assinar"}}, "", 403, "forbidden", ""},
        AskCase{"unknown_action",
                "elisa",
                {{"actionId", "rejeitar"}},
                "",
                400,
                "validation",
                "actionId"},
        AskCase{"action_without_signature",
                "elisa",
                {{"actionId", "concluir"}},
                "",
                400,
                "validation",
                "actionId"},
        AskCase{"second_factor_not_enrolled",
                "elisa",
                {{"actionId", "assinar"}, {"method", "totp"}},
                "",
                400,
                "validation",
                "method"},
        AskCase{"unknown_method",
                "carla",
                {{"actionId", "assinar"}, {"method", "sms"}},
                "",
                400,
                "validation",
                "method"},
        AskCase{"data_not_an_object",
                "elisa",
                {{"actionId", "assinar"}, {"data", "texto"}},
                "",
                400,
                "validation",
                "data"},
        AskCase{"unknown_file",
                "elisa",
                {{"actionId", "assinar"}, {"data", {{"anexos", {{{"fileId", "fil-outro"}}}}}}},
                "",
                400,
                "validation",
                "anexos"}),
    [](const auto& param_info) { return param_info.param.name; });

// The foreign file is uploaded by Elisa herself to a draft of her own, so the refusal turns on
// where the file belongs and not on who uploaded it.
TEST_F(Signatures, OnlyTheRequestsOwnFilesAreCited) {
    const httplib::Result draft = post("/api/files/drafts", "", m_elisa);
    ASSERT_EQ(draft->status, 201) << draft->body;
    const std::string boundary{k_boundary};
    std::string body;
    // Like upload(), but owned by a draft and without a "fieldId" part.
    for (const auto& [part, value] : std::vector<std::pair<std::string, std::string>>{
             {"ownerType", "request_draft"}, {"ownerId", data_of(draft)["id"]}}) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part +
                "\"\r\n\r\n" + value + "\r\n";
    }
    body += file_part("rascunho.pdf", "%PDF-1.4 rascunho");
    const httplib::Result uploaded =
        client().Post("/api/files", {{"Authorization", "Bearer " + m_elisa}}, body,
                      "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(uploaded->status, 201) << uploaded->body;
    const std::string elsewhere = data_of(uploaded)["file"]["id"];

    // One of the two references is valid. The whole challenge is still refused, rather than the
    // foreign file being dropped from the list without notice.
    const httplib::Result refused = ask(
        m_elisa,
        {{"actionId", "assinar"}, {"data", {{"anexos", {{{"id", m_file}}, {{"id", elsewhere}}}}}}});
    EXPECT_EQ(refused->status, 400) << refused->body;
    EXPECT_TRUE(body_of(refused)["error"]["fields"].contains("anexos")) << refused->body;
    // A field that is not a file field names no document.
    const httplib::Result text =
        ask(m_elisa, {{"actionId", "assinar"}, {"data", {{"parecer", {{"id", elsewhere}}}}}});
    // The same foreign id that was refused above is accepted here as plain data, and the empty
    // list of documents shows that it was not resolved to a file.
    ASSERT_EQ(text->status, 201) << text->body;
    EXPECT_TRUE(data_of(text)["documents"].empty());
}

// Carla's default is the code because she has a second factor, and she may still ask for the
// weaker password. Elisa has the password as default, yet a corporate sign-in is accepted when she
// asks for it.
TEST_F(Signatures, TheMethodIsTheStrongestThePersonHasUnlessOneIsAsked) {
    EXPECT_EQ(challenge(m_carla)["method"], "totp");
    EXPECT_EQ(challenge(m_carla, "password")["method"], "password");
    EXPECT_EQ(challenge(m_elisa)["method"], "password");
    EXPECT_EQ(challenge(m_elisa, "sso")["method"], "sso");
}

TEST_F(Signatures, ATokenIsRedeemedOnceAndLeavesEvidenceWithTheRequest) {
    const std::string token = signature_token();
    ASSERT_FALSE(token.empty());
    const std::string evidence_id = redeem(elisas_action(token));
    ASSERT_TRUE(evidence_id.starts_with("sig-")) << evidence_id;
    // The action is identical to the one before, so the only difference is that the token has been
    // used. This works because redeem() committed the first time.
    EXPECT_EQ(redeem(elisas_action(token)), "identity_not_confirmed");

    const auto evidence = database().read([&](db::Connection& connection) {
        return requests::signatures::repository::find_evidence(connection, evidence_id);
    });
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->request_id, m_request);
    EXPECT_EQ(evidence->task_id, m_task);
    EXPECT_EQ(evidence->action_id, "assinar");
    EXPECT_EQ(evidence->user_id, "usr-elisa");
    EXPECT_EQ(evidence->method, "password");
    EXPECT_EQ(evidence->data, signed_data());
    ASSERT_EQ(evidence->documents.size(), 1U);
    EXPECT_EQ(evidence->documents[0]["fileId"], m_file);
    // The hash can be worked out again from the stored evidence: its documents are turned back
    // into the type content_hash takes. Evidence whose stored list differed from what was signed
    // would fail here.
    EXPECT_EQ(evidence->content_hash,
              content_hash(m_task, "assinar", 1, signed_data(),
                           requests::signatures::documents_from(evidence->documents)));
    // The signed version says where it was used.
    const json versions = data_of(get("/api/files/" + m_file + "/versions?page=1", m_elisa));
    ASSERT_EQ(versions.size(), 1U);
    // Exactly one use is listed, so the second, refused redemption added none.
    ASSERT_EQ(versions[0]["usedIn"].size(), 1U);
    EXPECT_EQ(versions[0]["usedIn"][0]["kind"], "signature");
    EXPECT_EQ(versions[0]["usedIn"][0]["taskId"], m_task);
}

TEST_F(Signatures, ATokenServesOnlyItsPersonTaskActionAndContent) {
    const std::string token = signature_token();
    // Each copy keeps the good token and changes one field, so a refusal can be traced to that
    // field. The same token serves them all, which works only while refusals do not consume it.
    SignedAction other_person = elisas_action(token);
    other_person.user_id = "usr-carla";
    SignedAction other_action = elisas_action(token);
    other_action.action_id = "concluir";
    SignedAction other_task = elisas_action(token);
    other_task.task_id = "tsk-outra";
    SignedAction other_organization = elisas_action(token);
    other_organization.organization_id = "org-segunda";
    for (const SignedAction& action :
         {elisas_action(""), elisas_action("nao-e-um-token"), other_person, other_action,
          other_task, other_organization}) {
        EXPECT_EQ(redeem(action), "identity_not_confirmed") << action.signature_token;
    }
    // Here person, task and action match and only the data differs. The answer is another code,
    // "content_changed", which tells a caller that the identity was fine but the content must be
    // signed again.
    SignedAction other_data = elisas_action(token);
    other_data.data["parecer"] = "Discordo";
    EXPECT_EQ(redeem(other_data), "content_changed");

    // None of the refusals used it up; a file changed since the challenge still stops it.
    upload_version(m_file, "%PDF-1.4 segunda");
    // The code is what proves the comment above: a used token would give "identity_not_confirmed",
    // as the redeem-once test shows, whereas this one gets as far as the comparison of content.
    EXPECT_EQ(redeem(elisas_action(token)), "content_changed");
}

TEST_F(Signatures, ChallengesAndTokensExpireAfterFiveMinutes) {
    // In minutes from here: both challenges start at 0 and end at 5. One is confirmed at 4, so its
    // token lasts until 9. The other is tried at 5 and the token is redeemed at 9, each exactly at
    // its limit, so the limit itself already counts as expired.
    const json stale = challenge(m_elisa);
    const json timely = challenge(m_elisa);
    advance(std::chrono::minutes(4));
    const httplib::Result proof = confirm(m_elisa, timely, {{"password", k_password}});
    ASSERT_EQ(proof->status, 200) << proof->body;
    EXPECT_EQ(data_of(proof)["expiresAt"], db::time_text(now() + std::chrono::minutes(5)));

    advance(std::chrono::minutes(1));
    const httplib::Result late = confirm(m_elisa, stale, {{"password", k_password}});
    EXPECT_EQ(late->status, 401) << late->body;
    EXPECT_EQ(error_code_of(late), "identity_not_confirmed");

    advance(std::chrono::minutes(4));
    EXPECT_EQ(redeem(elisas_action(data_of(proof)["signatureToken"])), "identity_not_confirmed");
}

TEST_F(Signatures, FiveFailuresEndTheChallenge) {
    // A looser lock, so that the account stays open throughout.
    database().write([](db::Connection& connection) {
        // With the limit as it was, the fifth wrong password would lock the account and answer
        // 423, as the account lock test shows. Raising it to 20 leaves the challenge's own limit
        // of five as the only one reached.
        connection.prepare("UPDATE password_policies SET max_attempts = 20").run();
    });
    const json open = challenge(m_elisa);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const httplib::Result wrong = confirm(m_elisa, open, {{"password", "errada"}});
        EXPECT_EQ(wrong->status, 401) << attempt;
        EXPECT_EQ(error_code_of(wrong), "identity_not_confirmed");
    }
    // The right password gets the same status and code as a wrong one, so the answer does not
    // reveal that the challenge is over.
    const httplib::Result right = confirm(m_elisa, open, {{"password", k_password}});
    EXPECT_EQ(right->status, 401) << right->body;
    EXPECT_EQ(error_code_of(right), "identity_not_confirmed");
    // A missing password is no attempt; a new challenge starts afresh.
    const json fresh = challenge(m_elisa);
    EXPECT_EQ(confirm(m_elisa, fresh, json::object())->status, 400);
    EXPECT_EQ(confirm(m_elisa, fresh, {{"password", k_password}})->status, 200);
}

// The password sent is the one that works for Carla in the last line, so the first two refusals
// come from whose session it is. They answer 404, as if the challenge did not exist, both for a
// colleague and for Joana. The final 200 shows that these attempts did not close it.
TEST_F(Signatures, OnlyTheChallengesPersonConfirmsIt) {
    const json carlas = challenge(m_carla, "password");
    const httplib::Result foreign = confirm(m_elisa, carlas, {{"password", k_password}});
    EXPECT_EQ(foreign->status, 404) << foreign->body;
    EXPECT_EQ(confirm(sign_in("joana.segunda"), carlas, {{"password", k_password}})->status, 404);
    EXPECT_EQ(confirm(m_carla, carlas, {{"password", k_password}})->status, 200);
}

TEST_F(Signatures, AWrongPasswordCountsTowardsTheAccountLockAsSignInDoes) {
    // Three failures at sign-in and two on the challenge make five. The fourth is still an
    // ordinary refusal and the fifth locks the account, which can only happen if both places add
    // to the same count.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const httplib::Result refused = post(
            "/api/auth/login", json{{"login", "elisa.monitora"}, {"password", "errada"}}.dump());
        EXPECT_EQ(error_code_of(refused), "invalid_credentials");
    }
    const json open = challenge(m_elisa);
    EXPECT_EQ(error_code_of(confirm(m_elisa, open, {{"password", "errada"}})),
              "identity_not_confirmed");
    const httplib::Result locking = confirm(m_elisa, open, {{"password", "errada"}});
    EXPECT_EQ(locking->status, 423) << locking->body;
    EXPECT_EQ(error_code_of(locking), "account_locked");

    // Locked: neither the right password at sign-in nor here helps; the session itself lives on.
    const httplib::Result sign_in_now =
        post("/api/auth/login", json{{"login", "elisa.monitora"}, {"password", k_password}}.dump());
    EXPECT_EQ(error_code_of(sign_in_now), "account_locked");
    // The helper expects a 201, so a locked account may still open a challenge; the lock shows at
    // the confirmation. The challenge is new, so the failures on the earlier one play no part.
    EXPECT_EQ(error_code_of(confirm(m_elisa, challenge(m_elisa), {{"password", k_password}})),
              "account_locked");
    EXPECT_EQ(get("/api/auth/me", m_elisa)->status, 200);
}

TEST_F(Signatures, TheSecondFactorConfirmsWithACodeUsedOnce) {
    const json open = challenge(m_carla);
    // Thirty seconds is the usual step of time-based codes, so the code computed next belongs to a
    // later step than any used when Carla signed in.
    advance(std::chrono::seconds(30));
    const std::string code = code_at(k_carla_secret, now());
    // The real code could by chance be 000000, and then 111111 is sent instead, so the attempt is
    // wrong in every run. The confirmation after it shows that one failure leaves the challenge
    // open.
    const httplib::Result wrong =
        confirm(m_carla, open, {{"code", code == "000000" ? "111111" : "000000"}});
    EXPECT_EQ(error_code_of(wrong), "identity_not_confirmed");
    const httplib::Result proof = confirm(m_carla, open, {{"code", code}});
    ASSERT_EQ(proof->status, 200) << proof->body;
    EXPECT_FALSE(data_of(proof).value("signatureToken", "").empty());
    // The same code again, on a new challenge, is refused.
    EXPECT_EQ(error_code_of(confirm(m_carla, challenge(m_carla), {{"code", code}})),
              "identity_not_confirmed");
}

// Adds the browser's side of a corporate sign-in: open the provider's page, pick an identity, and
// read the proof from the redirect. The proof then goes to confirm() under "ssoToken".
class SsoSignatures : public Signatures {
  protected:
    // The address the development provider sends the browser to once `email` is chosen on a
    // re-authentication for a signature.
    std::string reauthenticate(std::string_view email) const {
        const httplib::Result page =
            client().Get("/api/auth/sso/google/start?org=demo&purpose=signature");
        EXPECT_EQ(page->status, 200);
        std::string escaped{email};
        // The link on the page has the address percent-encoded, so "@" is searched for as "%40".
        // The dots are escaped afterwards, when the pattern is built, so that they match only
        // dots.
        escaped = std::regex_replace(escaped, std::regex("@"), "%40");
        const std::regex link("href=\"(/api/auth/sso/google/callback\\?identity=" +
                              std::regex_replace(escaped, std::regex("\\."), "\\.") +
                              "&amp;state=[A-Za-z0-9_-]+)\"");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(page->body, match, link)) << email;
        // The address comes from HTML, where "&" is written "&amp;". It has to be turned back or
        // the server would not see "state" as a parameter of its own.
        const httplib::Result chosen =
            client().Get(std::regex_replace(match[1].str(), std::regex("&amp;"), "&"));
        // The redirect must not be followed, since its Location header is the result the callers
        // inspect.
        EXPECT_EQ(chosen->status, 302);
        return chosen->get_header_value("Location");
    }

    // The proof in the address the provider returns to.
    static std::string proof_in(const std::string& location) {
        std::smatch match;
        // The pattern is anchored at the end, so a redirect that carries an error does not match.
        // The test then fails and the caller gets an empty string.
        const bool found =
            std::regex_search(location, match, std::regex(R"(/login/sso\?token=([\w-]+)$)"));
        EXPECT_TRUE(found) << location;
        return found ? match[1].str() : std::string{};
    }

    std::int64_t sessions() const {
        return database().read([](db::Connection& connection) {
            db::Statement query = connection.prepare("SELECT COUNT(*) FROM sessions");
            query.step();
            return query.integer(0);
        });
    }
};

TEST_F(SsoSignatures, ACorporateReauthenticationConfirmsWithoutASession) {
    const json open = challenge(m_elisa, "sso");
    // Taken after the sign-ins of SetUp, so the comparison below covers the re-authentication
    // alone.
    const std::int64_t before = sessions();
    const std::string proof = proof_in(reauthenticate("elisa.monitora@demo.varnel.dev"));
    EXPECT_EQ(sessions(), before);
    // The proof is no bearer token.
    EXPECT_EQ(get("/api/auth/me", proof)->status, 401);

    const httplib::Result confirmed = confirm(m_elisa, open, {{"ssoToken", proof}});
    ASSERT_EQ(confirmed->status, 200) << confirmed->body;
    EXPECT_EQ(get("/api/auth/me", m_elisa)->status, 200);
    // From here on the corporate proof makes no difference: the signature token is redeemed in the
    // same way as one gained with a password.
    const std::string evidence =
        redeem(elisas_action(data_of(confirmed).value("signatureToken", "")));
    EXPECT_TRUE(evidence.starts_with("sig-")) << evidence;

    // Used once only.
    EXPECT_EQ(error_code_of(confirm(m_elisa, challenge(m_elisa, "sso"), {{"ssoToken", proof}})),
              "identity_not_confirmed");
}

TEST_F(SsoSignatures, OnlyAMemberOfTheNamedOrganisationGetsAProof) {
    EXPECT_TRUE(reauthenticate("joana.segunda@demo.varnel.dev")
                    .ends_with("/login?error=sso_not_authorized"));
    // The first query lacks the organisation and the second has an unknown purpose. Both answer
    // 404 before any identity can be chosen.
    for (const std::string query : {"purpose=signature", "org=demo&purpose=outra"}) {
        EXPECT_EQ(client().Get("/api/auth/sso/google/start?" + query)->status, 404) << query;
    }
}

TEST_F(SsoSignatures, AProofOfSomeoneElseOrFromBeforeTheChallengeIsRefused) {
    const std::string early = proof_in(reauthenticate("elisa.monitora@demo.varnel.dev"));
    // Moves the clock so that the first proof is strictly older than the challenge. Without this
    // step both would carry the same time, and the last lines of this test show that such a proof
    // is accepted.
    advance(std::chrono::seconds(1));
    const json open = challenge(m_elisa, "sso");
    // Made after the challenge, so it is recent enough and can be refused only for belonging to
    // another person.
    const std::string carlas = proof_in(reauthenticate("carla.executora@demo.varnel.dev"));
    for (const std::string& proof : {early, carlas}) {
        const httplib::Result refused = confirm(m_elisa, open, {{"ssoToken", proof}});
        EXPECT_EQ(refused->status, 401) << refused->body;
        EXPECT_EQ(error_code_of(refused), "identity_not_confirmed");
    }
    // Elisa's new proof works on the same challenge, so the two refusals did not end it.
    const std::string own = proof_in(reauthenticate("elisa.monitora@demo.varnel.dev"));
    EXPECT_EQ(confirm(m_elisa, open, {{"ssoToken", own}})->status, 200);
}

}  // namespace
}  // namespace devserver::testing
