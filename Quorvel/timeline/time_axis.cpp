/*
 * Holds the visible part of one day as a start from_ and a zoom index into kZooms, from which the
 * view's length is derived. Each change ends in clampView, which keeps the view within the day.
 * xOf and timeAt map the view linearly onto a width in pixels and back.
 */
#include "Quorvel/timeline/time_axis.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void TimeAxis::setDay(std::int64_t startMs, std::int64_t lengthMs) {
    dayStart_ = startMs;
    // A day shorter than 24 h, such as 23 h on a daylight saving change, counts as 24 h so the
    // widest zoom still fits.
    dayLength_ = std::max<std::int64_t>(lengthMs, kZooms.back());
    zoom_ = 0;
    from_ = dayStart_;
}

std::int64_t TimeAxis::length() const {
    // Zoom 0 shows the whole day; deeper zooms show the table's length, never more than the day.
    return zoom_ == 0 ? dayLength_ : std::min(kZooms[static_cast<std::size_t>(zoom_)], dayLength_);
}

bool TimeAxis::zoomIn(std::int64_t around) {
    if (zoom_ + 1 >= static_cast<int>(kZooms.size())) {
        return false;
    }
    setZoom(zoom_ + 1, around);
    return true;
}

bool TimeAxis::zoomOut(std::int64_t around) {
    if (zoom_ == 0) {
        return false;
    }
    setZoom(zoom_ - 1, around);
    return true;
}

void TimeAxis::setZoom(int zoom, std::int64_t around) {
    const std::int64_t oldLength = length();
    // around is kept inside the view, and its share of the length is kept across the zoom. Around
    // 3 h into a 24 h view (share 1/8), zooming to 12 h starts the view 1.5 h before around.
    around = std::clamp(around, from_, from_ + oldLength);
    const double share = static_cast<double>(around - from_) / static_cast<double>(oldLength);
    zoom_ = zoom;
    from_ = around - static_cast<std::int64_t>(std::llround(share * static_cast<double>(length())));
    clampView();
}

void TimeAxis::pan(std::int64_t deltaMs) {
    from_ += deltaMs;
    clampView();
}

void TimeAxis::follow(std::int64_t ms) {
    if (ms < from_ || ms >= to()) {
        // The moment lands a tenth into the new view: in a 1 h view it shows 6 min after from.
        from_ = ms - length() / 10;
        clampView();
    }
}

void TimeAxis::clampView() {
    // The length never exceeds the day, because setDay's minimum and length()'s min ensure it, so
    // the clamp's bounds are in order.
    from_ = std::clamp(from_, dayStart_, dayEnd() - length());
}

double TimeAxis::xOf(std::int64_t ms, int width) const {
    return static_cast<double>(ms - from_) * width / static_cast<double>(length());
}

std::int64_t TimeAxis::timeAt(double x, int width) const {
    // A width of zero or less maps every x to from_. The result is clamped so that an x past
    // either edge gives at most the day's first or last millisecond.
    const double share = width > 0 ? x / width : 0;
    const auto t = from_ + static_cast<std::int64_t>(std::llround(share * static_cast<double>(length())));
    return std::clamp(t, dayStart_, dayEnd() - 1);
}

} // namespace quorvel
