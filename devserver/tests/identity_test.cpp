/*
 * Exercises sign-in, second factor, mailed links, sessions, single sign-on and the development
 * routes through HTTP requests to a running server. The fixture supplies that server, its seeded
 * people and a clock that tests move by hand, so limits of minutes or days are checked to the
 * second without waiting. Most tests sign in, carry the returned token or challenge into the next
 * request and compare status, error code or JSON. Where no route can set up a case, they change
 * the server's database directly. Codes depend on the clock and are used up when accepted, so the
 * clock has to move on before the same person needs another.
 */
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/dev_access.h"
#include "identity/security_repository.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
using std::chrono::minutes;
using std::chrono::seconds;

// Built as JSON rather than by joining text, so quotes or other special characters in a login or
// password are escaped.
std::string credentials(std::string_view login, std::string_view password) {
    return json{{"login", login}, {"password", password}}.dump();
}

// Adds the steps that the tests below share. The helpers report a problem as a test failure and
// then return a harmless value, so the test goes on to its own checks.
class IdentityTest : public ServerTest {
  protected:
    // Sends one sign-in and returns the raw answer, which may be a session, a challenge or an
    // error. Tests that just need a token use sign_in instead.
    httplib::Result login(std::string_view who, std::string_view password = k_password) const {
        return post("/api/auth/login", credentials(who, password));
    }

    // Signs in with the right password and returns the challenge. Each call opens a new one, and
    // for a person without a factor or requirement the check fails and the result is empty.
    std::string mfa_token_of(std::string_view who) const {
        const json answer = data_of(login(who));
        EXPECT_EQ(answer.value("mfaRequired", false), true) << answer.dump();
        return answer.value("mfaToken", "");
    }

    // The proof is the body without the challenge, holding a code or a recovery code, so malformed
    // proofs can be passed through unchanged.
    httplib::Result verify(const std::string& mfa_token, const json& proof) const {
        json body = proof;
        body["mfaToken"] = mfa_token;
        return post("/api/auth/2fa/verify", body.dump());
    }

    // Enrols a signed-in person; returns the key and the recovery codes.
    std::pair<std::string, std::vector<std::string>> enrol(const std::string& token) const {
        // Confirming uses up the code of the current 30-second step. A test that wants another
        // authenticator code accepted after this must advance the clock first; recovery codes do
        // not depend on it.
        const json setup = data_of(post("/api/auth/2fa/setup", "{}", token));
        const std::string secret = setup.value("secret", "");
        const json confirmed = data_of(
            post("/api/auth/2fa/confirm", json{{"code", code_at(secret, now())}}.dump(), token));
        EXPECT_TRUE(confirmed.is_object()) << confirmed.dump();
        return {secret, confirmed.value("recoveryCodes", std::vector<std::string>{})};
    }

    // Flattens the links of the messages into one list and keeps the mailbox order, newest message
    // first, on which mailed_token relies.
    std::vector<std::string> links_to(std::string_view email) const {
        const json mail = data_of(get("/api/dev/mailbox?to=" + std::string{email}));
        std::vector<std::string> links;
        for (const json& message : mail["messages"]) {
            for (const json& link : message["links"]) {
                links.push_back(link.get<std::string>());
            }
        }
        return links;
    }

    // The token of the newest mailed link to that page route.
    std::string mailed_token(std::string_view email, std::string_view route) const {
        // Returns the text after "/route/" in the first link that contains it. As the newest
        // message comes first, an older link of the same kind is passed over.
        for (const std::string& link : links_to(email)) {
            const std::string marker = "/" + std::string{route} + "/";
            if (const std::size_t at = link.find(marker); at != std::string::npos) {
                return link.substr(at + marker.size());
            }
        }
        // A link that is not there is recorded as a failure, and the caller goes on with a word
        // that is no valid token, so the following requests are refused rather than sent with an
        // empty path.
        ADD_FAILURE() << "no " << route << " link for " << email;
        return "missing";
    }

    // Creates the invitation through the development route and then reads its token from the
    // mailbox, the same way the invited person would get it.
    std::string invite(std::string_view email, std::string_view org_code) const {
        const httplib::Result created =
            post("/api/dev/invitations", json{{"email", email}, {"orgCode", org_code}}.dump());
        EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "");
        return mailed_token(email, "primeiro-acesso");
    }

    // The port is known once the server runs, so the origin has to be put together at the time of
    // the call.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }
};

// Sign-in lockout

TEST_F(IdentityTest, WrongPasswordsUpToTheLimitLockTheAccountEvenForTheRightOne) {
    // Four wrong passwords are answered as such. The fifth reaches the limit and is itself
    // answered with the lock, not just the attempt after it.
    for (int attempt = 1; attempt < 5; ++attempt) {
        EXPECT_EQ(error_code_of(login("ana.admin", "errada")), "invalid_credentials") << attempt;
    }
    const httplib::Result fifth = login("ana.admin", "errada");
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->status, 423);
    EXPECT_EQ(error_code_of(fifth), "account_locked");
    EXPECT_EQ(error_code_of(login("ana.admin")), "account_locked");

    // The lock lasts 15 minutes and ends exactly then: refused at 14, open at 15. The refused
    // attempts in between do not lengthen it.
    advance(minutes(14));
    EXPECT_EQ(error_code_of(login("ana.admin")), "account_locked");
    advance(minutes(1));
    EXPECT_EQ(login("ana.admin")->status, 200);
}

// Four failures, a success and four more failures make eight in total without a lock. If the
// success did not clear the count, the first failure after it would be the fifth.
TEST_F(IdentityTest, ASuccessfulSignInStartsTheCountAgain) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        login("bruno.modelador", "errada");
    }
    ASSERT_EQ(login("bruno.modelador")->status, 200);
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_EQ(error_code_of(login("bruno.modelador", "errada")), "invalid_credentials");
    }
}

// Attempt by attempt, through the lock and after it, nothing tells a real account from a login
// that matches nobody.
TEST_F(IdentityTest, AnUnknownLoginAnswersLikeARealAccountAttemptByAttempt) {
    // Sends the same wrong password for a real and an unknown login and compares status and body,
    // so a difference in wording would fail as well as one in status.
    const auto same_answers = [&](const std::string& when) {
        const httplib::Result real = login("ana.admin", "errada");
        // Mixed case and a trailing space: the unknown login has to be normalised before it is
        // counted, as the check in capitals further down shows.
        const httplib::Result unknown = login("Ninguem.Aqui ", "errada");
        // Without an answer there is nothing to compare; 0 is returned because it equals neither
        // of the two statuses expected below.
        if (!real || !unknown) {
            ADD_FAILURE() << "no answer " << when;
            return 0;
        }
        EXPECT_EQ(unknown->status, real->status) << when;
        EXPECT_EQ(unknown->body, real->body) << when;
        return real->status;
    };
    // Attempts 1 to 4 expect 401 and 5 to 7 expect 423, so both the moment of locking and the
    // locked time after it are compared.
    for (int attempt = 1; attempt <= 7; ++attempt) {
        EXPECT_EQ(same_answers("attempt " + std::to_string(attempt)), attempt < 5 ? 401 : 423);
    }
    // The same login in other letter case is the same login.
    EXPECT_EQ(error_code_of(login("NINGUEM.AQUI", "errada")), "account_locked");
    // Another unknown login still has its own count; the lock belongs to the login text, not to
    // unknown logins as a group.
    EXPECT_EQ(error_code_of(login("outro.ninguem", "errada")), "invalid_credentials");
    advance(minutes(15));
    // After the lock has run out, both logins are back at an ordinary refusal, which shows that
    // their counts were reset alike.
    EXPECT_EQ(same_answers("after the lock"), 401);
}

