#include "Quorvel/playback/frame_pacer.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

template <typename T>
T readLe(const unsigned char* p) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(p[i]) << (8 * i)));
    }
    return value;
}

} // namespace

std::optional<FrameStamp> frameStamp(const unsigned char* frame, int length) {
    if (frame == nullptr || length < kFrameHeaderBytes) {
        return std::nullopt;
    }
    return FrameStamp{frame[4], readLe<std::uint16_t>(frame + 6), readLe<std::uint32_t>(frame + 8),
                      readLe<std::uint32_t>(frame + 12)};
}

int FramePacer::waitFor(const unsigned char* frame, int length) {
    const auto stamp = frameStamp(frame, length);
    if (!stamp || stamp->type == kAudioFrame || stamp->type == kUnpacedFrame) {
        return 0;
    }
    long long interval = kDefaultWaitMs;
    if (interval_ != 0 && stamp->sequence == lastSequence_ + 1) {
        interval = static_cast<long long>(stamp->millis) - lastMillis_;
        if (stamp->seconds != lastSeconds_) {
            interval += 1000;
        }
    }
    // Time stamps that go back, or jump ahead, are bounded.
    interval_ = static_cast<int>(std::clamp<long long>(interval, 0, kMaxWaitMs));
    lastSeconds_ = stamp->seconds;
    lastMillis_ = stamp->millis;
    lastSequence_ = stamp->sequence;
    return interval_;
}

} // namespace quorvel
