// Where frames stamped by a device's clock go on an AVI file's timeline (milliseconds from the
// file's first frame), for every writer of such files (local recordings, downloads). The file
// keeps the pace of the frames' own time stamps, whatever the pace at which they arrive: a gap of
// a few seconds stays a gap (empty video chunks, silence), while a larger jump of the device's
// clock, forward or back, goes on from where the file is as a new timeline. However the clock
// jumps, the file's time moves by no more than a second a frame.
// A device's clock is information, not a licence to write: a gap (empty video chunks, silence) is
// bounded too. A writer that knows when the frames arrived (a live recording) never pads the file
// beyond that time plus kArrivalSlackMs, and calls a frame an overrun when the file has run more
// than kMaxAheadMs ahead of it and twice as fast as the frames came; one that does not (a download,
// faster than real time) gets kGapMsPerByte of gap for each byte of the frames it wrote, after a
// first kMaxGapMs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avi {

class FrameTimeline {
public:
    static constexpr std::int64_t kMaxGapMs = 5000;
    // Audio missing for longer than this is made up with silence, so that the sound keeps up
    // with the pictures.
    static constexpr std::int64_t kSilenceAfterMs = 1000;
    static constexpr std::int64_t kArrivalSlackMs = 2000;
    static constexpr std::int64_t kMaxAheadMs = 5000;
    static constexpr std::int64_t kGapMsPerByte = 1;
    static constexpr std::int64_t kUnknown = -1; // no arrival time: bounded by bytes

    explicit FrameTimeline(int framesPerSecond);

    // A file starts with the video frame stamped firstMs, which arrived at arrivedMs (a steady
    // clock's milliseconds, or kUnknown).
    void start(std::int64_t firstMs, std::int64_t arrivedMs = kUnknown);
    // The place a video frame would take (a jump of the clock starts the new timeline here).
    std::int64_t place(std::int64_t deviceMs, std::int64_t arrivedMs = kUnknown);
    // The place of a video frame of `bytes` written now; the file's position moves on to it.
    std::int64_t video(std::int64_t deviceMs, std::int64_t arrivedMs = kUnknown, std::size_t bytes = 0);
    // Whether a frame that arrived now would take the file too far ahead of its frames' arrival
    // (a stream much faster than the file's rate): it is better left out.
    bool overrun(std::int64_t arrivedMs) const;
    // The place of a piece of sound, given where the audio written so far ends (ms).
    std::int64_t audio(std::int64_t deviceMs, std::int64_t audioEndMs);
    // After a video frame at videoMs: the silence (ms) to write at the end of the audio so far
    // when the device has sent no sound for a while; 0 when none is due.
    std::int64_t silenceDue(std::int64_t videoMs, std::int64_t audioEndMs,
                            std::int64_t arrivedMs = kUnknown) const;

    std::int64_t position() const { return positionMs_; }
    // The video frame (in frame periods from 0) of a place on the timeline, the nearest one.
    std::int64_t frameIndex(std::int64_t ms) const { return (ms * rate_ + 500) / 1000; }

private:
    std::int64_t rate_;
    std::int64_t periodMs_;
    std::int64_t firstMs_ = 0;    // the device time of the file's start (moved by a jump in time)
    std::int64_t positionMs_ = 0; // where the file's video is, from its start
    std::int64_t framesWritten_ = 0;
    std::int64_t lastVideoMs_ = 0; // device times of the last video frame and the last sound
    std::int64_t lastAudioMs_ = -1;
    std::int64_t arrivalStartMs_ = kUnknown;
    std::int64_t gapCreditMs_ = 0; // (without arrival times) what gaps may still take
};

} // namespace avi
