/*
 * Drives the sign-in endpoint of a running development server over HTTP and checks status, error
 * code, message and session content. Tables of cases feed parameterised tests: each case is turned
 * into a request body, posted through the fixture's helpers, and the answer is compared with what
 * the case expects. Refused sign-ins are checked for code, named field and exact text, accepted
 * ones for the user, the chosen organisation and the memberships. The last two tests go on with
 * the issued token, to compare it with the profile route and to show that sessions are
 * independent.
 */
#include <string>
#include <vector>

#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Takes JSON values instead of strings so that a case can send a number, null or an object where
// text is expected. dump() throws on text that is not valid UTF-8, so a body with broken bytes has
// to be written as a raw literal.
std::string credentials(const json& login, const json& password) {
    return json{{"login", login}, {"password", password}}.dump();
}

// One request body with its expected answer. An empty code selects the success checks, and an
// empty field on a refused case means that the answer must carry no fields object.
struct LoginCase {
    std::string name;
    std::string body;
    int status;
    std::string code;   // empty for a session answer
    std::string field;  // the field named in error.fields, when any
};

// GoogleTest finds this operator by argument lookup and prints the case name in its output instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LoginCase& c) {
    return out << c.name;
}

// The order of the server's checks shows in the pairs of cases: an inactive account gets 403 with
// the right password but 401 with a wrong one, the same answer as an unknown user. A body that
// does not parse to an object is 400 invalid_body, while an object with a bad value is 400
// validation and names the field.
std::vector<LoginCase> login_cases() {
    const std::string p{k_password};
    // Limits are tested from both sides. A login of 256 characters passes validation and fails as
    // unknown with 401, and one of 257 is refused with 400. The same reading applies to the
    // password: 401 means that its length was accepted.
    return {
        {"by_login", credentials("ana.admin", p), 200, "", ""},
        {"by_email_trimmed_any_case", credentials("  ANA.Admin@Demo.Varnel.DEV \t", p), 200, "",
         ""},
        {"unknown_fields_of_any_type_ignored",
         json{{"login", "ana.admin"}, {"password", p}, {"remember", json::array({1, {}})}}.dump(),
         200, "", ""},
        {"wrong_password", credentials("ana.admin", p + "x"), 401, "invalid_credentials", ""},
        {"password_is_not_trimmed", credentials("ana.admin", " " + p), 401, "invalid_credentials",
         ""},
        {"unknown_user", credentials("ninguem.aqui", p), 401, "invalid_credentials", ""},
        {"sql_text_is_only_text", credentials("' OR '1'='1", "' OR '1'='1"), 401,
         "invalid_credentials", ""},
        {"inactive", credentials("helena.inativa", p), 403, "account_inactive", ""},
        {"inactive_with_wrong_password_reveals_nothing", credentials("helena.inativa", "x"), 401,
         "invalid_credentials", ""},
        {"no_membership", credentials("igor.semvinculo", p), 403, "membership_required", ""},
        {"malformed_json", R"({"login": "ana.admin", "password": )", 400, "invalid_body", ""},
        {"empty_body", "", 400, "invalid_body", ""},
        {"array_body", R"(["ana.admin"])", 400, "invalid_body", ""},
        {"not_utf8", "{\"login\": \"ana\xff\", \"password\": \"x\"}", 400, "invalid_body", ""},
        {"deeply_nested", std::string(100000, '[') + std::string(100000, ']'), 400, "invalid_body",
         ""},
        {"login_number", credentials(42, p), 400, "validation", "login"},
        {"login_missing", json{{"password", p}}.dump(), 400, "validation", "login"},
        {"login_blank", credentials("   ", p), 400, "validation", "login"},
        {"password_null", credentials("ana.admin", nullptr), 400, "validation", "password"},
        {"password_object", credentials("ana.admin", json::object()), 400, "validation",
         "password"},
        {"login_too_long", credentials(std::string(257, 'a'), p), 400, "validation", "login"},
        {"login_longest_accepted", credentials(std::string(256, 'a'), p), 401,
         "invalid_credentials", ""},
        // 1024 characters of two bytes each: the limit counts characters.
        {"password_longest_accepted",
         credentials("ana.admin",
                     [] {
                         // Builds 1024 characters that take 2048 bytes in UTF-8. This is accepted
                         // while 1025 one-byte letters are refused, which a limit counted in bytes
                         // could not produce.
                         std::string s;
                         for (int i = 0; i < 1024; ++i) {
                             s += "é";
                         }
                         return s;
                     }()),
         401, "invalid_credentials", ""},
        {"password_too_long", credentials("ana.admin", std::string(1025, 'a')), 400, "validation",
         "password"},
    };
}

