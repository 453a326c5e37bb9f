/*
 * Follows a token through its life: how the header must carry it, which changes to it are refused,
 * and how logout or a change of organisation ends it. The tests get a valid token by signing in,
 * then alter it, spend it or exchange it, and use the profile route to see whether a session is
 * still open. Two helpers rebuild or damage tokens, and for that they rely on the token's layout
 * of a three-character prefix, an encoded payload, a dot and a signature. The last test goes below
 * HTTP and reads the signing key from the server's database.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "auth/crypto.h"
#include "auth/tokens.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// The claims of a token, signed again with a key this server does not have.
std::string resigned_with_another_key(const std::string& token) {
    // Cuts out the payload between the prefix and the last dot. The second argument is a length,
    // hence the subtraction: with the last dot at index 50, it takes 47 characters from index 3.
    const std::string payload = token.substr(3, token.rfind('.') - 3);
    const auto bytes = auth::from_base64url(payload);
    auth::TokenClaims claims{};
    std::copy_n(bytes->begin(), claims.session_id.size(), claims.session_id.begin());
    // The payload holds the session id first and the secret after it. The fixed 16 assumes that
    // the id fills the first 16 bytes, so a change to its size needs a change here too.
    std::copy_n(bytes->begin() + 16, claims.secret.size(), claims.secret.begin());
    auth::SigningKey other{};
    // A constant key keeps the result repeatable. The claims are carried over unchanged, so the
    // signature is the one thing wrong with the new token.
    other.fill(7);
    return auth::TokenSigner(other).issue(claims);
}

// The character at the index is sure to change: an 'A' becomes 'B' and anything else becomes 'A'.
// Both letters belong to the base64url alphabet, so the token is not refused merely for an illegal
// character. The index must lie inside the text.
std::string flip_at(std::string text, std::size_t index) {
    text[index] = text[index] == 'A' ? 'B' : 'A';
    return text;
}

// The header is a function because the token does not exist until the test has signed in.
// Returning an empty string means that no Authorization header is sent at all.
struct HeaderCase {
    std::string name;
    std::function<std::string(const std::string& token)> header;  // from a valid token
    int status;
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) {
    return out << c.name;
}

class BearerHeader : public ServerTest, public ::testing::WithParamInterface<HeaderCase> {};

// Signs in, lets the case shape the header value and calls the profile route with it. The plain
// client is used so that the case controls the whole value, scheme and spacing included.
TEST_P(BearerHeader, OnlyAValidTokenOfAnOpenSessionPasses) {
    const std::string token = sign_in("carla.executora");
    httplib::Headers headers;
    const std::string value = GetParam().header(token);
    if (!value.empty()) {
        headers.emplace("Authorization", value);
    }
    const httplib::Result result = client().Get("/api/auth/me", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    // The refused cases share one code and one message, so the answer does not tell which check
    // failed.
    if (GetParam().status == 401) {
        EXPECT_EQ(error_code_of(result), "unauthorized");
        EXPECT_EQ(body_of(result)["error"]["message"], "Sua sessão expirou. Entre novamente.");
    }
}

// The scheme may be in either case shown, but exactly one space and nothing after the token are
// accepted. Index 5 in the session id case is the third character of the payload, because the
// prefix takes indexes 0 to 2, and so falls inside the id at its start.
INSTANTIATE_TEST_SUITE_P(
    Session, BearerHeader,
    ::testing::Values(
        HeaderCase{"valid", [](const std::string& token) { return "Bearer " + token; }, 200},
        HeaderCase{"scheme_in_lower_case",
                   [](const std::string& token) { return "bearer " + token; }, 200},
        HeaderCase{"no_header", [](const std::string&) { return std::string{}; }, 401},
        HeaderCase{"basic_scheme", [](const std::string& token) { return "Basic " + token; }, 401},
        HeaderCase{"token_without_scheme", [](const std::string& token) { return token; }, 401},
        HeaderCase{"scheme_only", [](const std::string&) { return std::string{"Bearer"}; }, 401},
        HeaderCase{"two_spaces", [](const std::string& token) { return "Bearer  " + token; }, 401},
        HeaderCase{"trailing_word",
                   [](const std::string& token) { return "Bearer " + token + " x"; }, 401},
        HeaderCase{
            "tampered_signature",
            [](const std::string& token) { return "Bearer " + flip_at(token, token.size() - 2); },
            401},
        HeaderCase{"tampered_session_id",
                   [](const std::string& token) { return "Bearer " + flip_at(token, 5); }, 401},
        HeaderCase{"tampered_secret",
                   [](const std::string& token) {
                       // The search starts after the prefix and finds the dot that ends the
                       // payload. Two places before it is the last but one payload character,
                       // which belongs to the secret because the secret comes last.
                       return "Bearer " + flip_at(token, token.find('.', 3) - 2);
                   },
                   401},
        HeaderCase{
            "signed_with_another_key",
            [](const std::string& token) { return "Bearer " + resigned_with_another_key(token); },
            401},
        HeaderCase{"other_version",
                   [](const std::string& token) { return "Bearer v2" + token.substr(2); }, 401},
        HeaderCase{
            "signature_dropped",
            [](const std::string& token) { return "Bearer " + token.substr(0, token.rfind('.')); },
            401},
        HeaderCase{"garbage", [](const std::string&) { return std::string{"Bearer abc.def"}; },
                   401}),
    [](const auto& param_info) { return param_info.param.name; });

// Every route but the public ones checks the token.
class SignedInRoute : public ServerTest, public ::testing::WithParamInterface<std::string> {};

// The first call shows that the route answers 200 with a good token, so the later 401 answers come
// from the token check and not from a broken route.
TEST_P(SignedInRoute, RefusesACallWithoutTokenAndAfterLogout) {
    const std::string token = sign_in("ana.admin");
    EXPECT_EQ(get(GetParam(), token)->status, 200) << GetParam();
    EXPECT_EQ(get(GetParam())->status, 401);

    const httplib::Result logout = post("/api/auth/logout", "", token);
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 200);
    // The whole body is compared, so a logout answer with anything beside a null data member
    // fails.
    EXPECT_EQ(body_of(logout), json({{"data", nullptr}}));

    // Sends the very same token again: its signature is still good, so the refusal has to come
    // from the closed session.
    const httplib::Result after = get(GetParam(), token);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 401);
    EXPECT_EQ(error_code_of(after), "unauthorized");
}

// Each path is called with GET and must answer 200 to the account signed in above, query included.
// Add a new protected route here to have it checked.
INSTANTIATE_TEST_SUITE_P(Session, SignedInRoute,
                         ::testing::Values("/api/auth/me", "/api/auth/permissions",
                                           "/api/auth/memberships",
                                           "/api/notifications/unread-count",
                                           "/api/organization/settings", "/api/tasks?page=1",
                                           "/api/tasks/paginator"));

// The first logout closes the session, so the second call already fails the token check and gets
// 401 instead of a repeated success.
TEST_F(ServerTest, LogoutTwiceIsRefusedTheSecondTime) {
    const std::string token = sign_in("ana.admin");
    EXPECT_EQ(post("/api/auth/logout", "", token)->status, 200);
    EXPECT_EQ(post("/api/auth/logout", "", token)->status, 401);
}

// JSON arrays compare in order and objects by all their keys, so this fixes both the sequence of
// the organisations and the two members of each entry.
TEST_F(ServerTest, MembershipsListTheActiveOrganisationsOfTheCaller) {
    const httplib::Result result = get("/api/auth/memberships", sign_in("gabi.duas"));
    ASSERT_TRUE(result);
    EXPECT_EQ(data_of(result), json::parse(R"([
        {"orgId": "org-demo", "name": "Organização Demo"},
        {"orgId": "org-segunda", "name": "Segunda Organização"}])"));
}

// The switch answers like a sign-in, with a fresh token bound to the chosen organisation. The old
// token must be refused afterwards, so a client has to replace its token with the one from this
// answer.
TEST_F(ServerTest, SwitchingOrganisationIssuesANewSessionAndEndsTheOldOne) {
    const std::string before = sign_in("gabi.duas");
    const httplib::Result switched =
        post("/api/auth/switch-organization", R"({"orgId": "org-segunda"})", before);
    ASSERT_TRUE(switched);
    ASSERT_EQ(switched->status, 200) << switched->body;
    const json answer = data_of(switched);
    EXPECT_EQ(answer["organization"]["id"], "org-segunda");
    EXPECT_EQ(answer["organization"]["code"], "segunda");
    EXPECT_EQ(answer["user"]["id"], "usr-gabi");
    EXPECT_EQ(answer["memberships"].size(), 2U);

    const std::string after = answer["token"].get<std::string>();
    EXPECT_NE(after, before);
    EXPECT_EQ(get("/api/auth/me", before)->status, 401);
    const httplib::Result me = get("/api/auth/me", after);
    ASSERT_TRUE(me);
    EXPECT_EQ(data_of(me)["organization"]["id"], "org-segunda");
}

// Chains two switches, the second made with the token of the first. It starts from a session
// without a chosen organisation, since this account has two memberships. The conversion to a
// string throws if the first switch returned no token, which fails the test.
TEST_F(ServerTest, SwitchingAgainMovesBackAndForth) {
    const std::string demo =
        data_of(post("/api/auth/switch-organization", R"({"orgId": "org-demo"})",
                     sign_in("gabi.duas")))["token"];
    const httplib::Result to_segunda =
        post("/api/auth/switch-organization", R"({"orgId": "org-segunda"})", demo);
    ASSERT_TRUE(to_segunda);
    EXPECT_EQ(data_of(to_segunda)["organization"]["id"], "org-segunda");
}

// The body is raw text so that a case can send broken JSON. The login must be one that can sign
// in, because the refusal under test comes after that.
struct SwitchCase {
    std::string name;
    std::string login;
    std::string body;
    int status;
    std::string code;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) {
    return out << c.name;
}

class SwitchRefused : public ServerTest, public ::testing::WithParamInterface<SwitchCase> {};

// Unlike a successful switch, a refused one must leave the caller's session open, which the last
// call checks with the original token.
TEST_P(SwitchRefused, KeepsTheCallingSession) {
    const std::string token = sign_in(GetParam().login);
    const httplib::Result result = post("/api/auth/switch-organization", GetParam().body, token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code);
    EXPECT_EQ(get("/api/auth/me", token)->status, 200);
}

// An organisation that does not exist gets the same 403 as one the caller does not belong to, so
// the answer does not reveal which ids are in use. The platform administrator flag does not stand
// in for a membership.
INSTANTIATE_TEST_SUITE_P(
    Session, SwitchRefused,
    ::testing::Values(SwitchCase{"not_a_member", "ana.admin", R"({"orgId": "org-segunda"})", 403,
                                 "membership_required"},
                      SwitchCase{"unknown_organisation", "ana.admin", R"({"orgId": "org-nenhuma"})",
                                 403, "membership_required"},
                      SwitchCase{"platform_admin_is_no_member", "fabio.plataforma",
                                 R"({"orgId": "org-segunda"})", 403, "membership_required"},
                      SwitchCase{"missing_org_id", "gabi.duas", R"({})", 400, "validation"},
                      SwitchCase{"org_id_not_text", "gabi.duas", R"({"orgId": 1})", 400,
                                 "validation"},
                      SwitchCase{"malformed", "gabi.duas", R"({"orgId")", 400, "invalid_body"}),
    [](const auto& param_info) { return param_info.param.name; });

// Even with the server's own key, a token must carry the secret its session was opened with.
TEST_F(ServerTest, ATokenSignedWithTheRightKeyButAnotherSecretIsRefused) {
    const std::string token = sign_in("ana.admin");
    // Fetches the key from the database of the running server. The check of the real token below
    // would fail if this were not the key that signed it.
    const auth::SigningKey key = m_server->server().database().write(
        [](db::Connection& connection) { return auth::load_or_create_signing_key(connection); });
    const auth::TokenSigner signer(key);
    std::optional<auth::TokenClaims> claims = signer.verify(token);
    ASSERT_TRUE(claims);

    auth::TokenClaims forged = *claims;
    // Flips the lowest bit of one byte, for example 0x40 to 0x41. The session id stays that of an
    // open session and the signature is made with the right key, so the secret is the only thing
    // left to refuse.
    forged.secret[0] ^= 1U;
    EXPECT_EQ(get("/api/auth/me", signer.issue(forged))->status, 401);
    // The control: the unchanged claims, signed in the same way, still pass. It also shows that
    // the refused call did not close the session.
    EXPECT_EQ(get("/api/auth/me", signer.issue(*claims))->status, 200);
}

}  // namespace
}  // namespace devserver::testing
