/*
 * Pins down how secrets are masked in JSON values and in plain text. They are found in two ways:
 * by the name they stand under, such as a key, header or query parameter, and by their value, when
 * the caller passes the secrets it knows. redact uses both ways, while redact_known_secrets uses
 * only the second and leaves fields with telling names alone. Most expectations compare the
 * complete output, so masking too much fails just like masking too little.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integrations/vault/redact.h"
#include "secret_table.h"

namespace {

using integrations::vault::k_mask;
using integrations::vault::redact;
using integrations::vault::redact_known_secrets;
using nlohmann::json;

// Held as a std::string so that the expected texts below can be put together with "+".
const std::string M{k_mask};

TEST(SecretKeyNames, IgnoreCaseAndSeparatorsButNotOtherWords) {
    for (const char* name : {"Authorization", "PROXY-AUTHORIZATION",
                             "cookie",        "Set-Cookie",
                             "password",      "passwd",
                             "Secret",        "client_secret",
                             "clientSecret",  "token",
                             "access_token",  "refreshToken",
                             "api_key",       "ApiKey",
                             "X-API-KEY",     "x_api_key",
                             "private_key",   "privateKey",
                             "credential",    "Credentials"}) {
        EXPECT_TRUE(integrations::vault::is_secret_key(name)) << name;
    }
    // Near misses: the name has to match as a whole. "monkey" ends in "key", while "tokens" and
    // "tokenUrl" begin with "token", yet none of them counts as secret.
    for (const char* name : {"monkey", "tokenUrl", "hasSecret", "username", "author", "key",
                             "clientId", "passwordPolicy", "tokens", "headerName"}) {
        EXPECT_FALSE(integrations::vault::is_secret_key(name)) << name;
    }
}

TEST(RedactJson, MasksSecretKeysAtAnyDepthAndInHeaderLists) {
    struct Case {
        std::string what;
        json input;
        json expected;
    };
    // A header's name may be an object key, a "name" field beside "value", or the first item of a
    // pair; in the last two shapes the secret's own position says nothing about it. A secret key
    // hides its whole value, so the object under "credentials" becomes one mask. A null is kept,
    // which still shows that no password was set. In the URL only the text between "token=" and
    // "&" is replaced.
    const std::vector<Case> cases{
        {"nested header object, odd case",
         {{"request", {{"headers", {{"AUTHORIZATION", "Bearer abc.def"}, {"Accept", "*/*"}}}}}},
         {{"request", {{"headers", {{"AUTHORIZATION", M}, {"Accept", "*/*"}}}}}}},
        {"array of name/value pairs",
         {{"headers", json::array({{{"name", "X-Api-Key"}, {"value", "k-1"}},
                                   {{"name", "Accept"}, {"value", "json"}}})}},
         {{"headers", json::array({{{"name", "X-Api-Key"}, {"value", M}},
                                   {{"name", "Accept"}, {"value", "json"}}})}}},
        {"array of [name, value] pairs",
         {{"headers", json::array({json::array({"set-cookie", "sid=1"}),
                                   json::array({"Content-Type", "text/plain"})})}},
         {{"headers", json::array({json::array({"set-cookie", M}),
                                   json::array({"Content-Type", "text/plain"})})}}},
        {"key inside an array element, whole object value",
         {{"items", json::array({{{"Authorization", "x"}}, {{"credentials", {{"user", "u"}}}}})}},
         {{"items", json::array({{{"Authorization", M}}, {{"credentials", M}}})}}},
        {"camel-case credential fields; null stays null",
         {{"clientSecret", "cs"}, {"clientId", "id-1"}, {"password", nullptr}},
         {{"clientSecret", M}, {"clientId", "id-1"}, {"password", nullptr}}},
        {"query token in a URL string",
         {{"url", "https://api.exemplo.test/v1?token=abc123&page=2"}},
         {{"url", "https://api.exemplo.test/v1?token=" + M + "&page=2"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact(c.input), c.expected) << c.what;
    }
}

TEST(RedactJson, LeavesOrdinaryFieldsAlone) {
    // Words that also announce secrets appear here in harmless places: "token" inside a sentence
    // and a key, "Basic" and "Bearer" followed by ordinary words. None of this may be masked.
    const json ordinary{{"id", "con-1"},
                        {"name", "Cliente de token de acesso"},
                        {"monkey", "banana"},
                        {"tokenUrl", "https://auth.exemplo.test/oauth/token"},
                        {"hasSecret", true},
                        {"statusCode", 200},
                        {"body", "Autenticação Basic configurada; use Bearer authentication."},
                        {"list", json::array({1, "dois", nullptr, false})}};
    // Neither known secret occurs in the data, so passing them must not change the result.
    EXPECT_EQ(redact(ordinary, std::vector<std::string>{"abc"}), ordinary);
    EXPECT_EQ(redact(ordinary, std::vector<std::string>{"segredo-longo-1"}), ordinary);
}

