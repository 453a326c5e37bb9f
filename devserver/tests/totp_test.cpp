#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/totp.h"

namespace {

std::vector<unsigned char> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The SHA-1 key of RFC 6238's test vectors.
const std::vector<unsigned char> k_rfc_key = bytes("12345678901234567890");

struct Vector {
    std::int64_t time;
    std::string eight_digits;
};

class RfcVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(RfcVectors, MatchAtEightDigitsAndTruncateToSix) {
    const Vector& v = GetParam();
    EXPECT_EQ(auth::totp(k_rfc_key, v.time, 8), v.eight_digits);
    // Six digits are the same number modulo 10^6: the last six of the eight.
    EXPECT_EQ(auth::totp(k_rfc_key, v.time), v.eight_digits.substr(2));
}

INSTANTIATE_TEST_SUITE_P(Totp, RfcVectors,
                         ::testing::Values(Vector{59, "94287082"}, Vector{1111111109, "07081804"},
                                           Vector{1111111111, "14050471"},
                                           Vector{1234567890, "89005924"},
                                           Vector{2000000000, "69279037"}),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param.time);
                         });

struct Base32Case {
    std::string plain;
    std::string encoded;
};

class Base32Vectors : public ::testing::TestWithParam<Base32Case> {};

TEST_P(Base32Vectors, EncodeWithoutPaddingAndDecodeBack) {
    const Base32Case& c = GetParam();
    EXPECT_EQ(auth::base32_encode(bytes(c.plain)), c.encoded);
    EXPECT_EQ(auth::base32_decode(c.encoded), bytes(c.plain));
}

// RFC 4648's own table, padding removed.
INSTANTIATE_TEST_SUITE_P(Totp, Base32Vectors,
                         ::testing::Values(Base32Case{"", ""}, Base32Case{"f", "MY"},
                                           Base32Case{"fo", "MZXQ"}, Base32Case{"foo", "MZXW6"},
                                           Base32Case{"foob", "MZXW6YQ"},
                                           Base32Case{"fooba", "MZXW6YTB"},
                                           Base32Case{"foobar", "MZXW6YTBOI"}));

TEST(Base32, ReadsWhatPeopleTypeAndRefusesOtherCharacters) {
    EXPECT_EQ(auth::base32_decode("mzxw 6ytb oi======"), bytes("foobar"));
    EXPECT_FALSE(auth::base32_decode("MZXW1"));  // 1 is not in the alphabet
    EXPECT_FALSE(auth::base32_decode("MZ-XW"));
}

struct WindowCase {
    std::string name;
    std::int64_t offset_steps;  // of the code relative to the server's time
    bool accepted;
};

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, AcceptsOneStepEitherSideOnly) {
    const WindowCase& c = GetParam();
    const std::int64_t now = 1'700'000'015;  // mid-step
    const std::string code = auth::totp(k_rfc_key, now + c.offset_steps * auth::k_totp_period);
    const std::optional<std::int64_t> step = auth::match_totp(k_rfc_key, code, now, std::nullopt);
    EXPECT_EQ(step.has_value(), c.accepted);
    if (step) {
        EXPECT_EQ(*step, auth::totp_step(now) + c.offset_steps);
    }
}

INSTANTIATE_TEST_SUITE_P(Totp, Window,
                         ::testing::Values(WindowCase{"now", 0, true},
                                           WindowCase{"one_behind", -1, true},
                                           WindowCase{"one_ahead", 1, true},
                                           WindowCase{"two_behind", -2, false},
                                           WindowCase{"two_ahead", 2, false}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(Totp, ACodeOfAStepAlreadyUsedOrEarlierIsRefused) {
    const std::int64_t now = 1'700'000'015;
    const std::int64_t step = auth::totp_step(now);
    const std::string current = auth::totp(k_rfc_key, now);
    const std::string previous = auth::totp(k_rfc_key, now - auth::k_totp_period);
    EXPECT_FALSE(auth::match_totp(k_rfc_key, current, now, step));
    EXPECT_FALSE(auth::match_totp(k_rfc_key, previous, now, step));
    EXPECT_EQ(auth::match_totp(k_rfc_key, current, now, step - 1), step);
}

TEST(Totp, RefusesCodesOfAnotherShape) {
    const std::int64_t now = 1'700'000'015;
    const std::string code = auth::totp(k_rfc_key, now);
    EXPECT_FALSE(auth::match_totp(k_rfc_key, code.substr(1), now, std::nullopt));
    EXPECT_FALSE(auth::match_totp(k_rfc_key, code + "0", now, std::nullopt));
    EXPECT_FALSE(auth::match_totp(k_rfc_key, "", now, std::nullopt));
}

}  // namespace
