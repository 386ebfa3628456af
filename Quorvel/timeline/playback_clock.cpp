/*
 * Keeps the playback time as an anchor: the recording time anchorMs_ at the steady moment
 * anchorAt_, from which the present is extrapolated at speed_ unless paused. Each change
 * re-anchors at the moment given, then notifies the condition variable after releasing the lock so
 * waiting frame threads look again; holdAt re-anchors without notifying. All state sits behind one
 * mutex, except seeks_, which is atomic so seeks() reads it without locking.
 */
#include "Quorvel/timeline/playback_clock.h"

#include <algorithm>

namespace quorvel {

// Paused, or asked about a moment before the anchor, the clock gives the anchor time. For example,
// anchor 10 000 ms and 250 ms later at speed 4 gives 11 000.
std::int64_t PlaybackClock::atLocked(Steady::time_point when) const {
    if (paused_ || when <= anchorAt_) {
        return anchorMs_;
    }
    return anchorMs_ +
           std::chrono::duration_cast<std::chrono::milliseconds>(when - anchorAt_).count() * speed_;
}

std::int64_t PlaybackClock::at(Steady::time_point when) const {
    std::lock_guard lock(mutex_);
    return atLocked(when);
}

void PlaybackClock::seek(std::int64_t ms, Steady::time_point when) {
    {
        std::lock_guard lock(mutex_);
        anchorMs_ = ms;
        anchorAt_ = when;
        // Bumped on every seek, even to the same moment, so waiters comparing it drop the frame
        // they waited for.
        ++seeks_;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    changed_.notify_all();
}

void PlaybackClock::play(Steady::time_point when) {
    {
        std::lock_guard lock(mutex_);
        // Leaving pause re-anchors at `when` so the paused time is not counted. A play while
        // running changes nothing but still wakes waiters.
        if (paused_) {
            anchorAt_ = when;
            paused_ = false;
        }
    }
    changed_.notify_all();
}

void PlaybackClock::pause(Steady::time_point when) {
    {
        std::lock_guard lock(mutex_);
        // Freezes the time reached so far; a second pause keeps it, since atLocked returns the
        // anchor while paused.
        anchorMs_ = atLocked(when);
        anchorAt_ = when;
        paused_ = true;
    }
    changed_.notify_all();
}

void PlaybackClock::step(std::int64_t ms) {
    {
        std::lock_guard lock(mutex_);
        // A step is taken only while paused, and a negative step counts as zero, so stepping moves
        // only forward.
        if (!paused_) {
            return;
        }
        anchorMs_ += std::max<std::int64_t>(ms, 0);
    }
    changed_.notify_all();
}

void PlaybackClock::holdAt(std::int64_t ms, Steady::time_point when) {
    std::lock_guard lock(mutex_);
    // Only pulls a running clock back; a paused clock, or one not past ms, is left as is.
    if (!paused_ && atLocked(when) > ms) {
        anchorMs_ = ms;
        anchorAt_ = when;
    }
}

void PlaybackClock::setSpeed(int speed, Steady::time_point when) {
    int chosen = 1;
    // Takes the largest power of two up to kMaxSpeed not above speed: 5 gives 4, 20 gives 8, and 0
    // or less gives 1.
    for (int s = 2; s <= kMaxSpeed; s *= 2) {
        if (speed >= s) {
            chosen = s;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Re-anchoring first makes the time up to `when` count at the old speed.
        anchorMs_ = atLocked(when);
        anchorAt_ = when;
        speed_ = chosen;
    }
    changed_.notify_all();
}

bool PlaybackClock::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

int PlaybackClock::speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
}

std::chrono::milliseconds PlaybackClock::waitFor(std::int64_t aheadMs) const {
    // A paused clock never reaches a target by itself, so only a change's wake or this one-second
    // recheck ends the wait.
    if (paused_) {
        return std::chrono::seconds(1);
    }
    // The wall time to the target, rounded up and bounded to 1..1000 ms: 1000 ms ahead at speed 8
    // gives 125 ms.
    return std::chrono::milliseconds(std::clamp<std::int64_t>((aheadMs + speed_ - 1) / speed_, 1, 1000));
}

void PlaybackClock::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

} // namespace quorvel