TEST(RedactJson, MasksKnownSecretsReflectedAnywhere) {
    // The second secret has a space and an "@", so its percent-encoded form differs from the plain
    // one. The "raw" entry below contains it as "p%40ss%20w0rd", inside JSON that is itself held
    // in a string.
    const std::vector<std::string> known{"tok-prod-5f3a9c", "p@ss w0rd", "314159265"};
    // An echo service that reflects what it was sent, under names that look harmless.
    const json echoed{
        {"echo", {{"X-Custom", "tok-prod-5f3a9c"}, {"note", "enviado: tok-prod-5f3a9c!"}}},
        {"auth", "Basic dXNlcjpwQHNzIHcwcmQ="},
        {"basic", "dXNlcjpwQHNzIHcwcmQ"},
        {"encoded", "valor=dG9rLXByb2QtNWYzYTlj;"},
        {"raw", "{\"h\":\"tok-prod-5f3a9c\",\"q\":\"p%40ss%20w0rd\"}"},
        {"pin", 314159265},
        {"tok-prod-5f3a9c", "como chave"},
    };
    const json redacted = redact(echoed, known);
    // Takes the whole result, and with it the entries that have no expectation of their own below,
    // such as "raw" and the secret used as a key.
    EXPECT_TRUE(devserver::testing::SecretTable(known).absent_from(redacted)) << redacted.dump();
    // The search took out the secrets only, not the text around them.
    EXPECT_EQ(redacted["echo"]["note"], "enviado: " + M + "!");
    EXPECT_EQ(redacted["auth"], "Basic " + M);
    // "user:secret" in Base64 without its scheme: only decoding finds the secret in it.
    EXPECT_EQ(redacted["basic"], M);
    EXPECT_EQ(redacted["encoded"], "valor=" + M + ";");
    // The secret is known as text but was echoed as a number. It must be recognised all the same,
    // and the field changes from a number to a string.
    EXPECT_EQ(redacted["pin"], M);
}

TEST(RedactText, MasksValuesAfterSecretNames) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Where a value ends depends on what surrounds it. In a query it is "&"; in a header it is the
    // end of the line, so "a=1; b=2" goes as a whole. In a JSON string it is the closing quote,
    // and the escaped quote in p\"q doesn't count as one. An Authorization header loses its scheme
    // along with the value, while in running text "Bearer" and "Basic" stay and only what follows
    // is masked.
    const std::vector<Case> cases{
        {"GET /v1/itens?access_token=a1b2&q=x HTTP/1.1",
         "GET /v1/itens?access_token=" + M + "&q=x HTTP/1.1"},
        {"Authorization: Bearer eyJ.abc\r\nAccept: */*", "Authorization: " + M + "\r\nAccept: */*"},
        {"cookie: a=1; b=2\nHost: x", "cookie: " + M + "\nHost: x"},
        {R"({"user":"ana","password":"p\"q","n":1})",
         R"({"user":"ana","password":")" + M + R"(","n":1})"},
        {R"({"api_key": 12345, "n": 1})", R"({"api_key": )" + M + R"(, "n": 1})"},
        {"falhou: Bearer abc123def456 recusado", "falhou: Bearer " + M + " recusado"},
        {"Basic dXNlcjpzZW5oYQ== expirou", "Basic " + M + " expirou"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact(c.input), c.expected) << c.input;
    }
}

TEST(RedactText, ShortSecretsAreNotSearchedForAsLiterals) {
    // Three characters are too few to search for and four are enough. A shorter limit would also
    // hit pieces of ordinary words. In the second call "abc" stays, because only the full "abcd"
    // matches.
    EXPECT_EQ(redact("a abc abcd", std::vector<std::string>{"abc"}), "a abc abcd");
    EXPECT_EQ(redact("a abc abcd", std::vector<std::string>{"abcd"}), "a abc " + M);
}

// Mapped outputs keep what a field called "token" holds; only the server's own secrets go.
TEST(RedactKnownSecrets, MasksOnlyLiteralCopiesOfTheKnownSecrets) {
    const std::vector<std::string> known{"segredo-do-conector"};
    const json outputs{{"token", "tok-da-resposta"},
                       {"authorization", "aprovada"},
                       {"eco", "Bearer segredo-do-conector"},
                       {"lista", {"c2VncmVkby1kby1jb25lY3Rvcg==", 7}}};
    // "token" and "authorization" keep their values because names play no part here. The copies of
    // the known secret go, including the encoded one inside the list, and the 7 beside it is
    // untouched.
    EXPECT_EQ(redact_known_secrets(outputs, known), (json{{"token", "tok-da-resposta"},
                                                          {"authorization", "aprovada"},
                                                          {"eco", "Bearer " + M},
                                                          {"lista", {M, 7}}}));
    // What the execution record keeps masks both.
    EXPECT_EQ(redact(outputs, known)["token"], M);
}

}  // namespace
