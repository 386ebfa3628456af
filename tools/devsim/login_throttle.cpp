#include "login_throttle.h"

#include <algorithm>

namespace devsim {

std::optional<std::chrono::milliseconds> LoginThrottle::refused(const std::string& address,
                                                                Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forgetOld(now);
    Address& a = addresses_[address];
    if (a.waiting >= kMaxWaiting) {
        return std::nullopt;
    }
    a.last = now;
    ++a.waiting;
    // The first failure is answered at once (a mistyped password), then 0.25 s, 0.5 s, … 2 s.
    const int step = std::min(a.failures++, 5);
    if (step == 0) {
        return std::chrono::milliseconds(0);
    }
    return std::min<std::chrono::milliseconds>(kFirstPause * (1 << (step - 1)), kLongestPause);
}

void LoginThrottle::answered(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = addresses_.find(address);
    if (it != addresses_.end() && it->second.waiting > 0) {
        --it->second.waiting;
    }
}

void LoginThrottle::forgetOld(Clock::time_point now) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        it =
            it->second.waiting == 0 && now - it->second.last > kMemory ? addresses_.erase(it) : std::next(it);
    }
    while (addresses_.size() >= kMaxAddresses) {
        auto oldest = addresses_.end();
        for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
            if (it->second.waiting == 0 &&
                (oldest == addresses_.end() || it->second.last < oldest->second.last)) {
                oldest = it;
            }
        }
        if (oldest == addresses_.end()) {
            break; // every address has a refusal waiting: each holds at most kMaxWaiting
        }
        addresses_.erase(oldest);
    }
}

} // namespace devsim