// Made-up logins cannot grow the table without bound: rows go once their time is over, and
// beyond the cap those that expire first, the locked ones last.
TEST_F(IdentityTest, UnknownLoginsAreKeptUntilTheirTimeAndUpToACap) {
    // Works on the table directly, as keeping times one second apart are easier to set there. The
    // callback's list is passed out through write.
    const std::vector<std::string> kept =
        m_server->server().database().write([](db::Connection& connection) {
            identity::SecurityRepository security(connection);
            security.add_unknown_login_failure("a", "2030-01-01T00:00:01Z");
            security.add_unknown_login_failure("b", "2030-01-01T00:00:02Z");
            security.lock_unknown_login("b", "2030-01-01T00:10:00Z");
            security.add_unknown_login_failure("c", "2030-01-01T00:00:03Z");
            security.add_unknown_login_failure("d", "2030-01-01T00:00:05Z");
            security.add_unknown_login_failure("e", "2030-01-01T00:00:04Z");
            // The second failure of "e" moves its time from second 4 to second 6. Had it stayed at
            // 4, "d" with second 5 would be kept in its place.
            EXPECT_EQ(security.add_unknown_login_failure("e", "2030-01-01T00:00:06Z"), 2);
            // Pruning at second 1 with a cap of 2. "a" has reached its time; of the rest, "c" and
            // "d" expire first and go. "b" would be due at second 2 but is locked for ten minutes,
            // so it stays with "e".
            security.prune_unknown_logins("2030-01-01T00:00:01Z", 2);
            std::vector<std::string> logins;
            db::Statement query =
                connection.prepare("SELECT login FROM unknown_login_failures ORDER BY login");
            while (query.step()) {
                logins.push_back(query.text(0));
            }
            return logins;
        });
    EXPECT_EQ(kept, (std::vector<std::string>{"b", "e"}));
}

TEST_F(IdentityTest, PoliciesOfTheOrganisationSetTheLimitAndTheLock) {
    // Lowers the limit to 2 and raises the lock to 60 minutes for the person's organisation. Both
    // differ from the 5 and 15 seen in the tests above, so the server must be reading the stored
    // policy.
    m_server->server().database().write([](db::Connection& connection) {
        connection
            .prepare(
                "UPDATE password_policies SET max_attempts = 2, lock_minutes = 60"
                " WHERE organization_id = 'org-demo'")
            .run();
    });
    login("diego.solicitante", "errada");
    EXPECT_EQ(error_code_of(login("diego.solicitante", "errada")), "account_locked");
    // At 59 minutes the account is still locked and at 60 it opens, where the usual 15 would have
    // ended long before.
    advance(minutes(59));
    EXPECT_EQ(error_code_of(login("diego.solicitante")), "account_locked");
    advance(minutes(1));
    EXPECT_EQ(login("diego.solicitante")->status, 200);
}

// Second factor at sign-in

TEST_F(IdentityTest, SignInWithAFactorAnswersAChallengeWithoutASession) {
    const json answer = data_of(login("carla.executora"));
    // Comparing the whole object, with the answer's own token filled in, proves that it has these
    // two fields and no others, so no session is given out before the second step.
    EXPECT_EQ(answer, (json{{"mfaRequired", true}, {"mfaToken", answer["mfaToken"]}}));
    EXPECT_FALSE(answer["mfaToken"].get<std::string>().empty());

    // This person has no factor, but the organisation demands one. The answer asks for enrolment
    // and again contains no session token.
    const json setup = data_of(login("joana.segunda"));
    EXPECT_EQ(setup.value("mfaSetupRequired", false), true);
    EXPECT_FALSE(setup.contains("token"));
}

// Two things are spent by one success: the challenge and the code. The test repeats each of them
// separately to tell the two refusals apart.
TEST_F(IdentityTest, TheAuthenticatorCodeOpensASessionOnceAndTheChallengeWorksOnce) {
    const std::string first = mfa_token_of("carla.executora");
    const std::string code = code_at(k_carla_secret, now());
    const httplib::Result ok = verify(first, {{"code", code}});
    ASSERT_EQ(ok->status, 200) << ok->body;
    EXPECT_EQ(data_of(ok)["user"]["twoFactorEnabled"], true);
    EXPECT_TRUE(data_of(ok)["token"].is_string());

    // The old challenge is refused as a challenge, before its code matters.
    EXPECT_EQ(error_code_of(verify(first, {{"code", code}})), "mfa_token_invalid");
    // The same code in a new challenge: already used.
    EXPECT_EQ(error_code_of(verify(mfa_token_of("carla.executora"), {{"code", code}})),
              "invalid_code");
}

TEST_F(IdentityTest, ChallengesExpireAfterFiveMinutes) {
    // Both challenges are opened at the same moment, because using one spends it: one is tried
    // just before the limit, the other at it.
    const std::string fresh = mfa_token_of("carla.executora");
    const std::string stale = mfa_token_of("carla.executora");
    advance(minutes(4) + seconds(59));
    EXPECT_EQ(verify(fresh, {{"code", code_at(k_carla_secret, now())}})->status, 200);
    advance(seconds(1));
    // At exactly five minutes the challenge is over. The code is computed anew for this time, so
    // the refusal comes from the challenge, and an unknown one is answered in the same way.
    const httplib::Result late = verify(stale, {{"code", code_at(k_carla_secret, now())}});
    EXPECT_EQ(error_code_of(late), "mfa_token_invalid");
    EXPECT_EQ(error_code_of(verify("nao-existe", {{"code", "123456"}})), "mfa_token_invalid");
}

TEST_F(IdentityTest, WrongCodesCountTowardsTheLock) {
    const std::string challenge = mfa_token_of("carla.executora");
    // The code of ten minutes from now has the right shape but lies far outside the accepted time,
    // so it counts as a wrong guess and not as malformed input.
    const std::string wrong = code_at(k_carla_secret, now() + minutes(10));
    // The same challenge is used throughout: a wrong code does not spend it, so the limit on
    // guesses comes from the account's count.
    for (int attempt = 1; attempt < 5; ++attempt) {
        EXPECT_EQ(error_code_of(verify(challenge, {{"code", wrong}})), "invalid_code") << attempt;
    }
    EXPECT_EQ(error_code_of(verify(challenge, {{"code", wrong}})), "account_locked");
    // While locked, even the right code is refused, and so is a new sign-in by password, since
    // both steps share one lock.
    EXPECT_EQ(error_code_of(verify(challenge, {{"code", code_at(k_carla_secret, now())}})),
              "account_locked");
    EXPECT_EQ(error_code_of(login("carla.executora")), "account_locked");
}

