#include "platform/local_time.h"

#include <cstdio>
#include <sys/time.h>

namespace platform {

LocalTime localTimeOf(std::time_t seconds, int millisecond) {
    struct tm tm {};
    localtime_r(&seconds, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     millisecond};
}

LocalTime localTimeNow() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return localTimeOf(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string timeStamp(const LocalTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

std::int64_t monotonicMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::uint32_t tickCountMs() {
    return static_cast<std::uint32_t>(monotonicMs());
}

} // namespace platform
