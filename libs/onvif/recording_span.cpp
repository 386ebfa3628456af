/*
 * Converts a recording span to and from its text name "<token>@<start>-<end>", with both times as
 * 16-character compact UTC text. Writing goes through platform::utcText. Reading checks the exact
 * shape and digits, builds a std::tm and uses timegm's normalising to refuse days a month lacks.
 * readSpanName then checks the token and that start comes before end.
 */
#include "recording_span.h"

#include "platform/local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace onvif {

namespace {

std::string compactTime(std::int64_t seconds) {
    return platform::utcText(seconds, "%Y%m%dT%H%M%SZ");
}

std::optional<std::int64_t> readCompactTimeOf(std::string_view text) {
    // The text must be 8 date digits, 'T', 6 time digits and 'Z', which is 16 characters in all.
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') {
        return std::nullopt;
    }
    if (!std::all_of(text.begin(), text.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }) ||
        !std::all_of(text.begin() + 9, text.begin() + 15, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    std::tm t{};
    t.tm_year = number(0, 4) - 1900;
    t.tm_mon = number(4, 2) - 1;
    t.tm_mday = number(6, 2);
    t.tm_hour = number(9, 2);
    t.tm_min = number(11, 2);
    t.tm_sec = number(13, 2);
    // A tm_year from 70 to 300 allows the years 1970 to 2200. A day is only checked against 31
    // here.
    if (t.tm_year < 70 || t.tm_year > 300 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 ||
        t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59) {
        return std::nullopt;
    }
    // timegm normalises fields that are out of range, so "20260230T000000Z" becomes 2 March.
    // Comparing with the saved day (2 against 30) catches it.
    const int mday = t.tm_mday;
    const std::time_t when = timegm(&t);
    if (t.tm_mday != mday) {
        return std::nullopt; // (a day the month does not have)
    }
    return static_cast<std::int64_t>(when);
}

} // namespace

std::optional<std::int64_t> readUtcCompactTime(std::string_view text) {
    return readCompactTimeOf(text);
}

bool usableRecordingToken(std::string_view token) {
    // Keeping c above 0x20 and below 0x7f refuses spaces, control characters, DEL and every byte
    // from 0x80 up, whether char is signed or not. '@' is allowed.
    return !token.empty() && token.size() <= kMaxRecordingToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string spanName(const RecordingSpan& span) {
    return span.recording + "@" + compactTime(span.start) + "-" + compactTime(span.end);
}

std::optional<RecordingSpan> readSpanName(std::string_view name) {
    // The split is at the last '@' because a token may itself hold '@'. The rest must be '@', 16
    // characters, '-' and 16 characters, which is 34.
    const auto at = name.rfind('@');
    if (at == std::string_view::npos || name.size() - at != 1 + 16 + 1 + 16 || name[at + 17] != '-') {
        return std::nullopt;
    }
    RecordingSpan span;
    span.recording = std::string(name.substr(0, at));
    const auto start = readUtcCompactTime(name.substr(at + 1, 16));
    const auto end = readUtcCompactTime(name.substr(at + 18, 16));
    // A span whose end equals or comes before its start is refused, as is a token that spanName's
    // callers could not use.
    if (!usableRecordingToken(span.recording) || !start || !end || *start >= *end) {
        return std::nullopt;
    }
    span.start = *start;
    span.end = *end;
    return span;
}

} // namespace onvif