// A malformed proof and the name of the field under which the server has to report it.
struct CodeShapeCase {
    std::string name;
    json proof;
    std::string field;
};

class CodeShapes : public IdentityTest, public ::testing::WithParamInterface<CodeShapeCase> {};

TEST_P(CodeShapes, AreRefusedBeforeAnyCheck) {
    // The challenge is a valid one, so the refusal can come from nothing but the shape of the
    // proof. The page needs the field's message to show it beside the right input.
    const httplib::Result result = verify(mfa_token_of("carla.executora"), GetParam().proof);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(error_code_of(result), "validation") << result->body;
    EXPECT_TRUE(body_of(result)["error"]["fields"][GetParam().field].is_string()) << result->body;
}

// An empty proof is reported under "code". The case with a symbol has the right length of ten
// characters, so that the symbol alone is at fault; the short one has too few letters once its
// dash is dropped.
INSTANTIATE_TEST_SUITE_P(
    TwoFactor, CodeShapes,
    ::testing::Values(
        CodeShapeCase{"five_digits", {{"code", "12345"}}, "code"},
        CodeShapeCase{"letters", {{"code", "12a456"}}, "code"},
        CodeShapeCase{"nothing", json::object(), "code"},
        CodeShapeCase{"recovery_too_short", {{"recoveryCode", "ab-cd"}}, "recoveryCode"},
        CodeShapeCase{"recovery_symbols", {{"recoveryCode", "abcde!ghij"}}, "recoveryCode"}),
    [](const auto& param_info) { return param_info.param.name; });

// Enrolment, recovery codes, disabling

TEST_F(IdentityTest, EnrolmentGivesAKeyOnceAndTenSingleUseRecoveryCodes) {
    const std::string token = sign_in("ana.admin");
    const json setup = data_of(post("/api/auth/2fa/setup", "{}", token));
    const std::string secret = setup.value("secret", "");
    // 32 characters of the base32 alphabet carry 5 bits each, which makes a key of 160 bits.
    EXPECT_TRUE(std::regex_match(secret, std::regex("[A-Z2-7]{32}"))) << secret;
    // The address that authenticator apps read from a QR code. The space in the issuer has to be
    // written as %20, and digits and period must agree with the codes the server accepts.
    EXPECT_EQ(setup["otpauthUri"],
              "otpauth://totp/Varnel%20BPMS:ana.admin@demo.varnel.dev?secret=" + secret +
                  "&issuer=Varnel%20BPMS&algorithm=SHA1&digits=6&period=30");

    // A code two minutes ahead is refused, but the enrolment stays open: the same key is confirmed
    // by the next request.
    EXPECT_EQ(
        error_code_of(post("/api/auth/2fa/confirm",
                           json{{"code", code_at(secret, now() + minutes(2))}}.dump(), token)),
        "invalid_code");
    const json confirmed = data_of(
        post("/api/auth/2fa/confirm", json{{"code", code_at(secret, now())}}.dump(), token));
    const auto codes = confirmed["recoveryCodes"].get<std::vector<std::string>>();
    EXPECT_EQ(codes.size(), 10U);
    // A set drops duplicates, so equal sizes mean that the ten codes differ from one another.
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
    for (const std::string& code : codes) {
        EXPECT_TRUE(std::regex_match(code, std::regex("[a-z0-9]{10}"))) << code;
    }
    // The person was already signed in, so no new session is returned. Confirming during a sign-in
    // does return one, as a later test shows.
    EXPECT_FALSE(confirmed.contains("session"));
    EXPECT_EQ(data_of(get("/api/auth/me", token))["user"]["twoFactorEnabled"], true);
    // The key is never handed out again.
    EXPECT_EQ(error_code_of(post("/api/auth/2fa/setup", "{}", token)), "twofactor_already_enabled");
}

TEST_F(IdentityTest, ARecoveryCodeIsNormalisedAndWorksOnce) {
    const auto [secret, codes] = enrol(sign_in("ana.admin"));
    ASSERT_EQ(codes.size(), 10U);
    // Rewrites a code the way a person might type it, such as "abcde12345" as "ABCDE - 12345",
    // which the server has to reduce to the stored form.
    std::string typed = codes[0].substr(0, 5) + " - " + codes[0].substr(5);
    for (char& c : typed) {
        // toupper is undefined for negative values, and char may be signed, hence the cast before
        // the call.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const httplib::Result used = verify(mfa_token_of("ana.admin"), {{"recoveryCode", typed}});
    EXPECT_EQ(used->status, 200) << used->body;
    // The same code in its plain form is refused now, so both spellings count as one code. The
    // next one in the list still works, as using a code spends that one alone.
    EXPECT_EQ(error_code_of(verify(mfa_token_of("ana.admin"), {{"recoveryCode", codes[0]}})),
              "invalid_code");
    EXPECT_EQ(verify(mfa_token_of("ana.admin"), {{"recoveryCode", codes[1]}})->status, 200);
}

TEST_F(IdentityTest, NewRecoveryCodesReplaceTheOldOnes) {
    const std::string token = sign_in("ana.admin");
    const auto [secret, old_codes] = enrol(token);
    // Enrolment used the code of the current step, so the request for new codes needs one from the
    // next step.
    advance(seconds(30));
    const json fresh = data_of(
        post("/api/auth/2fa/recovery-codes", json{{"code", code_at(secret, now())}}.dump(), token));
    const auto codes = fresh["recoveryCodes"].get<std::vector<std::string>>();
    ASSERT_EQ(codes.size(), 10U);
    // A code from the first set, although not used, no longer works after the replacement, while
    // one of the new set does.
    EXPECT_EQ(error_code_of(verify(mfa_token_of("ana.admin"), {{"recoveryCode", old_codes[0]}})),
              "invalid_code");
    EXPECT_EQ(verify(mfa_token_of("ana.admin"), {{"recoveryCode", codes[0]}})->status, 200);
}

TEST_F(IdentityTest, DisablingNeedsACodeAndIsRefusedWhereAnOrganisationRequiresIt) {
    const std::string token = sign_in("ana.admin");
    const auto [secret, codes] = enrol(token);
    // A code from five minutes ago is well formed but too old, and the factor stays on.
    EXPECT_EQ(
        error_code_of(post("/api/auth/2fa/disable",
                           json{{"code", code_at(secret, now() - minutes(5))}}.dump(), token)),
        "invalid_code");
    advance(seconds(30));
    ASSERT_EQ(
        post("/api/auth/2fa/disable", json{{"code", code_at(secret, now())}}.dump(), token)->status,
        200);
    EXPECT_EQ(data_of(get("/api/auth/me", token))["user"]["twoFactorEnabled"], false);
    EXPECT_EQ(login("ana.admin")->status, 200);
    // With the factor gone, the password alone leads to a session token again and not to a
    // challenge.
    EXPECT_TRUE(data_of(login("ana.admin")).contains("token"));
    // Any well-formed code does for this request: the server answers that there is no factor to
    // disable, which is a different error from a wrong code.
    EXPECT_EQ(error_code_of(post("/api/auth/2fa/disable", R"({"code":"123456"})", token)),
              "twofactor_not_enabled");

    const std::string joana = sign_in("joana.segunda");  // enrols on the way in
    // The way in used up one code. Moving to the next step makes the code below a right one, so
    // the refusal comes from the organisation's rule and not from the code.
    advance(seconds(30));
    EXPECT_EQ(error_code_of(post("/api/auth/2fa/disable",
                                 json{{"code", code_at(m_secrets["joana.segunda"], now())}}.dump(),
                                 joana)),
              "twofactor_required");
}

// The parameter is the route, so that each request that asks a signed-in person for a code is held
// to the same count.
class SignedInCodeRoute : public IdentityTest, public ::testing::WithParamInterface<std::string> {};

// A stolen session must not be enough to try codes until one works: wrong codes share the
// sign-in's count and lock.
TEST_P(SignedInCodeRoute, CountsWrongCodesWithWrongPasswordsTowardsTheLock) {
    const std::string token = sign_in("ana.admin");
    const auto [secret, codes] = enrol(token);
    const std::string wrong = json{{"code", code_at(secret, now() + minutes(10))}}.dump();
    // Two wrong passwords and two wrong codes make four, and the next wrong code is the fifth and
    // locks. If passwords and codes were counted apart, neither would have reached the limit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(error_code_of(login("ana.admin", "errada")), "invalid_credentials");
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(error_code_of(post(GetParam(), wrong, token)), "invalid_code") << attempt;
    }
    const httplib::Result fifth = post(GetParam(), wrong, token);
    EXPECT_EQ(fifth->status, 423);
    EXPECT_EQ(error_code_of(fifth), "account_locked");
    // A new step makes the code fresh, so its refusal is due to the lock and not to a code that
    // has been used.
    advance(seconds(30));
    const std::string right = json{{"code", code_at(secret, now())}}.dump();
    EXPECT_EQ(error_code_of(post(GetParam(), right, token)), "account_locked");
    EXPECT_EQ(error_code_of(login("ana.admin")), "account_locked");
    // The lock stops new checks but does not end the session that is already open, and the refused
    // requests have not switched the factor off.
    EXPECT_EQ(data_of(get("/api/auth/me", token))["user"]["twoFactorEnabled"], true);

    advance(minutes(15));
    EXPECT_EQ(post(GetParam(), json{{"code", code_at(secret, now())}}.dump(), token)->status, 200);
    // The right code started the count again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Four failures without a lock: the count starts from zero after the right code, otherwise
        // an earlier failure would have made the lock come sooner.
        EXPECT_EQ(error_code_of(login("ana.admin", "errada")), "invalid_credentials");
    }
}

