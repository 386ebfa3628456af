// The counters behind x_player_getStats: frames through each stage of a player, the bytes received
// per second for the bit rate, and the latency of the last pictures from handing in to presenting.
// Counters are written by the input and decoding threads and read from any thread.
#pragma once

#include "ombrell.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ombrell {

class PlayerStats {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRateSeconds = 4;         // the bit rate is of the last whole seconds
    static constexpr std::size_t kLatencies = 128; // pictures the percentiles are taken over

    void received(std::size_t bytes, bool video, int codec, Clock::time_point now);
    // A picture given to the surface, with its time from arrival when it was a live one.
    void presented(std::optional<Clock::duration> latency, std::int64_t pictureTimeMs);
    void picture(int width, int height); // a decoded picture's size
    void refusedToKey() { ++refusedToKey_; }

    std::atomic<std::uint64_t> decoded{0};
    std::atomic<std::uint64_t> decodeErrors{0};
    std::atomic<std::uint64_t> hiddenSkipped{0};
    std::atomic<std::uint64_t> notPresented{0};
    std::atomic<std::uint64_t> modeSkipped{0};

    // Everything but the fields the player knows itself (visibility, threads); the drops of its
    // queue are added to those of the player.
    x_player_stats snapshot(Clock::time_point now) const;

private:
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> presented_{0};
    std::atomic<std::int64_t> pictureTimeMs_{0};
    std::atomic<std::uint64_t> refusedToKey_{0};
    std::atomic<int> codec_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};

    mutable std::mutex mutex_;
    // Bytes of each of the last seconds, by second number modulo the ring's size.
    std::array<std::uint64_t, kRateSeconds + 1> bytes_{};
    std::array<std::int64_t, kRateSeconds + 1> second_{};
    std::array<std::uint32_t, kLatencies> latencyUs_{};
    std::size_t latencies_ = 0; // how many were ever written (the ring's next place modulo its size)
};

} // namespace ombrell
