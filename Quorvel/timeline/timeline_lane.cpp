/*
 * Keeps one device's recorded pictures in step with a shared playback clock. setDevice gives the
 * lane a device and a player, and setSpans gives it its recordings. playFromClock and
 * readFromClock choose a span and a position through playStart, and startReading opens that
 * recording with onFrame as its frame callback. keepInStep runs on each tick and moves on to the
 * next span, reads anew, or trims a span's end from what onFrame last stored. onFrame runs on
 * whatever thread the library calls it on and shares only the atomic fields with the rest; stop
 * clears readingId_ and wakes the clock so that a frame held in waitUntil lets go before
 * recordStop.
 */
#include "Quorvel/timeline/timeline_lane.h"

#include "frame_header.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

void TimelineLane::setDevice(std::uint32_t netHandle, int videoType, x_player_surface* surface) {
    // Any reading and player of the previous device go first, and pictureMs_ is cleared so paced()
    // stays false until this device sends a picture.
    release();
    netHandle_ = netHandle;
    pictureMs_ = 0;
    // With no device the lane holds no player, and readFromClock and keepInStep return at once.
    if (netHandle == 0) {
        return;
    }
    // Video type 3 asks for player kind 1; any other type asks for kind 0.
    const std::uint32_t player = libs_.playCreate(videoType == 3 ? 1 : 0);
    libs_.playSetWindow(player, surface);
    libs_.playStart(player);
    // player_ is set only once the player has started; onFrame hands nothing on while it reads 0.
    player_ = player;
}

void TimelineLane::setSpans(std::vector<LaneSpan> spans) {
    // The reading stops first because current_ indexes the old vector.
    stop();
    spans_ = std::move(spans);
}

// Returns the first span with startMs <= ms < endMs; the end is exclusive, so for a span [5000,
// 9000) the moment 9000 falls outside it.
const LaneSpan* TimelineLane::spanAt(std::int64_t ms) const {
    for (const LaneSpan& s : spans_) {
        if (s.startMs <= ms && ms < s.endMs) {
            return &s;
        }
    }
    return nullptr;
}

bool TimelineLane::playFromClock(std::int64_t monotonicMs) {
    // A moment chosen anew restarts the count, so its first reading is judged after kGraceMs.
    readings_ = 0;
    return readFromClock(monotonicMs);
}

bool TimelineLane::readFromClock(std::int64_t monotonicMs) {
    if (netHandle_ == 0) {
        return false;
    }
    const std::int64_t now = clock_.now();
    const auto start = playStart(spans_, now);
    // A next span more than kLeadMs away is not read yet: with the clock at 10000, a span starting
    // at 11500 stops the lane, while one starting at 10800 is read from its start.
    if (!start || spans_[start->span].startMs > now + kLeadMs) {
        stop();
        return false;
    }
    return startReading(start->span, start->position, monotonicMs);
}

bool TimelineLane::startReading(std::size_t span, int position, std::int64_t monotonicMs) {
    stop();
    // Ids start at 1 and grow by one per reading, so 0 stays free for no reading, and frames of an
    // older reading fail the comparison in onFrame's wait.
    readingId_ = ++lastReadingId_;
    seeks_ = clock_.seeks();
    readingSince_ = monotonicMs;
    inStepSince_ = 0;
    lastFrameAt_ = 0;
    pictureMs_ = 0;
    caughtUp_ = false;
    // The bounds are stored before recordStart so that even the first frame is checked against
    // this span.
    spanStartMs_ = spans_[span].startMs;
    spanEndMs_ = spans_[span].endMs;
    ++readings_;
    // A nonzero result is a failure; current_ stays unset, so the next keepInStep treats the lane
    // as not reading.
    if (libs_.recordStart(netHandle_, spans_[span].name.c_str(), &TimelineLane::onFrame, this) != 0) {
        return false;
    }
    current_ = span;
    libs_.recordSetPos(netHandle_, position);
    return true;
}

