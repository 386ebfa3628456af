// Identical alarms of one device in a row: the first is written to the event list and the alarm
// log, the ones that follow within a window are counted, and one line says how many there were
// when the window closes (by time or by another alarm). A device that raises the same alarm a
// thousand times a second writes two lines every ten seconds.
#pragma once

#include <cstdint>
#include <optional>

namespace vistrel {

struct RepeatedAlarm {
    int code = 0;
    int repeats = 0; // besides the line written for the first
};

class AlarmThrottle {
public:
    static constexpr std::int64_t kWindowMs = 10000;

    // An alarm at nowMs (a monotonic clock): true when its own line is written. A window that it
    // closes with repeats gives its summary in `closed`, to be written first.
    bool admit(int code, std::int64_t nowMs, std::optional<RepeatedAlarm>& closed);
    // The summary of a window whose time is over, once.
    std::optional<RepeatedAlarm> expire(std::int64_t nowMs);
    // Whatever is counted, now (the device leaves its window).
    std::optional<RepeatedAlarm> flush();
    void reset() { *this = AlarmThrottle{}; }

private:
    int code_ = -1;
    std::int64_t start_ = 0;
    int repeats_ = 0;
};

} // namespace vistrel
