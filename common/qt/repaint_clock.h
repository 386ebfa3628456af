// One clock per program that paces the repaints of the picture areas: a player thread only marks
// its area as having a new picture; the first picture after a pause is shown at once, and then
// every tick (every kPeriod) repaints the areas marked since, together. 64 windows of 25 pictures a second
// then wake the GUI thread and flush to the display about 100 times a second instead of 1600, and the clock
// stops when no picture comes.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <vector>

namespace vs {

class PictureArea;

class RepaintClock : public QObject {
public:
    static constexpr std::chrono::milliseconds kPeriod{10};

    // The program's clock, made on the GUI thread with the first picture area; it lives as long
    // as the application object.
    static RepaintClock* instance();

    void add(PictureArea* area);    // GUI thread
    void remove(PictureArea* area); // GUI thread
    // Any thread: an area got a new picture; the clock runs until a tick finds none.
    void wake();
    bool running() const { return running_.load(); }

private:
    explicit RepaintClock(QObject* parent);
    void tick();
    bool showMarked();

    QTimer timer_;
    std::vector<PictureArea*> areas_;
    std::atomic<bool> running_{false};
};

} // namespace vs
