// IMA ADPCM, 4 bits per sample, as every audio payload of the suite carries it: 8000 Hz mono,
// two samples per byte with the high nibble first, and the coder state (predictor 0, step index 0)
// starting afresh with every payload, so that any payload decodes on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adpcm {

// Decodes n bytes into 2n samples (out must hold them).
void decode(const std::uint8_t* in, std::size_t n, std::int16_t* out);
// Decodes at most maxSamples samples (an even number) of the payload; returns how many.
std::size_t decodeBounded(const std::uint8_t* in, std::size_t n, std::int16_t* out, std::size_t maxSamples);
// Encodes samples (an odd count is padded with one silent sample) into (samples + 1) / 2 bytes.
std::size_t encode(const std::int16_t* in, std::size_t samples, std::uint8_t* out);

} // namespace adpcm
