// Where frames stamped by a device's clock go on an AVI file's timeline (milliseconds from the
// file's first frame), for every writer of such files (local recordings, downloads). The file
// keeps the pace of the frames' own time stamps, whatever the pace at which they arrive: a gap of
// a few seconds stays a gap (empty video chunks, silence), while a larger jump of the device's
// clock, forward or back, goes on from where the file is as a new timeline. However the clock
// jumps, the file's time moves by no more than a second a frame.
#pragma once

#include <cstdint>

namespace avi {

class FrameTimeline {
public:
    static constexpr std::int64_t kMaxGapMs = 5000;
    // Audio missing for longer than this is made up with silence, so that the sound keeps up
    // with the pictures.
    static constexpr std::int64_t kSilenceAfterMs = 1000;

    explicit FrameTimeline(int framesPerSecond);

    // A file starts with the video frame stamped firstMs.
    void start(std::int64_t firstMs);
    // The place a video frame would take (a jump of the clock starts the new timeline here).
    std::int64_t place(std::int64_t deviceMs);
    // The place of a video frame written now; the file's position moves on to it.
    std::int64_t video(std::int64_t deviceMs);
    // The place of a piece of sound, given where the audio written so far ends (ms).
    std::int64_t audio(std::int64_t deviceMs, std::int64_t audioEndMs);
    // After a video frame at videoMs: the silence (ms) to write at the end of the audio so far
    // when the device has sent no sound for a while; 0 when none is due.
    std::int64_t silenceDue(std::int64_t videoMs, std::int64_t audioEndMs) const;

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
};

} // namespace avi
