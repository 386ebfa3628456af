#include "overload_governor.h"

#include <algorithm>

namespace ombrell {

DecodeMode OverloadGovernor::next(Clock::time_point now, Clock::duration waited, double workersLoad,
                                  Window window) {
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
    if (waited > kBehind && mode_ != DecodeMode::KeyFramesOnly && settled) {
        if (steppedBack_ && now - changed_ < quiet_ + kSettle) {
            quiet_ = std::min<Clock::duration>(quiet_ * 2, kLongestQuiet); // stepping back was too soon
        }
        mode_ =
            mode_ == DecodeMode::Full && window.small ? DecodeMode::NoLoopFilter : DecodeMode::KeyFramesOnly;
        changed_ = now;
        steppedBack_ = false;
        return mode_;
    }
    if (mode_ != DecodeMode::Full && waited <= kBehind && workersLoad < kRoom && now - changed_ >= quiet_) {
        mode_ =
            mode_ == DecodeMode::KeyFramesOnly && window.small ? DecodeMode::NoLoopFilter : DecodeMode::Full;
        changed_ = now;
        steppedBack_ = true;
        return mode_;
    }
    if (steppedBack_ && now - changed_ >= 6 * quiet_) {
        quiet_ = kFirstQuiet; // long enough without falling behind again
        steppedBack_ = false;
    }
    return mode_;
}

} // namespace ombrell