INSTANTIATE_TEST_SUITE_P(TwoFactor, SignedInCodeRoute,
                         ::testing::Values("/api/auth/2fa/disable",
                                           "/api/auth/2fa/recovery-codes"));

TEST_F(IdentityTest, EnrolmentDuringSignInEndsWithASession) {
    const std::string challenge = mfa_token_of("joana.segunda");
    // A code cannot be checked for a person without a key, so the server names the missing step.
    // The challenge is not spent by this and carries on through setup and confirmation.
    EXPECT_EQ(error_code_of(verify(challenge, {{"code", "123456"}})), "twofactor_setup_required");
    // The challenge stands in for a session in both requests, as this person cannot have one
    // before enrolling.
    const json setup = data_of(post("/api/auth/2fa/setup", json{{"mfaToken", challenge}}.dump()));
    const json confirmed = data_of(post(
        "/api/auth/2fa/confirm",
        json{{"mfaToken", challenge}, {"code", code_at(setup.value("secret", ""), now())}}.dump()));
    // The answer to the confirmation holds the session that the sign-in was waiting for, already
    // set to the person's organisation.
    EXPECT_EQ(confirmed["session"]["organization"]["id"], "org-segunda");
    const std::string session = confirmed["session"]["token"];
    EXPECT_EQ(get("/api/auth/me", session)->status, 200);
    // Confirming spent the challenge, so it cannot start another setup. With neither a challenge
    // nor a session, the last request is simply unauthorised.
    EXPECT_EQ(error_code_of(post("/api/auth/2fa/setup", json{{"mfaToken", challenge}}.dump())),
              "mfa_token_invalid");
    EXPECT_EQ(post("/api/auth/2fa/setup", "{}")->status, 401);
}

// Link tokens

TEST_F(IdentityTest, AnInvitationForANewPersonCreatesTheAccountOnce) {
    const std::string token = invite("olga.nova@demo.varnel.dev", "demo");
    const json record = data_of(get("/api/auth/tokens/" + token));
    // The whole record is compared, so an extra field would fail too. The policy is included
    // because the page has to show the rules before the person has an account.
    EXPECT_EQ(record, (json{{"type", "invite"},
                            {"email", "olga.nova@demo.varnel.dev"},
                            {"organizationName", "Organização Demo"},
                            {"passwordRequired", true},
                            {"passwordPolicy",
                             {{"minLength", 8},
                              {"requireUpper", false},
                              {"requireLower", true},
                              {"requireDigit", true},
                              {"requireSymbol", false}}}}));

    // "semnumero" has nine lower-case letters: it meets the length of 8 and the lower-case rule
    // and lacks just a digit. The refusal must not spend the token, which the next request uses.
    const httplib::Result weak =
        post("/api/auth/accept-invite", json{{"token", token}, {"password", "semnumero"}}.dump());
    EXPECT_EQ(weak->status, 400);
    EXPECT_EQ(body_of(weak)["error"]["fields"]["password"], "A senha precisa ter um número.");

    const httplib::Result accepted = post(
        "/api/auth/accept-invite", json{{"token", token}, {"password", "nova-senha-1"}}.dump());
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    // The login is the part of the email before the at sign. The sign-in below uses the full
    // address, which has to lead to the same account.
    EXPECT_EQ(data_of(accepted)["login"], "olga.nova");
    const json session = data_of(login("olga.nova@demo.varnel.dev", "nova-senha-1"));
    EXPECT_EQ(session["organization"]["id"], "org-demo");

    // A used token is answered like one that does not exist, both when it is looked up and when it
    // is accepted again.
    EXPECT_EQ(error_code_of(get("/api/auth/tokens/" + token)), "token_invalid");
    EXPECT_EQ(error_code_of(post("/api/auth/accept-invite",
                                 json{{"token", token}, {"password", "outra-senha-2"}}.dump())),
              "token_invalid");
}

