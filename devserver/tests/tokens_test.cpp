#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "auth/authenticator.h"
#include "auth/crypto.h"
#include "auth/tokens.h"
#include "db/migrations.h"

namespace auth {
namespace {

SigningKey key_of(unsigned char fill) {
    SigningKey key{};
    key.fill(fill);
    return key;
}

bool same(const TokenClaims& a, const TokenClaims& b) {
    return a.session_id == b.session_id && a.secret == b.secret;
}

TEST(Tokens, VerifyGivesBackTheIssuedClaims) {
    const TokenSigner signer(key_of(1));
    const TokenClaims claims = new_claims();
    const std::string token = signer.issue(claims);
    EXPECT_TRUE(token.starts_with("v1."));
    const std::optional<TokenClaims> verified = signer.verify(token);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(same(*verified, claims));
}

TEST(Tokens, NewClaimsAreRandom) {
    EXPECT_FALSE(same(new_claims(), new_claims()));
}

struct Mutation {
    std::string name;
    std::function<std::string(std::string)> change;
};

std::ostream& operator<<(std::ostream& out, const Mutation& c) {
    return out << c.name;
}

class TamperedToken : public ::testing::TestWithParam<Mutation> {};

TEST_P(TamperedToken, IsRejected) {
    const TokenSigner signer(key_of(1));
    const std::string token = signer.issue(new_claims());
    EXPECT_FALSE(signer.verify(GetParam().change(token)));
}

std::string flip(std::string text, std::size_t index) {
    text.at(index) = text.at(index) == 'A' ? 'B' : 'A';
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TamperedToken,
    ::testing::Values(
        Mutation{"empty", [](std::string) { return std::string{}; }},
        Mutation{"other_version", [](std::string token) { return "v2" + token.substr(2); }},
        Mutation{"no_signature",
                 [](std::string token) { return token.substr(0, token.rfind('.')); }},
        Mutation{"empty_signature",
                 [](std::string token) { return token.substr(0, token.rfind('.') + 1); }},
        Mutation{"extra_part", [](std::string token) { return token + ".AAAA"; }},
        Mutation{"payload_byte", [](std::string token) { return flip(token, 4); }},
        Mutation{"signature_byte", [](std::string token) { return flip(token, token.size() - 2); }},
        Mutation{"short_signature",
                 [](std::string token) { return token.substr(0, token.size() - 4); }},
        Mutation{"padding_added", [](std::string token) { return token + "="; }},
        Mutation{"standard_alphabet",
                 [](std::string token) {
                     std::ranges::replace(token, '-', '+');
                     std::ranges::replace(token, '_', '/');
                     return token.find_first_of("+/") == std::string::npos ? token + "+" : token;
                 }},
        Mutation{"signed_with_another_key",
                 [](std::string token) {
                     const auto payload = from_base64url(token.substr(3, token.rfind('.') - 3));
                     TokenClaims claims{};
                     std::copy_n(payload->begin(), 16, claims.session_id.begin());
                     std::copy_n(payload->begin() + 16, 16, claims.secret.begin());
                     return TokenSigner(key_of(2)).issue(claims);
                 }}),
    [](const auto& param_info) { return param_info.param.name; });

struct HeaderCase {
    std::string header;
    std::optional<std::string> token;
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) {
    return out << '"' << c.header.substr(0, 40) << '"';
}

class BearerToken : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BearerToken, TakesOnlyTheBearerScheme) {
    const std::optional<std::string_view> token = bearer_token(GetParam().header);
    EXPECT_EQ(token ? std::optional<std::string>{*token} : std::nullopt, GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, BearerToken,
    ::testing::Values(HeaderCase{"Bearer v1.a.b", "v1.a.b"}, HeaderCase{"BEARER v1.a.b", "v1.a.b"},
                      HeaderCase{"", std::nullopt}, HeaderCase{"Bearer", std::nullopt},
                      HeaderCase{"Bearer ", std::nullopt},
                      HeaderCase{"Basic dXNlcjpwYXNz", std::nullopt},
                      HeaderCase{"Bearer v1.a b", std::nullopt},
                      HeaderCase{"Bearer v1.a\"b", std::nullopt},
                      HeaderCase{"Bearer " + std::string(513, 'a'), std::nullopt}));

TEST(SigningKey, IsMadeOnceAndKeptInTheDatabase) {
    db::Connection connection = db::Connection::open(":memory:");
    db::migrate(connection, db::embedded_migrations());
    const SigningKey first = load_or_create_signing_key(connection);
    EXPECT_EQ(load_or_create_signing_key(connection), first);
    EXPECT_NE(first, SigningKey{});

    db::Connection other = db::Connection::open(":memory:");
    db::migrate(other, db::embedded_migrations());
    EXPECT_NE(load_or_create_signing_key(other), first);
}

TEST(Base64Url, RoundTripsEveryLength) {
    for (std::size_t size = 0; size < 40; ++size) {
        std::vector<unsigned char> bytes(size);
        random_bytes(bytes);
        EXPECT_EQ(from_base64url(base64url(bytes)), bytes) << size;
    }
}

}  // namespace
}  // namespace auth
