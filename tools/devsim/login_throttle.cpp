#include "login_throttle.h"

#include <algorithm>

namespace devsim {

std::optional<std::chrono::milliseconds> LoginThrottle::begin(const std::string& address,
                                                              Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forgetOld(now);
    Address& a = addresses_[address];
    // One failure is a mistyped password: no pause, and no limit. Then 0.25 s, 0.5 s, 1 s, 2 s, 3 s.
    if (a.failures <= 1) {
        ++a.inProgress;
        return std::chrono::milliseconds(0);
    }
    if (a.inProgress >= kMaxInProgress) {
        return std::nullopt;
    }
    ++a.inProgress;
    const int step = std::min(a.failures - 2, 4);
    return std::min<std::chrono::milliseconds>(kFirstPause * (1 << step), kLongestPause);
}

void LoginThrottle::finished(const std::string& address, bool refused, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Address& a = addresses_[address];
    a.inProgress = std::max(a.inProgress - 1, 0);
    if (refused) { // (the minute an address's failures are kept counts from its last one)
        a.failures = std::min(a.failures + 1, 1000);
        a.last = std::max(a.last, now);
    }
}

void LoginThrottle::forgetOld(Clock::time_point now) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        it = it->second.inProgress == 0 && now - it->second.last > kMemory ? addresses_.erase(it)
                                                                           : std::next(it);
    }
    while (addresses_.size() >= kMaxAddresses) {
        auto oldest = addresses_.end();
        for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
            if (it->second.inProgress == 0 &&
                (oldest == addresses_.end() || it->second.last < oldest->second.last)) {
                oldest = it;
            }
        }
        if (oldest == addresses_.end()) {
            break; // every address has a login in progress: the connections bound them
        }
        addresses_.erase(oldest);
    }
}

} // namespace devsim
