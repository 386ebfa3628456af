#include "Vistrel/engine/alarm_throttle.h"

namespace vistrel {

bool AlarmThrottle::admit(int code, std::int64_t nowMs, std::optional<RepeatedAlarm>& closed) {
    closed.reset();
    if (code == code_ && nowMs - start_ < kWindowMs) {
        ++repeats_;
        return false;
    }
    closed = flush();
    code_ = code;
    start_ = nowMs;
    return true;
}

std::optional<RepeatedAlarm> AlarmThrottle::expire(std::int64_t nowMs) {
    if (repeats_ == 0 || nowMs - start_ < kWindowMs) {
        return std::nullopt;
    }
    auto summary = flush();
    code_ = -1; // the next one, even of the same code, is written again
    return summary;
}

std::optional<RepeatedAlarm> AlarmThrottle::flush() {
    if (repeats_ == 0) {
        return std::nullopt;
    }
    const RepeatedAlarm summary{code_, repeats_};
    repeats_ = 0;
    return summary;
}

} // namespace vistrel
