// What the timeline draws and plays of one device: its recordings of the chosen day as stretches
// of time, where playing from a moment begins in them, and what an export of a stretch of time
// takes from them. No widgets.
#pragma once

#include "Quorvel/playback/record_search.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One recording of a device on the timeline (times in ms since 1970, startMs < endMs).
struct LaneSpan {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string name;   // the recording's name on the device
    long long size = 0; // as the search listed it: bytes, or for a recorder's span milliseconds
    // A recorder's span is positioned in milliseconds from its start; our devices' recordings in
    // bytes, and their end is reckoned from their size (the search gives only their start).
    bool byTime = false;
    friend bool operator==(const LaneSpan&, const LaneSpan&) = default;
};

// The rate a recording of our devices is reckoned at (1 Mbit/s): their search results give a
// start and a size, not an end. A lane corrects a recording's end when its pictures end sooner.
constexpr double kAssumedBytesPerMs = 125.0;

// The moment of a device's date text "YYYY-MM-DD hh:mm:ss" (local time), in ms since 1970.
std::optional<std::int64_t> localDateTextMs(const std::string& dateText);

// A day's search results as spans in time order, each within [dayStartMs, dayEndMs). A recorder's
// span takes its times from its name; a recording of ours starts at its date text and lasts its
// size at bytesPerMs, but never past the next recording's start. Results that give no time, or
// lie outside the day, are left out.
std::vector<LaneSpan> laneSpans(const std::vector<FoundRecording>& found, double bytesPerMs,
                                std::int64_t dayStartMs, std::int64_t dayEndMs);

// Where playing from a moment begins: the span that holds it, or else the first one after it
// (a gap is passed over), and the position in it that the device is asked for: milliseconds
// from a recorder span's start, or the bytes reckoned for that moment of one of ours, taken a
// little early so that the first picture is not after the moment. Nothing after the last span.
struct PlayStart {
    std::size_t span = 0;
    std::int64_t atMs = 0; // the moment the pictures begin from
    int position = 0;
};
std::optional<PlayStart> playStart(const std::vector<LaneSpan>& spans, std::int64_t ms);

// The first moment at or after ms that one of the lanes holds a recording; nothing after the last.
std::optional<std::int64_t> nextRecordedMoment(const std::vector<const std::vector<LaneSpan>*>& lanes,
                                               std::int64_t ms);

// What an export of [fromMs, toMs) downloads from a device: of a recorder, the part of each span
// within it (to the second); of ours, every recording that overlaps it, whole.
struct ExportPart {
    std::string name;
    long long size = 0;
};
std::vector<ExportPart> exportParts(const std::vector<LaneSpan>& spans, std::int64_t fromMs,
                                    std::int64_t toMs);

} // namespace quorvel
