// One device of a timeline playback: its recordings of the day, its player, and the reading that
// feeds the player in step with the shared clock. A frame waits on its thread until the clock
// reaches its time; a frame from before the clock is handed on at once (the pictures catch up);
// a lane whose pictures stay behind, or whose reading goes silent, is read anew from the clock (at
// a key frame), each time after a longer wait, rather than let drift. Frames stamped outside the
// recording being read are not shown. Between its recordings a lane shows its last picture and
// reads nothing.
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
    // Pictures behind the clock by more than this while frames come are read anew.
    static constexpr std::int64_t kMaxBehindMs = 1000;
    // A reading is judged after this long (doubled at each new reading for the same moment, up to
    // kMaxGraceMs), and is silent when no frame came for that long.
    static constexpr std::int64_t kGraceMs = 2000;
    static constexpr std::int64_t kMaxGraceMs = 32000;
    // A reading's first frame may take this long (a recorder sets its replay up first).
    static constexpr std::int64_t kFirstFrameMs = 8000;
    // A reading in step this long is in step again: the next lag is judged after kGraceMs.
    static constexpr std::int64_t kSteadyMs = 10000;
    // Frames still come when the last one is this recent: pictures behind the clock then mean a
    // device that lags, not a reading that ended.
    static constexpr std::int64_t kFlowingMs = 500;
    // A reading starts this long before its recording's time comes.
    static constexpr std::int64_t kLeadMs = 1000;
    // Frames stamped further than this outside the recording being read are not shown.
    static constexpr std::int64_t kStampSlackMs = 10000;
    // A frame further than this ahead of the clock is not of the moment asked for (a recorder
    // begins at a key frame near it, a few seconds either way): it is not waited for.
    static constexpr std::int64_t kMaxAheadMs = 10000;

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

    // The operator chose the clock's moment: reads from the span that holds it, or the next one
    // when it begins within kLeadMs. False when the lane has nothing to read there (it stopped).
    bool playFromClock(std::int64_t monotonicMs);
    // Each tick of the window while the clock runs: into the next recording when the clock leaves
    // this one; anew when the pictures fell behind or the reading went silent (a recording of ours
    // whose pictures ended before its reckoned end gets its true end instead).
    // monotonicMs: platform::monotonicMs().
    void keepInStep(std::int64_t monotonicMs);
    // The reading ends; the player keeps its last picture.
    void stop();
    // The reading ends and the player goes.
    void release();

    bool reading() const { return current_.has_value(); }
    std::uint32_t player() const { return player_; }
    // The recording time of the last picture of this reading handed to the player; 0 before one.
    std::int64_t pictureMs() const { return pictureMs_.load(); }
    // The clock should wait for this lane's pictures: frames of this reading came (the last one
    // less than kGraceMs ago: a device that stalls longer is read anew instead) and caught up with
    // the clock once, or had kGraceMs to (not the quick pass over frames from before the moment
    // that begins a reading).
    bool paced(std::int64_t monotonicMs) const {
        return pictureMs_.load() != 0 && monotonicMs - lastFrameAt_.load() < kGraceMs &&
               (caughtUp_.load() || monotonicMs - readingSince_ >= kGraceMs);
    }
    // A frame of this reading waits for the clock.
    bool waiting() const { return waiting_.load(); }
    // Readings started since the operator last chose a moment (the first is 1).
    int readings() const { return readings_; }

    static int onFrame(const unsigned char* frame, int length, void* user) noexcept;

private:
    bool readFromClock(std::int64_t monotonicMs);
    bool startReading(std::size_t span, int position, std::int64_t monotonicMs);

    vs::LibraryApi& libs_;
    PlaybackClock& clock_;
    std::uint32_t netHandle_ = 0;
    std::atomic<std::uint32_t> player_{0};
    std::vector<LaneSpan> spans_;
    std::optional<std::size_t> current_; // the span being read
    std::int64_t readingSince_ = 0;      // monotonic ms
    int readings_ = 0;
    std::int64_t inStepSince_ = 0; // monotonic ms; 0: behind now
    // The reading frames belong to (0: none); a frame of an older one is let go, also one that
    // waits for the clock.
    std::atomic<std::uint64_t> readingId_{0};
    std::uint64_t lastReadingId_ = 0;
    std::atomic<std::uint64_t> seeks_{0}; // the clock's seeks when the reading started
    // The span being read, for the frames' stamps.
    std::atomic<std::int64_t> spanStartMs_{0};
    std::atomic<std::int64_t> spanEndMs_{0};
    std::atomic<std::int64_t> pictureMs_{0};
    std::atomic<std::int64_t> lastFrameAt_{0}; // monotonic ms of the last frame handed on
    std::atomic<bool> waiting_{false};         // a frame waits for the clock (the reading is not silent)
    std::atomic<bool> caughtUp_{false};        // a frame of this reading waited for the clock
};

} // namespace quorvel
