#include "frame_timeline.h"

#include <algorithm>

namespace avi {

FrameTimeline::FrameTimeline(int framesPerSecond)
    : rate_(std::clamp(framesPerSecond, 1, 1000)), periodMs_(1000 / rate_) {}

void FrameTimeline::start(std::int64_t firstMs, std::int64_t arrivedMs) {
    firstMs_ = firstMs;
    arrivalStartMs_ = arrivedMs;
    gapCreditMs_ = kMaxGapMs;
    positionMs_ = 0;
    framesWritten_ = 0;
    lastVideoMs_ = firstMs;
    lastAudioMs_ = -1;
}

std::int64_t FrameTimeline::place(std::int64_t deviceMs, std::int64_t arrivedMs) {
    std::int64_t ms = deviceMs - firstMs_;
    // However a device's clock jumps, the file's time moves from frame to frame by a few seconds
    // at the most, and in all by no more than a second a frame (a camera of one frame a second).
    const std::int64_t limit = std::min(positionMs_ + kMaxGapMs, kMaxGapMs + framesWritten_ * 1000);
    if (ms > limit || ms < positionMs_ - kMaxGapMs) {
        firstMs_ += ms - (positionMs_ + periodMs_);
        ms = positionMs_ + periodMs_;
    }
    // A gap beyond the next frame's place is as long as the frames' arrival or bytes allow.
    const std::int64_t next = positionMs_ + periodMs_;
    if (ms > next) {
        const std::int64_t allowed = arrivedMs != kUnknown && arrivalStartMs_ != kUnknown
                                         ? arrivedMs - arrivalStartMs_ + kArrivalSlackMs
                                         : next + gapCreditMs_;
        if (ms > std::max(next, allowed)) {
            firstMs_ += ms - std::max(next, allowed);
            ms = std::max(next, allowed);
        }
    }
    return std::max<std::int64_t>(ms, 0);
}

std::int64_t FrameTimeline::video(std::int64_t deviceMs, std::int64_t arrivedMs, std::size_t bytes) {
    const std::int64_t next = positionMs_ + periodMs_;
    const std::int64_t ms = place(deviceMs, arrivedMs);
    if (arrivedMs == kUnknown || arrivalStartMs_ == kUnknown) {
        gapCreditMs_ = std::max<std::int64_t>(gapCreditMs_ - std::max<std::int64_t>(ms - next, 0), 0) +
                       static_cast<std::int64_t>(std::min<std::size_t>(bytes, 1 << 24)) * kGapMsPerByte;
        gapCreditMs_ = std::min<std::int64_t>(gapCreditMs_, kMaxGapMs * 12); // (not saved up for hours)
    }
    positionMs_ = std::max(positionMs_, ms);
    ++framesWritten_;
    lastVideoMs_ = deviceMs;
    return ms;
}

bool FrameTimeline::overrun(std::int64_t arrivedMs) const {
    if (arrivedMs == kUnknown || arrivalStartMs_ == kUnknown) {
        return false;
    }
    const std::int64_t arrival = arrivedMs - arrivalStartMs_;
    return positionMs_ > arrival + kMaxAheadMs && positionMs_ > 2 * arrival;
}

std::int64_t FrameTimeline::audio(std::int64_t deviceMs, std::int64_t audioEndMs) {
    lastAudioMs_ = deviceMs;
    std::int64_t ms = deviceMs - firstMs_;
    if (ms > positionMs_ + kMaxGapMs || ms < audioEndMs - kMaxGapMs) {
        ms = audioEndMs; // a time stamp off the timeline: the sound goes on where it is
    }
    return std::max<std::int64_t>(ms, 0);
}

std::int64_t FrameTimeline::silenceDue(std::int64_t videoMs, std::int64_t audioEndMs,
                                       std::int64_t arrivedMs) const {
    if (lastAudioMs_ >= 0 && lastVideoMs_ - lastAudioMs_ <= kSilenceAfterMs) {
        return 0;
    }
    if (arrivedMs != kUnknown && arrivalStartMs_ != kUnknown) {
        videoMs =
            std::min(videoMs, arrivedMs - arrivalStartMs_ + kArrivalSlackMs); // (no further than arrival)
    }
    if (videoMs - audioEndMs <= kSilenceAfterMs / 2) {
        return 0;
    }
    return std::min(videoMs - audioEndMs, kMaxGapMs);
}

} // namespace avi