TEST_F(IdentityTest, AnInvitationForAnExistingAccountNeedsOnlyTheToken) {
    // The person already has an account and is invited to a second organisation, so no password is
    // asked for and the request leaves it out.
    const std::string token = invite("ana.admin@demo.varnel.dev", "segunda");
    EXPECT_EQ(data_of(get("/api/auth/tokens/" + token))["passwordRequired"], false);
    ASSERT_EQ(post("/api/auth/accept-invite", json{{"token", token}}.dump())->status, 200);
    // Two memberships: the one the person had before and the one the invitation added.
    const json memberships = data_of(get("/api/auth/memberships", sign_in("ana.admin")));
    EXPECT_EQ(memberships.size(), 2U);
    // The password did not change.
    EXPECT_EQ(login("ana.admin")->status, 200);
}

TEST_F(IdentityTest, LinksExpireAndAreNotTakenForAnotherKind) {
    const std::string invitation = invite("paulo.tarde@demo.varnel.dev", "demo");
    ASSERT_EQ(post("/api/auth/forgot-password", R"({"login":"bruno.modelador"})")->status, 200);
    const std::string reset = mailed_token("bruno.modelador@demo.varnel.dev", "redefinir-senha");

    // Each token is valid, but not for the other route. These refusals do not spend them: both are
    // looked up again below and are still known.
    EXPECT_EQ(error_code_of(post("/api/auth/accept-invite",
                                 json{{"token", reset}, {"password", "nova-senha-1"}}.dump())),
              "token_invalid");
    EXPECT_EQ(error_code_of(post("/api/auth/reset-password",
                                 json{{"token", invitation}, {"password", "nova-senha-1"}}.dump())),
              "token_invalid");
    // Without its first character the token matches nothing. The encoded ".." must reach the route
    // as an ordinary, unknown token and not be taken as a path.
    EXPECT_EQ(error_code_of(get("/api/auth/tokens/" + reset.substr(1))), "token_invalid");
    EXPECT_EQ(error_code_of(get("/api/auth/tokens/%2e%2e")), "token_invalid");

    // A reset link lasts 60 minutes and is over at exactly that time. An expired link has its own
    // status, 410, so the page can offer a new one, while the invitation is still valid.
    advance(minutes(60));
    const httplib::Result late_reset = get("/api/auth/tokens/" + reset);
    EXPECT_EQ(late_reset->status, 410);
    EXPECT_EQ(error_code_of(late_reset), "token_expired");
    EXPECT_EQ(data_of(get("/api/auth/tokens/" + invitation))["type"], "invite");
    // One hour of the invitation's seven days has already passed, so the remaining 167 hours bring
    // the clock exactly to its end.
    advance(std::chrono::hours(24 * 7) - minutes(60));
    EXPECT_EQ(error_code_of(post("/api/auth/accept-invite",
                                 json{{"token", invitation}, {"password", "nova-senha-1"}}.dump())),
              "token_expired");
}

TEST_F(IdentityTest, ForgotPasswordAnswersAlikeAndMailsOnlyRealAccounts) {
    // Spaces and capitals around a real login: the mail counted below shows that it was recognised
    // all the same.
    const httplib::Result known =
        post("/api/auth/forgot-password", R"({"login":" Diego.Solicitante "})");
    const httplib::Result unknown =
        post("/api/auth/forgot-password", R"({"login":"ninguem.aqui"})");
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(known->status, 200);
    EXPECT_EQ(known->status, unknown->status);
    // Equal bodies mean that the answer does not tell which logins exist. The difference shows in
    // the mailbox alone.
    EXPECT_EQ(known->body, unknown->body);
    EXPECT_EQ(links_to("diego.solicitante@demo.varnel.dev").size(), 1U);
    EXPECT_TRUE(links_to("ninguem.aqui").empty());
}

TEST_F(IdentityTest, AResetChangesThePasswordOnceAndEndsEverySession) {
    // Opened before the reset so that the test can see it end.
    const std::string before = sign_in("diego.solicitante");
    post("/api/auth/forgot-password", R"({"login":"diego.solicitante"})");
    const std::string older = mailed_token("diego.solicitante@demo.varnel.dev", "redefinir-senha");
    post("/api/auth/forgot-password", R"({"login":"diego.solicitante"})");
    const std::string token = mailed_token("diego.solicitante@demo.varnel.dev", "redefinir-senha");
    // Makes sure that two different links were mailed, otherwise the next two checks would
    // contradict each other. The second request retires the first link.
    ASSERT_NE(older, token);
    EXPECT_EQ(error_code_of(get("/api/auth/tokens/" + older)), "token_invalid");
    EXPECT_EQ(data_of(get("/api/auth/tokens/" + token))["type"], "reset");

    ASSERT_EQ(post("/api/auth/reset-password",
                   json{{"token", token}, {"password", "senha-nova-9"}}.dump())
                  ->status,
              200);
    // The new password also closes sessions that were opened with the old one, so someone who had
    // been signed in must enter again.
    EXPECT_EQ(get("/api/auth/me", before)->status, 401);
    EXPECT_EQ(error_code_of(login("diego.solicitante")), "invalid_credentials");
    EXPECT_EQ(login("diego.solicitante", "senha-nova-9")->status, 200);
    // The token is spent by the first success, so a repeat cannot set yet another password.
    EXPECT_EQ(error_code_of(post("/api/auth/reset-password",
                                 json{{"token", token}, {"password", "senha-nova-8"}}.dump())),
              "token_invalid");
}

// Sessions

TEST_F(IdentityTest, SessionsListTheCallersOwnNewestFirstTwelvePerPage) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 13; ++i) {
        // A second between sign-ins gives each session its own creation time, without which
        // "newest first" would not be defined.
        advance(seconds(1));
        tokens.push_back(sign_in("ana.admin"));
    }
    // A session of another person; if it were counted, the total below would be 14 instead of 13.
    sign_in("bruno.modelador");
    const std::string& current = tokens.back();
    // 13 sessions at 12 per page need two pages, and the second page holds the one that is left.
    EXPECT_EQ(data_of(get("/api/sessions/paginator", current)),
              (json{{"total", 13}, {"pages", 2}, {"perPage", 12}}));
    const json first = data_of(get("/api/sessions?page=1", current));
    ASSERT_EQ(first.size(), 12U);
    EXPECT_EQ(first[0]["current"], true);
    // The session asking is the newest, so it comes first and no other is marked current. Creation
    // times are text in a fixed format, for which string order is time order.
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_EQ(first[i]["current"], false);
        EXPECT_GE(first[i - 1]["createdAt"].get<std::string>(),
                  first[i]["createdAt"].get<std::string>());
    }
    EXPECT_EQ(first[0]["ip"], "127.0.0.1");
    EXPECT_TRUE(first[0]["userAgent"].is_string());
    EXPECT_TRUE(first[0]["lastSeenAt"].is_string());
    EXPECT_EQ(data_of(get("/api/sessions?page=2", current)).size(), 1U);
}

