// One device of a timeline playback: its recordings of the day, its player, and the reading that
// feeds the player in step with the shared clock. A frame waits on its thread until the clock
// reaches its time; a frame from before the clock is handed on at once (the pictures catch up);
// a lane whose pictures stay behind is sought anew near the clock, at a key frame, rather than
// let drift. Between its recordings a lane shows its last picture and reads nothing.
#pragma once

#include "Quorvel/timeline/playback_clock.h"
#include "Quorvel/timeline/timeline_spans.h"
#include "common/library_api.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

class TimelineLane {
public:
    // Pictures behind the clock by more than this, for kResyncAfterMs, are sought anew.
    static constexpr std::int64_t kMaxBehindMs = 1000;
    static constexpr std::int64_t kResyncAfterMs = 2000;
    // A reading that gives nothing for this long while the clock runs has ended.
    static constexpr std::int64_t kSilentMs = 3000;
    // A reading starts this long before its recording's time comes.
    static constexpr std::int64_t kLeadMs = 1000;

    TimelineLane(vs::LibraryApi& libs, PlaybackClock& clock) : libs_(libs), clock_(clock) {}
    ~TimelineLane() { release(); }
    TimelineLane(const TimelineLane&) = delete;
    TimelineLane& operator=(const TimelineLane&) = delete;

    // The device (its search instance, 0 for none) and where its pictures go: the reading stops
    // and a player for its video type (3: Motion JPEG) is made.
    void setDevice(std::uint32_t netHandle, int videoType, x_player_surface* surface);
    std::uint32_t device() const { return netHandle_; }
    // The device's recordings of the day, in time order (laneSpans); the reading stops.
    void setSpans(std::vector<LaneSpan> spans);
    const std::vector<LaneSpan>& spans() const { return spans_; }
    // The span that holds the moment, if any.
    const LaneSpan* spanAt(std::int64_t ms) const;

    // Reads from the clock's moment: the span that holds it, or the next one when it begins within
    // kLeadMs. False when the lane has nothing to read there (its reading stopped).
    bool playFromClock(std::int64_t monotonicMs);
    // Each tick of the window: into the next recording when the clock leaves this one, anew when
    // the pictures fell behind or the reading went silent (a recording of ours that ended before
    // its reckoned end gets its true end). monotonicMs: platform::monotonicMs().
    void keepInStep(std::int64_t monotonicMs);
    // The reading ends; the player keeps its last picture.
    void stop();
    // The reading ends and the player goes.
    void release();

    bool reading() const { return current_.has_value(); }
    std::uint32_t player() const { return player_; }
    // The recording time of the last picture handed to the player; 0 before one.
    std::int64_t pictureMs() const { return pictureMs_.load(); }
    // Frames of the reading handed to the player, and readings started (each seek, recording or
    // resync is one).
    std::uint64_t frames() const { return frames_.load(); }
    std::uint64_t readings() const { return readings_; }

    static int onFrame(const unsigned char* frame, int length, void* user) noexcept;

private:
    bool startReading(std::size_t span, int position, std::int64_t monotonicMs);

    vs::LibraryApi& libs_;
    PlaybackClock& clock_;
    std::uint32_t netHandle_ = 0;
    std::atomic<std::uint32_t> player_{0};
    std::vector<LaneSpan> spans_;
    std::optional<std::size_t> current_; // the span being read
    std::int64_t readingSince_ = 0;      // monotonic ms
    std::uint64_t readings_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> position_{0}; // the clock's position the reading belongs to
    std::atomic<std::int64_t> pictureMs_{0};
    std::atomic<std::int64_t> lastFrameAt_{0}; // monotonic ms of the last frame handed on
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<bool> waiting_{false}; // a frame waits for the clock (the reading is not silent)
};

} // namespace quorvel
