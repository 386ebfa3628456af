/*
 * Turns a frame's header into the wait before it is shown: frameHeaderOf copies the header out of
 * the raw bytes, and waitFor compares it with the last paced video frame, whose stamp and sequence
 * its fields keep between calls.
 */
#include "Quorvel/playback/frame_pacer.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

std::optional<FrameHeader> frameHeaderOf(const unsigned char* frame, int length) {
    if (frame == nullptr || length < static_cast<int>(sizeof(FrameHeader))) {
        return std::nullopt;
    }
    FrameHeader h;
    std::memcpy(&h, frame, sizeof h);
    return h;
}

int FramePacer::waitFor(const unsigned char* frame, int length) {
    const auto h = frameHeaderOf(frame, length);
    if (!h || h->frameType == FRAME_TYPE_AUDIO || h->frameType == FRAME_TYPE_UNPACED) {
        return 0;
    }
    long long interval = kDefaultWaitMs;
    // interval_ is 0 after reset, so the first frame keeps 40 ms. For example, a last frame at 10
    // s 900 ms and this one at 11 s 20 ms give 20 − 900 + 1000 = 120 ms.
    if (interval_ != 0 && h->frameSequence == lastSequence_ + 1) {
        interval = static_cast<long long>(h->frameMillis) - lastMillis_;
        if (h->frameSeconds != lastSeconds_) {
            interval += 1000;
        }
    }
    // Time stamps that go back, or jump ahead, are bounded.
    interval_ = static_cast<int>(std::clamp<long long>(interval, 0, kMaxWaitMs));
    lastSeconds_ = h->frameSeconds;
    lastMillis_ = h->frameMillis;
    lastSequence_ = h->frameSequence;
    return interval_;
}

} // namespace quorvel