TEST_F(IdentityTest, DeletingASessionWorksOnlyOnOnesOwn) {
    const std::string ana_one = sign_in("ana.admin");
    const std::string ana_two = sign_in("ana.admin");
    const std::string bruno = sign_in("bruno.modelador");
    // Finds the id that belongs to a token by asking with that token for the list and picking the
    // entry marked current; the token itself is not used as an id.
    const auto id_of = [&](const std::string& token) {
        for (const json& s : data_of(get("/api/sessions", token))) {
            if (s["current"] == true) {
                return s["id"].get<std::string>();
            }
        }
        return std::string{};
    };
    const std::string bruno_id = id_of(bruno);
    // Someone else's session is answered like one that does not exist, so ids cannot be probed,
    // and the other person stays signed in.
    EXPECT_EQ(del("/api/sessions/" + bruno_id, ana_one)->status, 404);
    EXPECT_EQ(get("/api/auth/me", bruno)->status, 200);
    EXPECT_EQ(del("/api/sessions/nao-existe", ana_one)->status, 404);

    EXPECT_EQ(del("/api/sessions/" + id_of(ana_two), ana_one)->status, 200);
    EXPECT_EQ(get("/api/auth/me", ana_two)->status, 401);
    // Ending the session that makes the request is allowed too; the token stops working with the
    // next request.
    EXPECT_EQ(del("/api/sessions/" + id_of(ana_one), ana_one)->status, 200);
    EXPECT_EQ(get("/api/auth/me", ana_one)->status, 401);
}

TEST_F(IdentityTest, LastSeenMovesAtMostOnceAMinute) {
    const std::string token = sign_in("ana.admin");
    // Reading the value is itself a request with this token, so it could move the time as well;
    // the steps below count on the minute that has to pass first.
    const auto last_seen = [&] {
        return data_of(get("/api/sessions", token))[0]["lastSeenAt"].get<std::string>();
    };
    const std::string start = last_seen();
    advance(seconds(50));
    EXPECT_EQ(last_seen(), start);
    // 70 seconds after the start, more than a minute, so the request that follows is the one that
    // moves the time. Another 30 seconds later it has to stand still again.
    advance(seconds(20));
    get("/api/auth/me", token);
    const std::string moved = last_seen();
    EXPECT_GT(moved, start);
    advance(seconds(30));
    EXPECT_EQ(last_seen(), moved);
}

// Session lifetime

void set_session_lifetime(db::Database& database, std::string_view organization_id, int lifetime) {
    // Inserts the row or, if the organisation has one, changes the lifetime alone. Its other
    // settings, such as the demand for a second factor, keep their values.
    database.write([&](db::Connection& connection) {
        connection
            .prepare(
                "INSERT INTO organization_security (organization_id, session_ttl_minutes)"
                " VALUES (?1, ?2) ON CONFLICT (organization_id)"
                " DO UPDATE SET session_ttl_minutes = excluded.session_ttl_minutes")
            .bind(organization_id, lifetime)
            .run();
    });
}

struct LifetimeCase {
    std::string name;
    std::string login;
    int lifetime;  // what the session should last, in minutes
};

// GoogleTest finds this by the argument's namespace and prints the case by name when a check
// fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const LifetimeCase& c) {
    return out << c.name;
}

// The cases differ in how the session comes about, so each way of opening one has to apply the
// lifetime.
class SessionLifetime : public IdentityTest, public ::testing::WithParamInterface<LifetimeCase> {};

// org-demo lasts 90 minutes and org-segunda 120; a session in no organisation has the default.
TEST_P(SessionLifetime, EndsASessionAtItsOrganisationsLifetime) {
    // Both organisations get their values before the sign-in, and the two differ, so a session
    // that took the wrong one would end at the wrong minute.
    set_session_lifetime(m_server->server().database(), "org-demo", 90);
    set_session_lifetime(m_server->server().database(), "org-segunda", 120);
    const std::string token = sign_in(GetParam().login);
    // One second before the end the session works; at the exact lifetime it is refused. That
    // request does not extend it, although it uses the session.
    advance(minutes(GetParam().lifetime) - seconds(1));
    ASSERT_EQ(get("/api/auth/me", token)->status, 200);
    advance(seconds(1));
    const httplib::Result late = get("/api/auth/me", token);
    EXPECT_EQ(late->status, 401);
    EXPECT_EQ(error_code_of(late), "unauthorized");
    EXPECT_EQ(body_of(late)["error"]["message"], "Sua sessão expirou. Entre novamente.");
}

