// CTimelineDlg: the timeline window beside the result list. Up to four devices (ours and standard
// recorders mixed) are chosen; for the chosen day each gets a lane with its recordings, and a
// click or drag on the timeline plays all of them from that moment in a 2×2 grid, in step: one
// playback clock drives every device's pictures (TimelineLane). Pause, play, step, 1×–8×, zoom of
// the time axis, and an export of the chosen span of every device through the download queue,
// with one progress bar. The work is in timeline/; this window shows it and passes the
// operator's actions on.
#pragma once

#include "Quorvel/download/download_queue.h"
#include "Quorvel/playback/playback_devices.h"
#include "Quorvel/playback/record_search.h"
#include "Quorvel/timeline/playback_clock.h"
#include "Quorvel/timeline/time_axis.h"
#include "Quorvel/timeline/timeline_lane.h"
#include "Quorvel/timeline/timeline_spans.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QDate>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vs {
class PictureArea;
}

namespace quorvel {

class TimelineView;

class CTimelineDlg : public QWidget, public platform::MessageHandler {
public:
    static constexpr int kLanes = 4;
    static constexpr int kTickMs = 50;
    // The clock runs at most this far ahead of the slowest device whose frames come.
    static constexpr std::int64_t kHoldMs = 100;
    // After a new moment the clock waits at most this long for every device's first picture.
    static constexpr std::int64_t kStartHoldMs = 3000;
    // An export without a chosen span takes this much from the cursor on.
    static constexpr std::int64_t kDefaultExportMs = 2 * 60 * 1000;
    // Found recordings kept per device and day.
    static constexpr std::size_t kMaxSpans = 20000;
    // A search that brings nothing for this long is taken as ended.
    static constexpr std::int64_t kSearchLimitMs = 30000;
    // The files one export may queue.
    static constexpr std::size_t kMaxExportFiles = 64;

    CTimelineDlg(vs::LibraryApi& libs, const PlaybackDevices& devices, DownloadQueue& downloads,
                 const vs::CLanguage& language, QWidget* parent);
    ~CTimelineDlg() override;

    // The operator's actions, as the controls send them.
    void chooseDevice(int lane, int device); // device: index in the device list, -1 for none
    void setDay(const QDate& day);
    // Plays every lane from that moment (a moment where none has a recording: the next one that
    // has); `andPlay` false keeps a paused clock paused.
    void seekTo(std::int64_t ms, bool andPlay = true);
    void play();
    void pause();
    void playPause();
    void step();            // paused: one frame on
    void skip(int seconds); // back or on
    void setSpeed(int speed);
    void zoomIn();
    void zoomOut();
    void exportChosen();
    // From an alarm: the device in the first lane, its day, and playing from that moment once its
    // recordings are known.
    void showMoment(int device, std::int64_t ms);
    // Every reading ends and the clock stands (the main window plays, or this one closes); the
    // pictures stay.
    void stopAll();
    // Every lane's reading and player end, before the devices' instances go (the program closes).
    void releaseLanes();

    // The main window's playback gives way before a lane plays; downloads were queued.
    std::function<void()> beforePlaying;
    std::function<void()> downloadsAdded;

    TimelineView* view() { return view_; }
    TimeAxis& axis() { return axis_; }
    PlaybackClock& clock() { return clock_; }
    TimelineLane& lane(int i) { return *lanes_[static_cast<std::size_t>(i)].lane; }
    vs::PictureArea* picture(int i) { return lanes_[static_cast<std::size_t>(i)].picture; }
    QComboBox* devicePicker(int i) { return lanes_[static_cast<std::size_t>(i)].picker; }
    bool searching(int i) const { return lanes_[static_cast<std::size_t>(i)].searching; }
    QPushButton* playButton() { return playButton_; }
    QPushButton* exportButton() { return exportButton_; }
    QComboBox* speedPicker() { return speed_; }
    QProgressBar* exportBar() { return exportBar_; }
    QString statusText() const;
    QString timeText() const;
    // How far apart the recording times of the pictures the reading lanes' players presented last
    // are (from their statistics), and over how many lanes.
    struct Spread {
        std::int64_t ms = 0;
        int lanes = 0;
    };
    Spread pictureSpread() const;

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct LaneState {
        int device = -1;
        std::unique_ptr<RecordSearch> search;
        std::unique_ptr<TimelineLane> lane;
        std::vector<FoundRecording> found;
        bool searching = false;
        bool searched = false; // a search was asked of the device for the day
        int tries = 0;
        std::int64_t rowsAt = 0; // monotonic ms of the search's start or its last rows
        vs::PictureArea* picture = nullptr;
        QComboBox* picker = nullptr;
    };

    QString text(const char* key) const;
    void searchLane(LaneState& lane);
    void takeRows();
    void tick();
    void showLanes();
    void showState();
    void showExport();
    std::vector<const std::vector<LaneSpan>*> laneSpanLists() const;
    // The recording time of the picture the lane's player presented last (its statistics); 0: none.
    std::int64_t presentedMs(const TimelineLane& lane) const;

    vs::LibraryApi& libs_;
    const PlaybackDevices& devices_;
    DownloadQueue& downloads_;
    const vs::CLanguage& language_;
    QDate day_;
    TimeAxis axis_;
    PlaybackClock clock_;
    std::array<LaneState, kLanes> lanes_;
    std::vector<int> exportJobs_;
    std::vector<DownloadJob::State> exportStates_; // as last seen, beside exportJobs_
    std::uint64_t ticks_ = 0;
    std::int64_t startMoment_ = 0;    // the moment last chosen
    std::int64_t startHoldUntil_ = 0; // monotonic ms; 0: the clock runs
    std::int64_t pendingSeek_ = 0;    // showMoment's moment, until the first lane's search ended

    TimelineView* view_;
    QDateEdit* dayPicker_;
    QPushButton* playButton_;
    QPushButton* stepButton_;
    QComboBox* speed_;
    QPushButton* zoomInButton_;
    QPushButton* zoomOutButton_;
    QPushButton* exportButton_;
    QProgressBar* exportBar_;
    QLabel* time_;
    QLabel* status_;
    QTimer* ticker_;
};

} // namespace quorvel
