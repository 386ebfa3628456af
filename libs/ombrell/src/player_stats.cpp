/*
 * Collects a player's counters: lone atomics need no lock, while under mutex_ there is a ring of
 * byte totals, indexed by second number modulo its size, and a ring of recent presentation
 * latencies. snapshot copies the counters and sums the ring slots of the last kRateSeconds whole
 * seconds into a bit rate. It also takes the 50th and 99th percentile latencies from a copy of the
 * latency ring.
 */
#include "player_stats.h"

#include <algorithm>
#include <vector>

namespace ombrell {

namespace {

std::int64_t secondOf(PlayerStats::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

void PlayerStats::received(std::size_t bytes, bool video, int codec, Clock::time_point now) {
    if (video) {
        ++received_;
        codec_ = codec;
    }
    const std::int64_t second = secondOf(now);
    // The slot is the second modulo 5 (kRateSeconds + 1): second 103 lands in slot 3, and second
    // 108 reuses that slot.
    const auto slot = static_cast<std::size_t>(second % static_cast<std::int64_t>(bytes_.size()));
    std::lock_guard lock(mutex_);
    // A slot still stamped with an older second holds bytes from a past turn of the ring, so it is
    // reset before adding.
    if (second_[slot] != second) {
        second_[slot] = second;
        bytes_[slot] = 0;
    }
    bytes_[slot] += bytes;
}

void PlayerStats::presented(std::optional<Clock::duration> latency, std::int64_t pictureTimeMs) {
    ++presented_;
    pictureTimeMs_ = pictureTimeMs;
    if (!latency) {
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*latency).count();
    std::lock_guard lock(mutex_);
    // latencies_ only grows; modulo 128, the 129th latency overwrites the first. Negative
    // durations are stored as 0 and longer ones saturate at UINT32_MAX.
    latencyUs_[latencies_++ % kLatencies] =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(us, 0, UINT32_MAX));
}

void PlayerStats::picture(int width, int height) {
    width_ = width;
    height_ = height;
}

x_player_stats PlayerStats::snapshot(Clock::time_point now) const {
    x_player_stats s{};
    s.structSize = sizeof s;
    s.version = OMBRELL_STATS_VERSION;
    s.width = width_;
    s.height = height_;
    s.codec = codec_;
    s.received = received_;
    s.decoded = decoded;
    s.presented = presented_;
    s.pictureTimeMs = pictureTimeMs_;
    s.droppedToKey = refusedToKey_;
    s.decodeErrors = decodeErrors;
    s.hiddenSkipped = hiddenSkipped;
    s.notPresented = notPresented;
    s.modeSkipped = modeSkipped;
    const std::int64_t second = secondOf(now);
    std::vector<std::uint32_t> latencies;
    std::uint64_t bytes = 0;
    {
        std::lock_guard lock(mutex_);
        // The whole seconds before this one: the one running is not over yet.
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            // With second 10 and kRateSeconds 4, slots stamped 6 to 9 count, while the slot of
            // second 10 and older stamps are left out.
            if (second_[i] < second && second_[i] >= second - kRateSeconds) {
                bytes += bytes_[i];
            }
        }
        latencies.assign(latencyUs_.begin(), latencyUs_.begin() + std::min(latencies_, kLatencies));
    }
    // Bytes to kilobits per second: 2,000,000 bytes over 4 s give 16,000,000 bits / 1000 / 4 =
    // 4000 kbps.
    s.bitRateKbps = static_cast<std::uint32_t>(bytes * 8 / 1000 / kRateSeconds);
    if (!latencies.empty()) {
        const auto at = [&](double share) {
            const auto index =
                static_cast<std::size_t>(share * static_cast<double>(latencies.size() - 1) + 0.5);
            std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(index),
                             latencies.end());
            return latencies[index];
        };
        s.latencyP50Us = at(0.50);
        s.latencyP99Us = at(0.99);
    }
    return s;
}

} // namespace ombrell
