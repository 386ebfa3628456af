/*
 * Converts between time_t and local calendar fields with localtime_r, gmtime_r and mktime, formats
 * time stamps, and reads the realtime and monotonic clocks.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <sys/time.h>

namespace platform {

LocalTime localTimeOf(std::time_t seconds, int millisecond) {
    struct tm tm {};
    localtime_r(&seconds, &tm);
    // struct tm counts years from 1900 and months from 0; both are shifted to LocalTime's calendar
    // values.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     millisecond};
}

std::optional<std::time_t> timeOfLocal(int year, int month, int day, int hour, int minute, int second) {
    // Second 60 allows a leap second. Day 31 passes for every month, and mktime then normalizes
    // it, so February 31 moves into March.
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies at that moment.
    tm.tm_isdst = -1;
    const std::time_t when = mktime(&tm);
    return when == static_cast<std::time_t>(-1) ? std::nullopt : std::optional<std::time_t>(when);
}

std::string utcText(std::int64_t seconds, const char* format) {
    const auto t = static_cast<std::time_t>(seconds);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char text[64];
    // strftime returns 0 when the text does not fit 64 bytes, so the result is then empty.
    const std::size_t n = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, n);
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
    // Keeps the low 32 bits, so the value wraps around every 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(monotonicMs());
}

} // namespace platform
