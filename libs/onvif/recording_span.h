// A stretch of a recorder's recording as the network library names it to its callers: the
// recording's token and the span's start and end, "<token>@20261215T080000Z-20261215T081500Z"
// (UTC), which is all a replay of it needs. The name is all a caller (Quorvel) keeps of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onvif {

// A recording token longer than this is refused (ONVIF's own bound is 64).
constexpr std::size_t kMaxRecordingToken = 64;

// A stretch of a recording that holds data, or one with motion in it.
struct RecordingSpan {
    std::string recording;
    std::int64_t start = 0; // seconds since 1970, start < end
    std::int64_t end = 0;
    friend bool operator==(const RecordingSpan&, const RecordingSpan&) = default;
};

// A moment in UTC written "20261215T080000Z" as seconds since 1970; nothing for another text
// (a day the month does not have included).
std::optional<std::int64_t> readUtcCompactTime(std::string_view text);

// Whether a token the device gave may go into a name and back: 1 to 64 printable ASCII
// characters without spaces.
bool usableRecordingToken(std::string_view token);

// "<token>@20261215T080000Z-20261215T081500Z", and back (nothing for another text).
std::string spanName(const RecordingSpan& span);
std::optional<RecordingSpan> readSpanName(std::string_view name);

} // namespace onvif
