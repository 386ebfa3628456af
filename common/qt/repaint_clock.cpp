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
        QMetaObject::invokeMethod(
            this, [this] { timer_.start(); }, Qt::QueuedConnection);
    }
}

void RepaintClock::tick() {
    bool shown = false;
    for (PictureArea* area : areas_) {
        shown = area->showNewPicture() || shown;
    }
    if (shown) {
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
