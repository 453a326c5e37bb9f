/*
 * Checks that the Brotli helpers give back their input and that decompression insists on the exact
 * size it is told to expect. The round trip covers four inputs at a low and at the highest
 * quality, while the refusal test passes wrong sizes and damaged data and expects an empty
 * optional.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>

#include "assets/brotli.h"

namespace {

using assets::brotli_compress;
using assets::brotli_decompress;

// The span borrows the string's bytes, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string random_bytes(std::size_t size) {
    std::mt19937 engine(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(engine));
    }
    return out;
}

struct Sample {
    std::string name;
    std::string data;
};

void PrintTo(const Sample& c, std::ostream* os) {
    *os << c.name;
}

class BrotliRoundTrip : public testing::TestWithParam<Sample> {};

TEST_P(BrotliRoundTrip, GivesBackTheInput) {
    const std::string& data = GetParam().data;
    for (const int quality : {1, 11}) {
        const std::string compressed = brotli_compress(data, quality);
        // Even empty input compresses to at least one byte, so an empty result means failure.
        ASSERT_FALSE(compressed.empty());
        EXPECT_EQ(brotli_decompress(bytes_of(compressed), data.size()), data) << quality;
    }
}

INSTANTIATE_TEST_SUITE_P(Brotli, BrotliRoundTrip,
                         testing::Values(Sample{"empty", ""}, Sample{"text", "<p>Olá</p>\n"},
                                         Sample{"all_bytes", random_bytes(4096)},
                                         Sample{"repetitive", std::string(1 << 20, 'x')}));

TEST(Brotli, RefusesDataThatIsNotWhatWasExpected) {
    const std::string data = "export const answer = 42;\n";
    const std::string compressed = brotli_compress(data, 11);
    const std::string truncated = compressed.substr(0, compressed.size() / 2);
    const std::string garbage = random_bytes(64);

    // The text has 26 bytes, so expecting 25 or 27 must both be refused.
    EXPECT_EQ(brotli_decompress(bytes_of(compressed), data.size() - 1), std::nullopt);
    EXPECT_EQ(brotli_decompress(bytes_of(compressed), data.size() + 1), std::nullopt);
    EXPECT_EQ(brotli_decompress(bytes_of(truncated), data.size()), std::nullopt);
    EXPECT_EQ(brotli_decompress(bytes_of(garbage), data.size()), std::nullopt);
    EXPECT_EQ(brotli_decompress({}, data.size()), std::nullopt);
}

}  // namespace