void TimelineLane::keepInStep(std::int64_t monotonicMs) {
    if (netHandle_ == 0 || spans_.empty() || clock_.paused()) {
        return;
    }
    const std::int64_t now = clock_.now();
    if (!current_) {
        if (spanAt(now) != nullptr || spanAt(now + kLeadMs) != nullptr) {
            playFromClock(monotonicMs); // a recording of its own begins
        }
        return;
    }
    LaneSpan& span = spans_[*current_];
    if (now >= span.endMs) {
        playFromClock(monotonicMs); // the next recording, or nothing until it comes
        return;
    }
    // Grace doubles with each reading of the same moment: readings_ 1, 2, 3 and 4 give 2000, 4000,
    // 8000 and 16000 ms, and 5 or more give kMaxGraceMs.
    const std::int64_t grace = std::min(kGraceMs << std::min(readings_ - 1, 4), kMaxGraceMs);
    if (monotonicMs - readingSince_ < grace || waiting_.load()) {
        return;
    }
    const std::int64_t picture = pictureMs_.load();
    const std::int64_t lastFrame = std::max(lastFrameAt_.load(), readingSince_);
    // Until a first frame comes, at least kFirstFrameMs of silence is allowed; at readings_ 3 this
    // is max(8000, 8000).
    const std::int64_t silence = lastFrameAt_.load() == 0 ? std::max(grace, kFirstFrameMs) : grace;
    if (monotonicMs - lastFrame > silence) {
        // Only a recording of ours with a picture inside the span is trimmed; after stop,
        // keepInStep starts a reading again only when spanAt finds a span at the clock or within
        // kLeadMs of it.
        if (!span.byTime && picture > span.startMs && picture < span.endMs) {
            // A recording of ours ends where its pictures ended, not where its size put it.
            span.endMs = picture + 40;
            stop();
        } else {
            readFromClock(monotonicMs);
        }
        return;
    }
    if (picture == 0 || monotonicMs - lastFrame >= kFlowingMs) {
        return; // between frames: a silence is judged above
    }
    // Example: with the clock at 20000 and the last picture at 18500, the lag of 1500 exceeds
    // kMaxBehindMs.
    if (now - picture > kMaxBehindMs) {
        readFromClock(monotonicMs); // frames come, but too late: on from the clock
    } else if (inStepSince_ == 0) {
        inStepSince_ = monotonicMs;
    } else if (monotonicMs - inStepSince_ > kSteadyMs) {
        readings_ = 1; // in step again: a new lag gets the first grace
    }
}

void TimelineLane::stop() {
    if (!current_) {
        return;
    }
    // readingId_ goes to 0 before the wake so that a frame waiting in onFrame sees its reading
    // changed and returns.
    readingId_ = 0;
    clock_.wake();
    // No frame callback follows once this returns.
    libs_.recordStop(netHandle_);
    current_.reset();
}

void TimelineLane::release() {
    stop();
    // exchange hands the old player out once, so a second release destroys nothing.
    if (const std::uint32_t player = player_.exchange(0); player != 0) {
        libs_.playStop(player);
        libs_.playDestroy(player);
    }
    netHandle_ = 0;
}

// Always returns 0. A frame is dropped when it is short, audio, stamped more than kStampSlackMs
// outside the span, of a stopped reading, more than kMaxAheadMs ahead, not reached in the wait, or
// behind the clock after a seek.
int TimelineLane::onFrame(const unsigned char* frame, int length, void* user) noexcept {
    auto* self = static_cast<TimelineLane*>(user);
    if (frame == nullptr || length < static_cast<int>(sizeof(FrameHeader))) {
        return 0;
    }
    FrameHeader header;
    // Copied out rather than cast, so nothing is assumed of the buffer's alignment.
    std::memcpy(&header, frame, sizeof header);
    if (header.frameType == FRAME_TYPE_AUDIO) {
        return 0; // several devices play at once: their pictures only
    }
    // Example: 12 s and 345 ms give 12345.
    const std::int64_t ms = std::int64_t{header.frameSeconds} * 1000 + header.frameMillis;
    if (ms < self->spanStartMs_.load() - kStampSlackMs || ms > self->spanEndMs_.load() + kStampSlackMs) {
        return 0; // a stamp the recording cannot have: not waited for, not shown
    }
    // Both are read once before any wait, so the wait ends as soon as either moves on.
    const std::uint64_t reading = self->readingId_.load();
    const std::uint64_t seeks = self->seeks_.load();
    if (reading == 0) {
        return 0; // the reading is being stopped
    }
    if (const std::int64_t now = self->clock_.now(); ms > now + kMaxAheadMs) {
        return 0;
    } else if (now < ms) {
        self->waiting_ = true;
        const auto waited =
            self->clock_.waitUntil(ms, seeks, [self, reading] { return self->readingId_.load() != reading; });
        self->waiting_ = false;
        if (waited != PlaybackClock::Wait::Reached) {
            return 0;
        }
        self->caughtUp_ = true;
    } else if (self->clock_.seeks() != seeks) {
        return 0; // a frame of a moment left
    }
    if (const std::uint32_t player = self->player_.load(); player != 0) {
        self->libs_.playInputFrame(player, frame, length);
    }
    // The stamp and the time are set even without a player, for keepInStep and paced().
    self->pictureMs_ = ms;
    self->lastFrameAt_ = platform::monotonicMs();
    return 0;
}

} // namespace quorvel
