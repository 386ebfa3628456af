// What the timeline draws and plays of one device: its recordings of the chosen day as stretches
// of time, where playing from a moment begins in them, what an export of a stretch of time takes
// from them, and the time axis they are drawn on (a day, zoomed to as little as five minutes).
// No widgets.
#pragma once

#include "Quorvel/playback/record_search.h"

#include <array>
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

// The rate a recording of our devices is reckoned at until one of the device's recordings has
// been played: 1 Mbit/s.
constexpr double kAssumedBytesPerMs = 125.0;

// The moment of a device's date text "YYYY-MM-DD hh:mm:ss" (local time), in ms since 1970.
std::optional<std::int64_t> localDateTextMs(const std::string& dateText);

// A day's search results as spans in time order. A recorder's span takes its times from its name;
// a recording of ours starts at its date text and lasts its size at bytesPerMs, but never past
// the next recording's start. Results that give no time are left out.
std::vector<LaneSpan> laneSpans(const std::vector<FoundRecording>& found, double bytesPerMs);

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

// What an export of [fromMs, toMs) downloads from a device: of a recorder, the part of each span
// within it (to the second); of ours, every recording that overlaps it, whole.
struct ExportPart {
    std::string name;
    long long size = 0;
};
std::vector<ExportPart> exportParts(const std::vector<LaneSpan>& spans, std::int64_t fromMs,
                                    std::int64_t toMs);

// The part of the chosen day in view, for a width in pixels.
class TimeAxis {
public:
    static constexpr std::int64_t kMinuteMs = 60 * 1000;
    static constexpr std::int64_t kHourMs = 60 * kMinuteMs;
    // The lengths in view, widest first: a day down to five minutes.
    static constexpr std::array<std::int64_t, 8> kZooms = {24 * kHourMs,   12 * kHourMs, 6 * kHourMs,
                                                           2 * kHourMs,    kHourMs,      30 * kMinuteMs,
                                                           15 * kMinuteMs, 5 * kMinuteMs};

    // The day (its start, and its length: 23 or 25 hours on a change of daylight saving time),
    // all of it in view.
    void setDay(std::int64_t startMs, std::int64_t lengthMs);
    std::int64_t dayStart() const { return dayStart_; }
    std::int64_t dayEnd() const { return dayStart_ + dayLength_; }
    std::int64_t from() const { return from_; }
    std::int64_t to() const { return from_ + length(); }
    std::int64_t length() const;
    int zoom() const { return zoom_; }

    // One step closer (or wider), the moment `around` staying where it is drawn; false at the end.
    bool zoomIn(std::int64_t around);
    bool zoomOut(std::int64_t around);
    // Moves the view by that much, within the day.
    void pan(std::int64_t deltaMs);
    // A moment out of view is brought into it (the view moves by pages of itself).
    void follow(std::int64_t ms);

    double xOf(std::int64_t ms, int width) const;
    std::int64_t timeAt(double x, int width) const; // within the day

private:
    void setZoom(int zoom, std::int64_t around);
    void clampView();

    std::int64_t dayStart_ = 0;
    std::int64_t dayLength_ = kZooms[0];
    std::int64_t from_ = 0;
    int zoom_ = 0;
};

} // namespace quorvel
