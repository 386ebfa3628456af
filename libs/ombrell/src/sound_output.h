// A player's sound: 8000 Hz mono audio converted to the default output device's rate and played
// by PortAudio from a ring buffer. Without an output device it stays silent and keeps working.
#pragma once

#include "audio_system.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ombrell {

class SoundOutput {
public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // True when a device plays the sound; false when there is none (silence).
    bool open();
    void close();
    // Queues audio (player thread); at most 300 ms wait, more is dropped so sound never lags.
    void play(const std::int16_t* samples, std::size_t count);
    bool playing() const { return stream_ != nullptr; }
    std::uint64_t samplesPlayed() const { return consumed_.load(); }
    // Fills the device's buffer from the ring (PortAudio's thread); silence when nothing waits.
    void fill(std::int16_t* out, unsigned long frames);

private:
    void* stream_ = nullptr; // PaStream
    int rate_ = 0;
    std::unique_ptr<RateConverter> converter_;
    std::vector<std::int16_t> ring_;
    std::atomic<std::uint64_t> produced_{0};
    std::atomic<std::uint64_t> consumed_{0};
};

} // namespace ombrell
