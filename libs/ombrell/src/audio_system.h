// The sound system under players and talk instances: PortAudio, started once by the library
// (without the ALSA library's complaints on machines with no sound card), and the conversion of
// audio between 8000 Hz mono and a device's rate.
#pragma once

#include <cstdint>
#include <vector>

struct SwrContext;

namespace ombrell {

class AudioSystem {
public:
    static bool start(); // true when PortAudio could be initialised
    static void stop();
    static bool started();
};

// Converts 16-bit mono audio from one rate to another (libswresample).
class RateConverter {
public:
    RateConverter(int fromRate, int toRate);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool usable() const { return swr_ != nullptr; }
    // Converted samples of the input (with the converter's delay carried to the next call).
    std::vector<std::int16_t> convert(const std::int16_t* in, std::size_t count);

private:
    SwrContext* swr_ = nullptr;
    int fromRate_;
    int toRate_;
};

} // namespace ombrell
