#include "common/qt/repaint_clock.h"

#include "common/qt/PictureArea.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

namespace vs {

RepaintClock* RepaintClock::instance() {
    static QPointer<RepaintClock> clock;
    if (clock.isNull()) {
        clock = new RepaintClock(QCoreApplication::instance());
    }
    return clock.data();
}

RepaintClock::RepaintClock(QObject* parent) : QObject(parent) {
    timer_.setInterval(kPeriod);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void RepaintClock::add(PictureArea* area) {
    areas_.push_back(area);
}

void RepaintClock::remove(PictureArea* area) {
    std::erase(areas_, area);
}

void RepaintClock::wake() {
    if (!running_.exchange(true)) {
        // The first picture after a pause is shown at once; what comes within the next period
        // waits for the tick.
        QMetaObject::invokeMethod(
            this,
            [this] {
                showMarked();
                timer_.start();
            },
            Qt::QueuedConnection);
    }
}

bool RepaintClock::showMarked() {
    bool shown = false;
    for (PictureArea* area : areas_) {
        shown = area->showNewPicture() || shown;
    }
    return shown;
}

void RepaintClock::tick() {
    if (showMarked()) {
        return;
    }
    timer_.stop();
    running_ = false;
    // A picture that came between the look at its area and the stop found the clock running:
    // the clock goes on for it.
    if (std::any_of(areas_.begin(), areas_.end(), [](PictureArea* a) { return a->hasNewPicture(); }) &&
        !running_.exchange(true)) {
        timer_.start();
    }
}

} // namespace vs
