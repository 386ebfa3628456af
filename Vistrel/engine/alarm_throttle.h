// A device's alarms, code by code: the first of a code is written to the event list and the
// alarm log, the ones of that code that follow within a window are counted, and one line says how
// many there were when the window closes. A device that raises alarms a thousand times a second,
// in whatever order of codes, writes two lines per code every ten seconds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vistrel {

struct RepeatedAlarm {
    int code = 0;
    int repeats = 0; // besides the line written for the first
};

class AlarmThrottle {
public:
    static constexpr std::int64_t kWindowMs = 10000;

    // An alarm at nowMs (a monotonic clock): true when its own line is written.
    bool admit(int code, std::int64_t nowMs);
    // The summaries of the windows whose time is over, once each.
    std::vector<RepeatedAlarm> expire(std::int64_t nowMs);
    // Whatever is counted, now (the device leaves its window).
    std::vector<RepeatedAlarm> flush();
    void reset() { windows_.clear(); }

private:
    struct Window {
        std::int64_t start = 0;
        int repeats = 0;
    };
    std::map<int, Window> windows_; // by alarm code (a handful of codes are alarms)
};

} // namespace vistrel