class LoginAnswers : public ServerTest, public ::testing::WithParamInterface<LoginCase> {};

// Posts the body of the case and splits on the expected code: success looks at the session data,
// refusal at the error object.
TEST_P(LoginAnswers, StatusAndCode) {
    const LoginCase& c = GetParam();
    const httplib::Result result = post("/api/auth/login", c.body);
    // The result is empty when the request itself fails, so this must stop the test before the
    // arrow operator reads a response that does not exist.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.code.empty()) {
        const json data = data_of(result);
        // Stops here if the data is not an object, because looking up a key in another kind of
        // JSON value throws and would hide the body printed by this check.
        ASSERT_TRUE(data.is_object()) << result->body;
        EXPECT_TRUE(data["token"].is_string());
        EXPECT_EQ(data["user"]["id"], "usr-ana");
        return;
    }
    EXPECT_EQ(error_code_of(result), c.code) << result->body;
    const json error = body_of(result)["error"];
    EXPECT_TRUE(error["message"].is_string() && !error["message"].get<std::string>().empty());
    if (!c.field.empty()) {
        EXPECT_TRUE(error["fields"][c.field].is_string()) << result->body;
    } else {
        // The fields key has to be absent, not just empty, when no single input is to blame.
        EXPECT_FALSE(error.contains("fields")) << result->body;
    }
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Login, LoginAnswers, ::testing::ValuesIn(login_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

struct MessageCase {
    std::string login;
    std::string password;
    std::string message;
};

// The quotes keep the case with an empty login visible in the test output.
std::ostream& operator<<(std::ostream& out, const MessageCase& c) {
    return out << '"' << c.login << '"';
}

class LoginMessages : public ServerTest, public ::testing::WithParamInterface<MessageCase> {};

// The page shows these messages as they come.
TEST_P(LoginMessages, AreThePortugueseTextsThePageExpects) {
    // Status and code are left to the other table; here the visible text alone is compared,
    // character by character, accents included.
    const httplib::Result result =
        post("/api/auth/login", credentials(GetParam().login, GetParam().password));
    ASSERT_TRUE(result);
    EXPECT_EQ(body_of(result)["error"]["message"], GetParam().message);
}

// An empty login gets the general text about the submitted data, since this message sits beside
// the named fields and does not replace them. The two accounts refused for their state need the
// right password, otherwise they would get the first message.
INSTANTIATE_TEST_SUITE_P(
    Login, LoginMessages,
    ::testing::Values(MessageCase{"ana.admin", "errada",
                                  "Login ou senha inválidos. Confira os dados e tente novamente."},
                      MessageCase{
                          "helena.inativa", std::string{k_password},
                          "Esta conta está inativa. Peça ao administrador da organização para "
                          "reativá-la."},
                      MessageCase{"igor.semvinculo", std::string{k_password},
                                  "Você não tem acesso a esta organização."},
                      MessageCase{"", "x", "Os dados enviados precisam de correção."}));

// Expected content of a successful sign-in. The organisation is held as JSON so that one member
// can express both an id and null, and two_factor comes last with a default so that cases can
// leave it out.
struct SessionShape {
    std::string login;
    json organization_id;  // null when the page must ask
    bool org_admin;
    bool platform_admin;
    std::vector<std::string> membership_ids;
    bool two_factor = false;  // seeded, or enrolled during the sign-in the organisation demands
};

std::ostream& operator<<(std::ostream& out, const SessionShape& c) {
    return out << c.login;
}

class SessionAnswer : public ServerTest, public ::testing::WithParamInterface<SessionShape> {};

// An account with one membership is signed straight into it, while one with two gets a null
// organisation and both memberships to choose from. The expected email is built from the login
// plus a fixed domain, so new cases need accounts that follow the same pattern.
TEST_P(SessionAnswer, ChoosesTheOnlyOrganisationAndFlagsTheUser) {
    const SessionShape& c = GetParam();
    const json answer = sign_in_answer(c.login);
    ASSERT_TRUE(answer.is_object());

    const json& user = answer["user"];
    EXPECT_EQ(user["email"], c.login + "@demo.varnel.dev");
    EXPECT_EQ(user["orgAdmin"], c.org_admin);
    EXPECT_EQ(user["platformAdmin"], c.platform_admin);
    EXPECT_EQ(user["twoFactorEnabled"], c.two_factor);
    EXPECT_TRUE(user["name"].is_string() && user["id"].is_string());
    // Both spellings are checked, so the stored hash cannot slip out under the API's naming style
    // or the underscore style.
    EXPECT_FALSE(user.contains("passwordHash") || user.contains("password_hash"));

    if (c.organization_id.is_null()) {
        EXPECT_TRUE(answer["organization"].is_null());
    } else {
        EXPECT_EQ(answer["organization"]["id"], c.organization_id);
        EXPECT_EQ(answer["organization"]["status"], "active");
        EXPECT_TRUE(answer["organization"]["name"].is_string());
        EXPECT_TRUE(answer["organization"]["code"].is_string());
    }
    // The ids are collected in the order of the answer and compared as a whole list, so a changed
    // order, a duplicate or an extra membership fails the test.
    std::vector<std::string> ids;
    for (const json& membership : answer["memberships"]) {
        EXPECT_TRUE(membership["name"].is_string());
        ids.push_back(membership["orgId"].get<std::string>());
    }
    EXPECT_EQ(ids, c.membership_ids);
}

INSTANTIATE_TEST_SUITE_P(
    Login, SessionAnswer,
    ::testing::Values(
        SessionShape{"ana.admin", "org-demo", true, false, {"org-demo"}},
        SessionShape{"bruno.modelador", "org-demo", false, false, {"org-demo"}},
        SessionShape{"fabio.plataforma", "org-demo", false, true, {"org-demo"}},
        SessionShape{"carla.executora", "org-demo", false, false, {"org-demo"}, true},
        SessionShape{"joana.segunda", "org-segunda", true, false, {"org-segunda"}, true},
        SessionShape{"gabi.duas", nullptr, false, false, {"org-demo", "org-segunda"}}),
    [](const auto& param_info) {
        // Dots are not allowed in GoogleTest names, so they are removed: "ana.admin" becomes
        // "anaadmin". Two logins that differ only in dots would clash.
        std::string name = param_info.param.login;
        std::erase(name, '.');
        return name;
    });

// Compares the two answers as whole objects after removing the token, so a field added to one
// route and not to the other fails here.
TEST_F(ServerTest, MeRepeatsTheSignInAnswerWithoutTheToken) {
    const json answer = sign_in_answer("ana.admin");
    const httplib::Result me = get("/api/auth/me", answer["token"].get<std::string>());
    ASSERT_TRUE(me);
    ASSERT_EQ(me->status, 200);
    json expected = answer;
    expected.erase("token");
    EXPECT_EQ(data_of(me), expected);
}

// Signs the same account in twice and closes the first session. The second token must go on
// working, which shows that logout ends one session and not all those of the user.
TEST_F(ServerTest, EachSignInOpensItsOwnSession) {
    const std::string first = sign_in("carla.executora");
    const std::string second = sign_in("carla.executora");
    EXPECT_NE(first, second);
    ASSERT_EQ(post("/api/auth/logout", "", first)->status, 200);
    EXPECT_EQ(get("/api/auth/me", first)->status, 401);
    EXPECT_EQ(get("/api/auth/me", second)->status, 200);
}

}  // namespace
}  // namespace devserver::testing
