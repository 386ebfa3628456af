// The part of the timeline's day in view: the whole day, or zoomed in steps down to five minutes
// around a moment, and the moments of the pixels it is drawn on. No widgets.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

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
