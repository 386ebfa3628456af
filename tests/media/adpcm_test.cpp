#include "ima_adpcm.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ImaAdpcm, ATonePassesThroughWithLittleError) {
    std::vector<std::int16_t> pcm(320);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
    }
    std::vector<std::uint8_t> coded(160);
    ASSERT_EQ(adpcm::encode(pcm.data(), pcm.size(), coded.data()), 160u);
    std::vector<std::int16_t> back(320);
    adpcm::decode(coded.data(), coded.size(), back.data());
    // Every payload starts from a zero predictor and the smallest step, so the first few samples
    // ramp up; from then on the error stays small.
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 32; i < pcm.size(); ++i) {
        signal += double(pcm[i]) * pcm[i];
        noise += double(pcm[i] - back[i]) * (pcm[i] - back[i]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "signal to noise in dB";
}

TEST(ImaAdpcm, DecodingFollowsTheStepTableHighNibbleFirst) {
    // Code 7 at step 7 adds 7*7/4 + 7/8 = 12; the index moves by 8 to step 16: code 7 adds 28 + 2.
    const std::uint8_t byte = 0x77;
    std::int16_t out[2];
    adpcm::decode(&byte, 1, out);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 12 + 16 * 7 / 4 + 16 / 8);
    const std::uint8_t negative = 0xF0; // code 15: minus, then code 0
    adpcm::decode(&negative, 1, out);
    EXPECT_EQ(out[0], -12);
    EXPECT_EQ(out[1], -12 + 16 / 8);
    std::int16_t bounded[4];
    const std::uint8_t many[8] = {};
    EXPECT_EQ(adpcm::decodeBounded(many, sizeof many, bounded, 4), 4u);
}

} // namespace
