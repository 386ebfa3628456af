// The timeline's drawing: a ruler of the hours (or minutes) in view, one lane per chosen device
// with its recordings, the playback cursor and the span chosen for export. A click or a drag of
// the left button asks to play from there (while dragging, at most every kDragSeekMs); a drag with
// Shift (or the right button) chooses a span; the wheel zooms around the pointer. What is drawn
// is the window's: this only shows it and passes the operator's gestures on.
#pragma once

#include "Quorvel/timeline/time_axis.h"
#include "Quorvel/timeline/timeline_spans.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace quorvel {

class TimelineView : public QWidget {
public:
    static constexpr int kLabelWidth = 130; // the devices' names left of their lanes
    static constexpr int kRulerHeight = 24;
    static constexpr int kLaneHeight = 30;
    static constexpr int kDragSeekMs = 300;

    struct Lane {
        QString name;
        const std::vector<LaneSpan>* spans = nullptr;
    };

    TimelineView(TimeAxis& axis, QWidget* parent);

    void setLanes(std::vector<Lane> lanes);
    void setCursor(std::int64_t ms); // 0: none
    std::int64_t cursor() const { return cursor_; }
    // The chosen span (from < to), or none.
    void setChosen(std::int64_t from, std::int64_t to);
    std::int64_t chosenFrom() const { return chosenFrom_; }
    std::int64_t chosenTo() const { return chosenTo_; }

    // The x of a moment in this widget (tests click there), and the moment of an x.
    int xOf(std::int64_t ms) const;
    std::int64_t timeAt(int x) const;

    std::function<void(std::int64_t ms)> seek;                      // the operator asks to play from there
    std::function<void(std::int64_t from, std::int64_t to)> chosen; // a span was chosen
    std::function<void(bool in, std::int64_t around)> zoom;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int laneWidth() const { return std::max(1, width() - kLabelWidth - 8); }
    void drawRuler(class QPainter& p);

    TimeAxis& axis_;
    std::vector<Lane> lanes_;
    std::int64_t cursor_ = 0;
    std::int64_t chosenFrom_ = 0;
    std::int64_t chosenTo_ = 0;
    enum class Drag { None, Seek, Choose } drag_ = Drag::None;
    std::int64_t dragFrom_ = 0;
    std::int64_t lastSeekAt_ = 0; // monotonic ms
    std::int64_t lastSeekMs_ = 0; // the moment last asked for
};

} // namespace quorvel
