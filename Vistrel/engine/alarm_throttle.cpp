/*
 * Keeps one time window per alarm code, opened by the code's first alarm, and counts the repeats
 * inside it for expire or flush to report.
 */
#include "Vistrel/engine/alarm_throttle.h"

namespace vistrel {

bool AlarmThrottle::admit(int code, std::int64_t nowMs) {
    const auto it = windows_.find(code);
    // Code 32 admitted at 0 is counted at 9999 and admitted again at 10000, which starts a new
    // window.
    if (it != windows_.end() && nowMs - it->second.start < kWindowMs) {
        ++it->second.repeats;
        return false;
    }
    windows_[code] = Window{nowMs, 0};
    return true;
}

std::vector<RepeatedAlarm> AlarmThrottle::expire(std::int64_t nowMs) {
    std::vector<RepeatedAlarm> closed;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (nowMs - it->second.start < kWindowMs) {
            ++it;
            continue;
        }
        if (it->second.repeats > 0) {
            closed.push_back(RepeatedAlarm{it->first, it->second.repeats});
        }
        it = windows_.erase(it); // the next one, even of the same code, is written again
    }
    return closed;
}

std::vector<RepeatedAlarm> AlarmThrottle::flush() {
    std::vector<RepeatedAlarm> counted;
    for (auto& [code, window] : windows_) {
        if (window.repeats > 0) {
            counted.push_back(RepeatedAlarm{code, window.repeats});
            // Repeats are zeroed but the window stays, so later alarms of the code before its end
            // are still only counted.
            window.repeats = 0;
        }
    }
    return counted;
}

} // namespace vistrel
