// Local wall-clock time and the millisecond tick.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

struct LocalTime {
    int year = 0;   // full year, e.g. 2024
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0; // 0 to 59
    int second = 0; // 0 to 59
    int millisecond = 0;
};

LocalTime localTimeNow();
LocalTime localTimeOf(std::time_t seconds, int millisecond = 0);

// "%04d-%02d-%02d %02d:%02d:%02d", the time stamp that begins every log line.
std::string timeStamp(const LocalTime& t);
inline std::string timeStampNow() {
    return timeStamp(localTimeNow());
}

// Milliseconds of a monotonic clock, and the same truncated to 32 bits (the system tick count).
std::int64_t monotonicMs();
std::uint32_t tickCountMs();

} // namespace platform