// The last person belongs to two organisations and has chosen none at sign-in, so the default of
// 480 minutes applies and neither 90 nor 120.
INSTANTIATE_TEST_SUITE_P(Sessions, SessionLifetime,
                         ::testing::Values(LifetimeCase{"password", "ana.admin", 90},
                                           LifetimeCase{"second_factor", "carla.executora", 90},
                                           LifetimeCase{"enrolment_at_sign_in", "joana.segunda",
                                                        120},
                                           LifetimeCase{"no_organisation_yet", "gabi.duas", 480}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST_F(IdentityTest, WithoutAPolicyASessionLastsEightHours) {
    const std::string token = sign_in("ana.admin");
    // 480 minutes are the eight hours of the default, checked here with no lifetime set by the
    // test.
    advance(minutes(480) - seconds(1));
    ASSERT_EQ(get("/api/auth/me", token)->status, 200);
    advance(seconds(1));
    EXPECT_EQ(get("/api/auth/me", token)->status, 401);
}

// A switch opens a new session, but the lifetime still counts from the sign-in: switching
// cannot keep a session alive for ever.
TEST_F(IdentityTest, SwitchingOrganisationCountsTheLifetimeFromTheSignIn) {
    // 60 and 600 minutes lie on either side of the 70 used below, so the same moment is too late
    // for one organisation and early for the other.
    set_session_lifetime(m_server->server().database(), "org-demo", 60);
    set_session_lifetime(m_server->server().database(), "org-segunda", 600);
    const std::string signed_in = sign_in("gabi.duas");
    advance(minutes(50));
    const std::string demo = data_of(
        post("/api/auth/switch-organization", R"({"orgId":"org-demo"})", signed_in))["token"];
    advance(minutes(9));
    // Switching to the same organisation at minute 59 gives a session that is one minute old when
    // it ends at minute 60. Counted from the switch, it would have lasted until 119.
    const std::string again =
        data_of(post("/api/auth/switch-organization", R"({"orgId":"org-demo"})", demo))["token"];
    advance(minutes(1));
    EXPECT_EQ(get("/api/auth/me", again)->status, 401);

    const std::string fresh = sign_in("gabi.duas");
    advance(minutes(70));
    const std::string segunda = data_of(
        post("/api/auth/switch-organization", R"({"orgId":"org-segunda"})", fresh))["token"];
    ASSERT_EQ(get("/api/auth/me", segunda)->status, 200);
    // org-demo's hour since the sign-in is over: no session there.
    const httplib::Result refused =
        post("/api/auth/switch-organization", R"({"orgId":"org-demo"})", segunda);
    // The refused switch leaves the session it was asked with as it was, since that one still has
    // time in its own organisation.
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(get("/api/auth/me", segunda)->status, 200);
    // 70 of the 600 minutes have passed since the sign-in, so 530 remain, not another 600 from the
    // switch.
    advance(minutes(600 - 70) - seconds(1));
    EXPECT_EQ(get("/api/auth/me", segunda)->status, 200);
    advance(seconds(1));
    EXPECT_EQ(get("/api/auth/me", segunda)->status, 401);
}

TEST_F(IdentityTest, ExpiredSessionsAreNotListed) {
    const std::string first = sign_in("ana.admin");
    // At 400 minutes both sessions are open. 80 more bring the first to its 480 and the second to
    // 80, so the count falls from 2 to 1 without anyone signing out.
    advance(minutes(400));
    const std::string second = sign_in("ana.admin");
    EXPECT_EQ(data_of(get("/api/sessions/paginator", second))["total"], 2);
    advance(minutes(80));
    EXPECT_EQ(data_of(get("/api/sessions/paginator", second))["total"], 1);
    const json listed = data_of(get("/api/sessions", second));
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["current"], true);
}

// Organisations

TEST_F(IdentityTest, ASuspendedOrganisationCannotBeChosenOrUsed) {
    const std::string gabi = sign_in("gabi.duas");
    // The session for the other organisation is opened before the suspension, as it has to stay
    // usable afterwards.
    const json in_demo =
        data_of(post("/api/auth/switch-organization", R"({"orgId":"org-demo"})", gabi));
    m_server->server().database().write([](db::Connection& connection) {
        connection.prepare("UPDATE organizations SET status = 'suspended' WHERE id = 'org-segunda'")
            .run();
    });
    const std::string demo_token = in_demo["token"];
    // The membership row still exists, but a suspended organisation is treated as one the person
    // does not belong to. It also drops out of the list, and someone who belongs nowhere else
    // cannot sign in.
    EXPECT_EQ(error_code_of(
                  post("/api/auth/switch-organization", R"({"orgId":"org-segunda"})", demo_token)),
              "membership_required");
    EXPECT_EQ(data_of(get("/api/auth/memberships", demo_token)).size(), 1U);
    EXPECT_EQ(error_code_of(login("joana.segunda")), "membership_required");
}

// Single sign-on

class SsoTest : public IdentityTest {
  protected:
    // The callback link of an identity on a start page.
    std::string callback_for(const std::string& page, std::string_view email) const {
        // The page writes the email encoded, with %40 for the at sign, so the pattern has to look
        // for it in that form. The dots are escaped for the pattern alone.
        std::string escaped{email};
        escaped = std::regex_replace(escaped, std::regex("@"), "%40");
        const std::regex link("href=\"(/api/auth/sso/[a-z]+/callback\\?identity=" +
                              std::regex_replace(escaped, std::regex("\\."), "\\.") +
                              "&amp;state=[A-Za-z0-9_-]+)\"");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(page, match, link)) << email;
        // The link is cut out of HTML, where "&" is written "&amp;amp;", and is turned back before
        // use. Without a match, the path returned carries no state, which the server answers with
        // an error redirect.
        return match.size() > 1 ? std::regex_replace(match[1].str(), std::regex("&amp;"), "&")
                                : std::string{"/api/auth/sso/google/callback"};
    }

    // Opens the page on which an identity is picked. The optional headers let a test say which
    // page the visitor came from.
    std::string start_page(const std::string& path, const httplib::Headers& headers = {}) const {
        const httplib::Result page = client().Get(path, headers);
        EXPECT_TRUE(page && page->status == 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        return page ? page->body : std::string{};
    }

    // Expects the redirect itself, status 302, and reads where it points; the target page is not
    // requested.
    std::string location(const std::string& path) const {
        const httplib::Result answer = client().Get(path);
        EXPECT_TRUE(answer && answer->status == 302) << (answer ? answer->body : "");
        return answer ? answer->get_header_value("Location") : std::string{};
    }
};

// An identity to pick and the address the browser must be sent to, so each outcome of a sign-on is
// one row.
struct SsoCase {
    std::string name;
    std::string identity;
    std::string expected;  // a regular expression on the address after the page origin
};

class SsoIdentities : public SsoTest, public ::testing::WithParamInterface<SsoCase> {};

TEST_P(SsoIdentities, SendThePageWhatItsCallbackScreenReads) {
    const std::string page = start_page("/api/auth/sso/microsoft/start");
    const std::string target = location(callback_for(page, GetParam().identity));
    // Stops here if the origin is wrong, because the next line cuts off exactly that many
    // characters and would compare the wrong part.
    ASSERT_TRUE(target.starts_with(origin())) << target;
    EXPECT_TRUE(std::regex_match(target.substr(origin().size()), std::regex(GetParam().expected)))
        << target;
}

// The five outcomes are a session, a challenge, a challenge with enrolment and two refusals. A
// foreign domain and a known person without a membership get the same error, so the page cannot
// tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Sso, SsoIdentities,
    ::testing::Values(SsoCase{"person", "diego.solicitante@demo.varnel.dev",
                              R"(/login/sso\?token=v1\.[\w.-]+)"},
                      SsoCase{"factor", "carla.executora@demo.varnel.dev",
                              R"(/login/sso\?mfaToken=[\w-]+&mfaSetupRequired=false)"},
                      SsoCase{"factor_required", "joana.segunda@demo.varnel.dev",
                              R"(/login/sso\?mfaToken=[\w-]+&mfaSetupRequired=true)"},
                      SsoCase{"outside_domains", "visitante@externo.example",
                              R"(/login\?error=sso_not_authorized)"},
                      SsoCase{"no_membership", "igor.semvinculo@demo.varnel.dev",
                              R"(/login\?error=sso_not_authorized)"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(SsoTest, TheTokenOfTheCallbackIsASession) {
    const std::string page = start_page("/api/auth/sso/google/start");
    const std::string target = location(callback_for(page, "diego.solicitante@demo.varnel.dev"));
    // The 6 is the length of "token=", so the rest of the address is the session token. It is then
    // used like one from a password sign-in and ends after the same 480 minutes.
    const std::string token = target.substr(target.find("token=") + 6);
    EXPECT_EQ(data_of(get("/api/auth/me", token))["user"]["id"], "usr-diego");
    advance(minutes(480));
    EXPECT_EQ(get("/api/auth/me", token)->status, 401);
}

TEST_F(SsoTest, AStateWorksOnceAndOnlyForItsProvider) {
    const std::string page = start_page("/api/auth/sso/google/start");
    const std::string callback = callback_for(page, "ana.admin@demo.varnel.dev");
    std::string other = callback;
    // Swaps the provider in the path and keeps the state, as if the answer to one provider's
    // sign-on came back through the other.
    other.replace(other.find("google"), 6, "microsoft");
    EXPECT_EQ(location(other), origin() + "/login?error=sso_provider_error");
    // The wrong provider spent it.
    EXPECT_EQ(location(callback), origin() + "/login?error=sso_provider_error");

    // A new start gives a new state, which works once; the repeat and a callback without a state
    // end in the same provider error.
    const std::string fresh =
        callback_for(start_page("/api/auth/sso/google/start"), "ana.admin@demo.varnel.dev");
    EXPECT_TRUE(location(fresh).starts_with(origin() + "/login/sso?token="));
    EXPECT_EQ(location(fresh), origin() + "/login?error=sso_provider_error");
    EXPECT_EQ(location("/api/auth/sso/google/callback?identity=ana.admin%40demo.varnel.dev"),
              origin() + "/login?error=sso_provider_error");
}

TEST_F(SsoTest, AnOrganisationCodeLimitsWhoMayEnter) {
    const std::string page = start_page("/api/auth/sso/google/start?org=segunda");
    // This person's domain is accepted in general, but the start named an organisation the person
    // is not in. A code that matches no organisation is refused in the same way, not ignored.
    EXPECT_EQ(location(callback_for(page, "ana.admin@demo.varnel.dev")),
              origin() + "/login?error=sso_not_authorized");
    const std::string unknown = start_page("/api/auth/sso/google/start?org=nenhuma");
    EXPECT_EQ(location(callback_for(unknown, "ana.admin@demo.varnel.dev")),
              origin() + "/login?error=sso_not_authorized");
}

// The page a visitor came from, and whether the server may send the visitor back to it.
struct RefererCase {
    std::string name;
    std::string referer;
    bool kept;
};

class SsoReferers : public SsoTest, public ::testing::WithParamInterface<RefererCase> {};

TEST_P(SsoReferers, ChooseThePageToReturnTo) {
    const RefererCase& c = GetParam();
    const std::string page = start_page("/api/auth/sso/google/start", {{"Referer", c.referer}});
    // Uses an identity that is refused, since the address after the origin is then fixed and just
    // the origin can differ between the cases.
    const std::string target = location(callback_for(page, "visitante@externo.example"));
    const std::string expected_origin = c.kept ? "http://127.0.0.1:5176" : origin();
    EXPECT_EQ(target, expected_origin + "/login?error=sso_not_authorized");
}

// The third case has port 51760, which begins with the allowed 5176: the whole origin has to
// match, not the beginning of the text. A value that is no address falls back to the server's own
// origin.
INSTANTIATE_TEST_SUITE_P(
    Sso, SsoReferers,
    ::testing::Values(RefererCase{"allowed_origin", "http://127.0.0.1:5176/login?x=1", true},
                      RefererCase{"other_site", "https://example.com/login", false},
                      RefererCase{"allowed_as_prefix_only", "http://127.0.0.1:51760/login", false},
                      RefererCase{"not_an_address", "login", false}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(SsoTest, UnknownProvidersAreNotFound) {
    EXPECT_EQ(get("/api/auth/sso/github/start")->status, 404);
    EXPECT_EQ(get("/api/auth/sso/github/callback?state=x&identity=y")->status, 404);
}

// Development routes

TEST_F(IdentityTest, DemoAccessListsTheSeededPeopleAndThePassword) {
    const json demo = data_of(get("/api/dev/demo-access"));
    EXPECT_EQ(demo["password"], k_password);
    // Asserted before the loop and the access to the first entry, so that a short list stops the
    // test there.
    ASSERT_EQ(demo["accounts"].size(), 10U);
    for (const json& account : demo["accounts"]) {
        EXPECT_FALSE(account["description"].get<std::string>().empty()) << account.dump();
    }
    EXPECT_EQ(demo["accounts"][0]["login"], "ana.admin");
    EXPECT_EQ(demo["accounts"][0]["name"], "Ana Administradora");
}

TEST_F(IdentityTest, TheSeededInvitationIsMailedWithAPageLink) {
    // The address is asked for with capitals, so the mailbox has to compare without regard to
    // case.
    const json mail = data_of(get("/api/dev/mailbox?to=NINA.convidada@demo.varnel.dev"));
    ASSERT_EQ(mail["messages"].size(), 1U);
    const json& message = mail["messages"][0];
    const std::string link = message["links"][0];
    // 43 characters are what 32 bytes come to in base64url without padding: 256 bits at 6 per
    // character, rounded up.
    EXPECT_TRUE(std::regex_match(link, std::regex(origin() + "/primeiro-acesso/[\\w-]{43}")))
        << link;
    EXPECT_NE(message["body"].get<std::string>().find(link), std::string::npos);
    // Cuts the token off after the last slash and looks it up, which shows that the mailed link
    // belongs to a stored invitation and not just that it looks right.
    EXPECT_EQ(data_of(get("/api/auth/tokens/" + link.substr(link.rfind('/') + 1)))["email"],
              "nina.convidada@demo.varnel.dev");
}

TEST_F(IdentityTest, TheMailboxListsNewestFirst) {
    // A message to somebody else comes first, to show that the list is limited to the address
    // asked for: two messages are expected, not three.
    invite("rui.primeiro@demo.varnel.dev", "demo");
    post("/api/auth/forgot-password", R"({"login":"ana.admin"})");
    invite("ana.admin@demo.varnel.dev", "segunda");
    const json messages = data_of(get("/api/dev/mailbox?to=ana.admin@demo.varnel.dev"))["messages"];
    ASSERT_EQ(messages.size(), 2U);
    // The invitation was mailed after the reset, so it has to come first. The test does not move
    // the clock between them.
    EXPECT_NE(messages[0]["links"][0].get<std::string>().find("/primeiro-acesso/"),
              std::string::npos);
    EXPECT_NE(messages[1]["links"][0].get<std::string>().find("/redefinir-senha/"),
              std::string::npos);
}

class DevRoutesOff : public ServerTest {
  protected:
    // Replaces the fixture's own set-up instead of adding to it, as the routes are chosen when the
    // server is created.
    void SetUp() override {
        Options options = test_options();
        options.dev_routes = DevRoutes::disabled;
        m_server = std::make_unique<RunningServer>(options);
    }
};

TEST_F(DevRoutesOff, AnswerNotFound) {
    EXPECT_EQ(get("/api/dev/mailbox?to=nina.convidada@demo.varnel.dev")->status, 404);
    EXPECT_EQ(get("/api/dev/demo-access")->status, 404);
    EXPECT_EQ(
        post("/api/dev/invitations", R"({"email":"a@demo.varnel.dev","orgCode":"demo"})")->status,
        404);
    // The single sign-on pages belong to the development routes and go with them. The health route
    // still answers, so the 404s come from the option and not from a server that is down.
    EXPECT_EQ(get("/api/auth/sso/google/start")->status, 404);
    EXPECT_EQ(get("/api/health")->status, 200);
}

TEST(DevAccess, OnlyLoopbackAddressesCount) {
    // The whole 127 block counts, not just its first address, and so do the IPv6 loopback and a
    // loopback address mapped into IPv6.
    for (const std::string_view address : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(app::is_loopback(address)) << address;
    }
    // Near misses: private networks, 127 in the last place, a mapped address that is not loopback,
    // an empty text, and a number that merely contains 127.
    for (const std::string_view address :
         {"10.0.0.1", "192.168.0.127", "::ffff:10.0.0.1", "", "1127.0.0.1"}) {
        EXPECT_FALSE(app::is_loopback(address)) << address;
    }
}

}  // namespace
}  // namespace devserver::testing
