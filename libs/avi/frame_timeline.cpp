#include "frame_timeline.h"

#include <algorithm>

namespace avi {

FrameTimeline::FrameTimeline(int framesPerSecond)
    : rate_(std::clamp(framesPerSecond, 1, 1000)), periodMs_(1000 / rate_) {}

void FrameTimeline::start(std::int64_t firstMs) {
    firstMs_ = firstMs;
    positionMs_ = 0;
    framesWritten_ = 0;
    lastVideoMs_ = firstMs;
    lastAudioMs_ = -1;
}

std::int64_t FrameTimeline::place(std::int64_t deviceMs) {
    std::int64_t ms = deviceMs - firstMs_;
    // However a device's clock jumps, the file's time moves from frame to frame by a few seconds
    // at the most, and in all by no more than a second a frame (a camera of one frame a second).
    const std::int64_t limit = std::min(positionMs_ + kMaxGapMs, kMaxGapMs + framesWritten_ * 1000);
    if (ms > limit || ms < positionMs_ - kMaxGapMs) {
        firstMs_ += ms - (positionMs_ + periodMs_);
        ms = positionMs_ + periodMs_;
    }
    return std::max<std::int64_t>(ms, 0);
}

std::int64_t FrameTimeline::video(std::int64_t deviceMs) {
    const std::int64_t ms = place(deviceMs);
    positionMs_ = std::max(positionMs_, ms);
    ++framesWritten_;
    lastVideoMs_ = deviceMs;
    return ms;
}

std::int64_t FrameTimeline::audio(std::int64_t deviceMs, std::int64_t audioEndMs) {
    lastAudioMs_ = deviceMs;
    std::int64_t ms = deviceMs - firstMs_;
    if (ms > positionMs_ + kMaxGapMs || ms < audioEndMs - kMaxGapMs) {
        ms = audioEndMs; // a time stamp off the timeline: the sound goes on where it is
    }
    return std::max<std::int64_t>(ms, 0);
}

std::int64_t FrameTimeline::silenceDue(std::int64_t videoMs, std::int64_t audioEndMs) const {
    if (lastAudioMs_ >= 0 && lastVideoMs_ - lastAudioMs_ <= kSilenceAfterMs) {
        return 0;
    }
    if (videoMs - audioEndMs <= kSilenceAfterMs / 2) {
        return 0;
    }
    return std::min(videoMs - audioEndMs, kMaxGapMs);
}

} // namespace avi
