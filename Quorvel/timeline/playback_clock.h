// The one clock of a timeline playback: the recording time (ms since 1970) that every device's
// pictures are shown at. It runs at the chosen speed from the moment it was last set, stands while
// paused, and moves by a step when asked. The devices' frame threads wait on it for their frames'
// times; every change wakes them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvel {

class PlaybackClock {
public:
    using Steady = std::chrono::steady_clock;
    static constexpr int kMaxSpeed = 8;

    // The recording time now (or at that steady moment).
    std::int64_t now() const { return at(Steady::now()); }
    std::int64_t at(Steady::time_point when) const;

    // A new moment: the frames waiting for the old one are told so (see seeks()).
    void seek(std::int64_t ms) { seek(ms, Steady::now()); }
    void seek(std::int64_t ms, Steady::time_point when);
    void play() { play(Steady::now()); }
    void play(Steady::time_point when);
    void pause() { pause(Steady::now()); }
    void pause(Steady::time_point when);
    // While paused: the clock moves on by that much (a frame's step).
    void step(std::int64_t ms);
    // A running clock ahead of ms goes back to it and runs on from there (the slowest device is
    // waited for); the frames waiting are not told of a new moment.
    void holdAt(std::int64_t ms) { holdAt(ms, Steady::now()); }
    void holdAt(std::int64_t ms, Steady::time_point when);
    // 1, 2, 4 or 8 times real time (another value: the fastest of those not above it, at least 1).
    void setSpeed(int speed) { setSpeed(speed, Steady::now()); }
    void setSpeed(int speed, Steady::time_point when);

    bool paused() const;
    int speed() const;
    // Counts the seeks: a frame taken before a seek is not shown after it.
    std::uint64_t seeks() const { return seeks_.load(); }

    enum class Wait { Reached, Moved, Stopped };
    // Waits until the clock reaches ms (Reached), it is sought anew (Moved: seeks() is no longer
    // `seeks`) or `stopped()` is true after a wake() (Stopped).
    template <typename Stopped>
    Wait waitUntil(std::int64_t ms, std::uint64_t seeks, Stopped stopped) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped()) {
                return Wait::Stopped;
            }
            if (seeks_.load() != seeks) {
                return Wait::Moved;
            }
            const std::int64_t clock = atLocked(Steady::now());
            if (clock >= ms) {
                return Wait::Reached;
            }
            changed_.wait_for(lock, waitFor(ms - clock));
        }
    }
    // Wakes every waiter (after a stop flag was set).
    void wake();

private:
    std::int64_t atLocked(Steady::time_point when) const;
    // How long a frame that far ahead sleeps before it looks again (woken by every change anyway;
    // a paused clock is looked at again each second, which costs nothing).
    std::chrono::milliseconds waitFor(std::int64_t aheadMs) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t anchorMs_ = 0; // the recording time at anchorAt_
    Steady::time_point anchorAt_{};
    bool paused_ = true;
    int speed_ = 1;
    std::atomic<std::uint64_t> seeks_{0};
};

} // namespace quorvel
