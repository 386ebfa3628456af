// A WAV file of a tone, as a microphone stand-in (OMBRELL_TALK_SOURCE) or a sound to decode.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace vs::test {

// A WAV file of these samples: `format` 1 for PCM, 3 for IEEE float.
inline std::string wavFile(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                           std::uint16_t bitsPerSample, const std::string& data) {
    std::string wav = "RIFF";
    const auto put32 = [&](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    const auto frameBytes = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    put32(static_cast<std::uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    put32(16);
    put16(format);
    put16(channels);
    put32(rate);
    put32(rate * frameBytes);
    put16(frameBytes);
    put16(bitsPerSample);
    wav += "data";
    put32(static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

// 16-bit PCM at `rate`, stereo, of a 1 kHz tone at amplitude 12000, `seconds` long.
inline std::string toneWav(int rate = 44100, int seconds = 1) {
    std::string data;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / rate));
        data.append(reinterpret_cast<const char*>(&s), 2);
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    return wavFile(1, 2, static_cast<std::uint32_t>(rate), 16, data);
}

} // namespace vs::test
