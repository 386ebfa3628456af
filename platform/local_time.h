// Local wall-clock time and the millisecond tick.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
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
// The moment of a local calendar time (daylight saving as the zone has it then); nothing when the
// fields are out of their ranges (a year before 1970, a month 13, an hour 24, …).
std::optional<std::time_t> timeOfLocal(int year, int month, int day, int hour, int minute, int second);

// A moment (seconds since 1970) in UTC, in a strftime format ("%Y%m%dT%H%M%SZ").
std::string utcText(std::int64_t seconds, const char* format);

// "%04d-%02d-%02d %02d:%02d:%02d", the time stamp that begins every log line.
std::string timeStamp(const LocalTime& t);
inline std::string timeStampNow() {
    return timeStamp(localTimeNow());
}

// Milliseconds of a monotonic clock, and the same truncated to 32 bits (the system tick count).
std::int64_t monotonicMs();
std::uint32_t tickCountMs();

} // namespace platform
