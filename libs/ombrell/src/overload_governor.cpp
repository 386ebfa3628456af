/*
 * Moves a window's decode mode one step down or back per call, from each frame's wait, queue
 * drops, worker load and the window's state. behindSince_ marks when waits first passed kBehind,
 * changed_ times the last change, and quiet_ is the wait before a step back. takeStepBack spaces
 * the step backs of all windows sharing one counter.
 */
#include "overload_governor.h"

#include <algorithm>

namespace ombrell {

DecodeMode OverloadGovernor::next(Clock::time_point now, Clock::duration waited, bool lost, Workers workers,
                                  Window window) {
    if (waited <= kBehind) {
        behindSince_.reset();
    } else if (!behindSince_) {
        behindSince_ = now;
    }
    // changed_ is kept, so once the window is no longer enlarged or selected a step down may
    // follow at once.
    if (window.mustNotWait) {
        mode_ = DecodeMode::Full;
        steppedBack_ = false;
        return mode_;
    }
    if (mode_ == DecodeMode::NoLoopFilter && !window.small) {
        mode_ = DecodeMode::Full; // grown beyond the size where the missing filter is not seen
        changed_ = now;
    }
    const bool settled = now - changed_ >= kSettle;
    const bool staysBehind = lost || (behindSince_ && now - *behindSince_ >= kStaysBehind);
    if (staysBehind && mode_ != DecodeMode::KeyFramesOnly && settled) {
        // A step down within quiet_ plus a second of a step back doubles quiet_: 5, 10, 20, 40,
        // then 80 s.
        if (steppedBack_ && now - changed_ < quiet_ + kSettle) {
            quiet_ = std::min<Clock::duration>(quiet_ * 2, kLongestQuiet); // stepping back was too soon
        }
        mode_ =
            mode_ == DecodeMode::Full && window.small ? DecodeMode::NoLoopFilter : DecodeMode::KeyFramesOnly;
        changed_ = now;
        steppedBack_ = false;
        behindSince_.reset(); // (the new mode is given its own time)
        return mode_;
    }
    if (mode_ != DecodeMode::Full && waited <= kBehind && !lost && workers.load < kRoom &&
        now - changed_ >= quiet_ && takeStepBack(now, workers)) {
        mode_ =
            mode_ == DecodeMode::KeyFramesOnly && window.small ? DecodeMode::NoLoopFilter : DecodeMode::Full;
        changed_ = now;
        steppedBack_ = true;
        return mode_;
    }
    // With quiet_ at 5 s, 30 s without a step down after a step back resets it.
    if (steppedBack_ && now - changed_ >= 6 * quiet_) {
        quiet_ = kFirstQuiet; // long enough without falling behind again
        steppedBack_ = false;
    }
    return mode_;
}

bool OverloadGovernor::takeStepBack(Clock::time_point now, Workers workers) {
    if (workers.lastStepBack == nullptr) {
        return true;
    }
    const Clock::rep at = now.time_since_epoch().count();
    Clock::rep last = workers.lastStepBack->load();
    const Clock::rep gap =
        std::chrono::duration_cast<Clock::duration>(workers.load < kIdle ? kIdleStepBackGap : kStepBackGap)
            .count();
    // A failed compare_exchange_weak loads the newer time into last, so the gap is checked again
    // against it.
    while (at - last >= gap) {
        if (workers.lastStepBack->compare_exchange_weak(last, at)) {
            return true;
        }
    }
    return false; // another window stepped back a moment ago
}

} // namespace ombrell
