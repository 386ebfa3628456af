/*
 * Draws the timeline from a TimeAxis the caller owns and from lanes whose span lists it only
 * points to, and turns mouse and wheel gestures into the seek, chosen and zoom callbacks. Every
 * moment-to-pixel conversion goes through xOf and timeAt, which shift the axis's mapping past the
 * label column, so painting and clicking agree. A press picks a drag mode that the move and
 * release handlers follow until the release resets it. Seeks during a drag are throttled by a
 * monotonic clock, and the release makes sure the final position is asked for.
 */
#include "Quorvel/timeline/TimelineView.h"

#include "platform/local_time.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace quorvel {

namespace {

// Recordings are drawn opaque, while the chosen span's alpha of 90 lets the lanes show through it.
const QColor kRecorded(58, 120, 200);
const QColor kChosen(255, 200, 0, 90);
const QColor kCursor(220, 30, 30);

// The step between the ruler's marks for a length in view: at most a dozen marks.
std::int64_t rulerStep(std::int64_t length) {
    // Steps grow from one minute to two hours, and the first that gives at most 12 marks wins. For
    // a 1 h view: 60/1 = 60 and 60/2 = 30 are too many, 60/5 = 12 fits, so marks fall every 5
    // minutes.
    for (const std::int64_t step :
         {TimeAxis::kMinuteMs, 2 * TimeAxis::kMinuteMs, 5 * TimeAxis::kMinuteMs, 10 * TimeAxis::kMinuteMs,
          30 * TimeAxis::kMinuteMs, TimeAxis::kHourMs, 2 * TimeAxis::kHourMs}) {
        if (length / step <= 12) {
            return step;
        }
    }
    // Reached only when even 2 h steps give more than 12 marks, that is for a view of 26 h or
    // longer.
    return 2 * TimeAxis::kHourMs;
}

} // namespace

TimelineView::TimelineView(TimeAxis& axis, QWidget* parent) : QWidget(parent), axis_(axis) {
    setFocusPolicy(Qt::StrongFocus);
    // With tracking off, mouseMoveEvent arrives only while a button is held, so every move belongs
    // to a press.
    setMouseTracking(false);
}

QSize TimelineView::sizeHint() const {
    // Room for the ruler, four lanes and a margin: 24 + 120 + 6 = 150 px tall.
    return {800, kRulerHeight + 4 * kLaneHeight + 6};
}

void TimelineView::setLanes(std::vector<Lane> lanes) {
    // Each lane points at a span list owned elsewhere, which is read at every paint and so must
    // stay alive while it is set here.
    lanes_ = std::move(lanes);
    update();
}

void TimelineView::setCursor(std::int64_t ms) {
    // An unchanged cursor causes no repaint, which matters because drags set it on every move.
    if (ms != cursor_) {
        cursor_ = ms;
        update();
    }
}

void TimelineView::setChosen(std::int64_t from, std::int64_t to) {
    // Sorting lets a drag go either way: a leftward drag still yields from < to. Equal bounds mean
    // nothing is chosen, and paint then shades nothing.
    chosenFrom_ = std::min(from, to);
    chosenTo_ = std::max(from, to);
    update();
}

int TimelineView::xOf(std::int64_t ms) const {
    // Lane pixels start after the label column; the axis's fractional x is truncated.
    return kLabelWidth + static_cast<int>(axis_.xOf(ms, laneWidth()));
}

std::int64_t TimelineView::timeAt(int x) const {
    // An x inside the label column gives a moment before the view, which the axis clamps into the
    // day.
    return axis_.timeAt(x - kLabelWidth, laneWidth());
}

void TimelineView::drawRuler(QPainter& p) {
    const std::int64_t step = rulerStep(axis_.length());
    p.setPen(palette().color(QPalette::WindowText));
    // Marks at whole steps of local time (the day starts at local midnight).
    const std::int64_t first =
        axis_.dayStart() + ((axis_.from() - axis_.dayStart() + step - 1) / step) * step;
    // first is from() rounded up to a whole step counted from dayStart. With from 7 min past
    // dayStart and a 5 min step, (7 + 4) / 5 * 5 = 10 min. Marks continue up to and including
    // to().
    for (std::int64_t t = first; t <= axis_.to(); t += step) {
        const int x = xOf(t);
        p.drawLine(x, kRulerHeight - 6, x, kRulerHeight);
        // fromMSecsSinceEpoch gives local time, so labels show local clock times, centred in a 60
        // px box on the mark.
        const QString label = QDateTime::fromMSecsSinceEpoch(t).toString("HH:mm");
        p.drawText(QRect(x - 30, 0, 60, kRulerHeight - 6), Qt::AlignCenter, label);
    }
}

void TimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    drawRuler(p);
    const int width = laneWidth();
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        const int y = kRulerHeight + static_cast<int>(i) * kLaneHeight;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(4, y, kLabelWidth - 8, kLaneHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(lanes_[i].name, Qt::ElideRight, kLabelWidth - 8));
        // The grey background marks the whole lane, even where nothing was recorded.
        p.fillRect(QRect(kLabelWidth, y + 4, width, kLaneHeight - 8), QColor(225, 225, 225));
        // A lane without a span list shows only its name and background.
        if (lanes_[i].spans == nullptr) {
            continue;
        }
        for (const LaneSpan& s : *lanes_[i].spans) {
            // Spans wholly outside the view are skipped; ones crossing its edges are cut to the
            // lane below.
            if (s.endMs <= axis_.from() || s.startMs >= axis_.to()) {
                continue;
            }
            // x0 never lies left of the lane. x1 is at least 2 px past x0 so a brief recording
            // stays visible, but never past the lane's right edge.
            const int x0 = std::max(kLabelWidth, xOf(s.startMs));
            const int x1 =
                std::min(kLabelWidth + width, std::max(xOf(s.endMs), x0 + 2)); // seen however short
            p.fillRect(QRect(x0, y + 4, x1 - x0, kLaneHeight - 8), kRecorded);
        }
    }
    // The chosen span and the cursor end at the last lane, not at the widget's bottom.
    const int bottom = kRulerHeight + static_cast<int>(lanes_.size()) * kLaneHeight;
    // Only a nonempty span is shaded, and only where it overlaps the view.
    if (chosenTo_ > chosenFrom_) {
        const int x0 = std::max(kLabelWidth, xOf(chosenFrom_));
        const int x1 = std::min(kLabelWidth + width, xOf(chosenTo_));
        if (x1 > x0) {
            p.fillRect(QRect(x0, kRulerHeight, x1 - x0, bottom - kRulerHeight), kChosen);
        }
    }
    // Only a cursor inside [from, to) is drawn.
    if (cursor_ >= axis_.from() && cursor_ < axis_.to()) {
        const int x = xOf(cursor_);
        p.setPen(QPen(kCursor, 2));
        p.drawLine(x, 0, x, bottom);
    }
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
    // A press in the label column starts no drag, so the following moves and release do nothing.
    const int x = static_cast<int>(event->position().x());
    if (x < kLabelWidth) {
        return;
    }
    const std::int64_t t = timeAt(x);
    // The right button, or Shift with the left, starts a choice at a single moment, which stays
    // empty until the pointer moves.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        drag_ = Drag::Choose;
        dragFrom_ = t;
        setChosen(t, t);
    } else if (event->button() == Qt::LeftButton) {
        // A plain left press seeks at once and records when and where, which starts the throttle
        // window.
        drag_ = Drag::Seek;
        setCursor(t);
        lastSeekAt_ = platform::monotonicMs();
        lastSeekMs_ = t;
        if (seek) {
            seek(t);
        }
    }
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
    // timeAt clamps into the day, so dragging past the widget's edges yields at most the day's
    // start or its last millisecond.
    const std::int64_t t = timeAt(static_cast<int>(event->position().x()));
    if (drag_ == Drag::Choose) {
        setChosen(dragFrom_, t);
    } else if (drag_ == Drag::Seek) {
        // The cursor follows every move; only the seek callback is throttled.
        setCursor(t);
        // The pictures follow the drag, but a new reading at most every kDragSeekMs.
        if (const std::int64_t now = platform::monotonicMs(); now - lastSeekAt_ >= kDragSeekMs && seek) {
            // With kDragSeekMs at 300, moves at 100 and 350 ms after the press seek only at 350.
            lastSeekAt_ = now;
            lastSeekMs_ = t;
            seek(t);
        }
    }
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event) {
    const std::int64_t t = timeAt(static_cast<int>(event->position().x()));
    if (drag_ == Drag::Choose) {
        // chosen receives the sorted bounds, which are equal when the pointer did not move.
        setChosen(dragFrom_, t);
        if (chosen) {
            chosen(chosenFrom_, chosenTo_);
        }
    } else if (drag_ == Drag::Seek) {
        setCursor(t);
        // Comparing with the last moment sent means a release on the spot of the last throttled
        // seek sends no duplicate.
        if (t != lastSeekMs_ && seek) {
            seek(t); // where the drag ended, when no throttled seek was taken there
        }
    }
    // Any release ends the drag mode, even one of a button other than the one that started it.
    drag_ = Drag::None;
}

void TimelineView::wheelEvent(QWheelEvent* event) {
    const int x = static_cast<int>(event->position().x());
    // Only a vertical turn over the lanes zooms; a positive delta zooms in around the moment under
    // the pointer.
    if (x >= kLabelWidth && zoom && event->angleDelta().y() != 0) {
        zoom(event->angleDelta().y() > 0, timeAt(x));
    }
    // The event is accepted even when unused, so it does not pass on to the parent widget.
    event->accept();
}

} // namespace quorvel
