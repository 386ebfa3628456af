/*
 * Decodes and encodes IMA ADPCM with a fresh State per call, so each payload starts at predictor 0
 * and step index 0. encodeOne passes each code it picks through the same apply() the decoder uses,
 * so encoder and decoder hold the same predictor and index after every sample.
 */
#include "ima_adpcm.h"

namespace adpcm {
namespace {

constexpr int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct State {
    int predictor = 0;
    int index = 0;

    // Adds step * m / 4 + step / 8 for the low three bits m, negated when the bit of value 8 is
    // set; with a step of 16 and code 7 that is 28 + 2 = 30. The predictor is clamped to the
    // 16-bit range, and the index to 0..88 so the next table lookup stays in bounds.
    std::int16_t apply(int code) {
        const int step = kStepTable[index];
        const int diff = step * (code & 7) / 4 + step / 8;
        predictor += (code & 8) ? -diff : diff;
        if (predictor > 32767) {
            predictor = 32767;
        } else if (predictor < -32768) {
            predictor = -32768;
        }
        index += kIndexTable[code & 7];
        if (index < 0) {
            index = 0;
        } else if (index > 88) {
            index = 88;
        }
        return static_cast<std::int16_t>(predictor);
    }

    int encodeOne(int sample) {
        const int step = kStepTable[index];
        int diff = sample - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // The decoder adds step * m / 4 + step / 8 for magnitude m: pick the nearest m.
        int magnitude = ((diff - step / 8) * 4 + step / 2) / step;
        // With a step of 16 and a difference of 30, ((30 - 2) * 4 + 8) / 16 = 7, which the decoder
        // turns back into exactly 30. A difference below step / 8 can give a negative value, which
        // is clamped to 0.
        if (magnitude < 0) {
            magnitude = 0;
        } else if (magnitude > 7) {
            magnitude = 7;
        }
        code |= magnitude;
        apply(code);
        return code;
    }
};

} // namespace

void decode(const std::uint8_t* in, std::size_t n, std::int16_t* out) {
    decodeBounded(in, n, out, 2 * n);
}

std::size_t decodeBounded(const std::uint8_t* in, std::size_t n, std::int16_t* out, std::size_t maxSamples) {
    State state;
    std::size_t written = 0;
    // Stops when fewer than two slots remain, so an odd maxSamples leaves its last slot unwritten.
    for (std::size_t i = 0; i < n && written + 2 <= maxSamples; ++i) {
        out[written++] = state.apply(in[i] >> 4);
        out[written++] = state.apply(in[i] & 0x0F);
    }
    return written;
}

std::size_t encode(const std::int16_t* in, std::size_t samples, std::uint8_t* out) {
    State state;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < samples; i += 2) {
        const int high = state.encodeOne(in[i]);
        const int low = state.encodeOne(i + 1 < samples ? in[i + 1] : 0);
        out[bytes++] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return bytes;
}

} // namespace adpcm
