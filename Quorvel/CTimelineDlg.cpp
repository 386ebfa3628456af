/*
 * A one-day timeline over several lanes. Each lane pairs a device picker with its own
 * RecordSearch, a TimelineLane reader and a picture area, and all lanes share one axis and one
 * PlaybackClock. Choosing a day or a device starts a whole-day search for each lane with a device.
 * Rows come back through kMsgSearchRows to takeRows, which turns them into the lane's spans. The
 * ticker drives tick, which retries searches once a second and, while the clock runs, jumps over
 * gaps, keeps lanes in step and holds the clock for slow lanes. Export turns the chosen stretch
 * into DownloadQueue jobs, and showExport follows their progress in the bar on each tick.
 */
#include "Quorvel/CTimelineDlg.h"

#include "Quorvel/playback/record_query.h"
#include "Quorvel/timeline/TimelineView.h"
#include "common/qt/PictureArea.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

namespace {

constexpr std::int64_t kFrameStepMs = 40; // a frame of 25 per second
constexpr int kSkipSeconds = 10;
constexpr int kSearchTries = 30; // a device still connecting is asked again each second

// setDay takes the day's length as the difference of two of these, so a local day with a clock
// change comes out one hour shorter or longer than 24 hours.
std::int64_t msOf(const QDate& day) {
    return day.startOfDay().toMSecsSinceEpoch(); // (also where a zone skips midnight)
}

} // namespace

// The lanes are built first because the grid and the signal connections below index lanes_. Each
// RecordSearch is given this window, whose onMessage takes the rows it sends.
CTimelineDlg::CTimelineDlg(vs::LibraryApi& libs, const PlaybackDevices& devices, DownloadQueue& downloads,
                           const vs::CLanguage& language, QWidget* parent)
    : QWidget(parent, Qt::Window), libs_(libs), devices_(devices), downloads_(downloads),
      language_(language) {
    setWindowTitle(text("IDS_TL_TITLE"));
    resize(1100, 780);
    auto* top = new QHBoxLayout;
    for (LaneState& lane : lanes_) {
        lane.lane = std::make_unique<TimelineLane>(libs_, clock_);
        lane.search = std::make_unique<RecordSearch>(libs_, this);
        lane.picker = new QComboBox(this);
        // Item 0 stands for no device and item n for device n-1. This is why activation passes
        // item - 1 and chooseDevice sets item device + 1.
        lane.picker->addItem(text("IDS_TL_NONE"));
        for (const PlaybackDevice& d : devices_.devices()) {
            lane.picker->addItem(QString::fromStdString(platform::fieldText(d.record.name)));
        }
        top->addWidget(lane.picker, 1);
    }
    dayPicker_ = new QDateEdit(QDate::currentDate(), this);
    dayPicker_->setCalendarPopup(true);
    top->addWidget(new QLabel(text("IDS_TL_DAY"), this));
    top->addWidget(dayPicker_);

    view_ = new TimelineView(axis_, this);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int i = 0; i < kLanes; ++i) {
        auto* area = new vs::PictureArea(this);
        area->setMinimumSize(160, 90);
        lanes_[static_cast<std::size_t>(i)].picture = area;
        // The pictures sit two per row: lane i goes to row i / 2, column i % 2, so lane 3 lands at
        // row 1, column 1.
        grid->addWidget(area, i / 2, i % 2);
    }

    auto* controls = new QHBoxLayout;
    playButton_ = new QPushButton(text("IDS_STRING116"), this);
    stepButton_ = new QPushButton(text("IDS_TL_STEP"), this);
    speed_ = new QComboBox(this);
    // The speeds double from 1 up to kMaxSpeed. Each item keeps its number as item data, so
    // activation reads the speed back and setSpeed can find its item with findData.
    for (int s = 1; s <= PlaybackClock::kMaxSpeed; s *= 2) {
        speed_->addItem(QString::number(s) + "×", s);
    }
    zoomOutButton_ = new QPushButton("−", this);
    zoomInButton_ = new QPushButton("+", this);
    exportButton_ = new QPushButton(text("IDS_TL_EXPORT"), this);
    exportBar_ = new QProgressBar(this);
    // A range of 1000 lets showExport set the bar in thousandths of the whole export.
    exportBar_->setRange(0, 1000);
    exportBar_->setValue(0);
    exportBar_->setTextVisible(false);
    time_ = new QLabel(this);
    time_->setMinimumWidth(160);
    for (QWidget* w : std::initializer_list<QWidget*>{playButton_, stepButton_, speed_, zoomOutButton_,
                                                      zoomInButton_, exportButton_}) {
        w->setFocusPolicy(Qt::NoFocus); // the keys are the timeline's
        controls->addWidget(w);
    }
    controls->addWidget(time_);
    controls->addWidget(exportBar_, 1);
    status_ = new QLabel(text("IDS_TL_HINT"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_);
    layout->addLayout(grid, 1);
    layout->addLayout(controls);
    layout->addWidget(status_);

    for (int i = 0; i < kLanes; ++i) {
        connect(lanes_[static_cast<std::size_t>(i)].picker, QOverload<int>::of(&QComboBox::activated), this,
                [this, i](int item) {
                    chooseDevice(i, item - 1);
                    view_->setFocus();
                });
    }
    connect(dayPicker_, &QDateEdit::dateChanged, this, [this](const QDate& d) { setDay(d); });
    connect(playButton_, &QPushButton::clicked, this, [this] { playPause(); });
    connect(stepButton_, &QPushButton::clicked, this, [this] { step(); });
    connect(speed_, QOverload<int>::of(&QComboBox::activated), this, [this](int item) {
        setSpeed(speed_->itemData(item).toInt());
        view_->setFocus();
    });
    connect(zoomInButton_, &QPushButton::clicked, this, [this] { zoomIn(); });
    connect(zoomOutButton_, &QPushButton::clicked, this, [this] { zoomOut(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportChosen(); });
    // A click on the view seeks, a change of the chosen stretch only refreshes the buttons, and a
    // zoom redraws only when the axis actually changed.
    view_->seek = [this](std::int64_t ms) { seekTo(ms); };
    view_->chosen = [this](std::int64_t, std::int64_t) { showState(); };
    view_->zoom = [this](bool in, std::int64_t around) {
        if (in ? axis_.zoomIn(around) : axis_.zoomOut(around)) {
            view_->update();
        }
    };
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickMs);
    connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_->start();
    // Loading the day here resets every lane and starts any search that can run. It comes last
    // because setDay uses the clock, axis, view and pickers built above.
    setDay(dayPicker_->date());
    view_->setFocus();
}

// Each lane's reader is released here. closeEvent only stops them, so their release is left to
// this point.
CTimelineDlg::~CTimelineDlg() {
    for (LaneState& lane : lanes_) {
        lane.lane->release();
    }
}

QString CTimelineDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

// A device index for which devices_.at gives null (such as -1 from the "none" item) empties the
// lane. A real device already shown by another lane is refused, and the picker goes back to the
// lane's previous device. A lane can always be emptied.
void CTimelineDlg::chooseDevice(int lane, int device) {
    if (lane < 0 || lane >= kLanes) {
        return;
    }
    LaneState& l = lanes_[static_cast<std::size_t>(lane)];
    const PlaybackDevice* d = devices_.at(device);
    for (int other = 0; other < kLanes; ++other) {
        if (other != lane && d != nullptr && lanes_[static_cast<std::size_t>(other)].device == device) {
            // One reading per device: a second lane of it would take the first one's.
            l.picker->setCurrentIndex(l.device + 1);
            status_->setText(text("IDS_TL_DEVICE_TWICE"));
            return;
        }
    }
    l.device = d != nullptr ? device : -1;
    l.picker->setCurrentIndex(l.device + 1);
    l.found.clear();
    l.lane->setSpans({});
    // An empty lane gets handle 0 and video type 0.
    l.lane->setDevice(d != nullptr ? d->searchHandle : 0, d != nullptr ? d->record.videoType : 0,
                      l.picture->surface());
    l.picture->clearPicture();
    l.picture->clearStatusText();
    l.searched = false;
    l.searching = false;
    l.tries = 0;
    // The search starts right away when it can. Otherwise tick retries it each second through
    // searchLane.
    searchLane(l);
    showLanes();
}

// An invalid date is ignored. Otherwise reading stops, the clock and axis move to the new day's
// start, and every lane's spans are dropped and searched again.
void CTimelineDlg::setDay(const QDate& day) {
    if (!day.isValid()) {
        return;
    }
    stopAll();
    clock_.pause();
    day_ = day;
    // The picker is set only when it differs, and with its signals blocked, so its dateChanged
    // does not call setDay a second time.
    if (dayPicker_->date() != day) {
        const QSignalBlocker block(dayPicker_);
        dayPicker_->setDate(day);
    }
    const std::int64_t start = msOf(day);
    axis_.setDay(start, msOf(day.addDays(1)) - start);
    clock_.seek(start);
    // A cursor of 0 means no moment has been chosen yet. In that case timeText shows dashes, play
    // starts at the day's start, and zooming centres on the middle of the axis.
    view_->setCursor(0);
    view_->setChosen(0, 0);
    for (LaneState& l : lanes_) {
        l.found.clear();
        l.lane->setSpans({});
        l.searched = false;
        l.searching = false;
        l.tries = 0;
        searchLane(l);
    }
    showLanes();
}

// The order matters here: setDay clears all lanes, so the device is placed in lane 0 afterwards.
// The seek itself waits in pendingSeek_ until takeRows sees lane 0's search done, because before
// that no span could hold the moment.
void CTimelineDlg::showMoment(int device, std::int64_t ms) {
    setDay(QDateTime::fromMSecsSinceEpoch(ms).date());
    chooseDevice(0, device);
    pendingSeek_ = ms;
    axis_.zoomIn(ms);
    axis_.zoomIn(ms);
    axis_.zoomIn(ms); // two hours around it
    view_->setCursor(ms);
}

// The searched flag is set once a search has started or been given up, and it stops the
// once-a-second retries. A start that fails while the device is online means it cannot search. A
// start that fails while the device is still connecting counts a try, and the lane gives up after
// kSearchTries.
void CTimelineDlg::searchLane(LaneState& l) {
    const PlaybackDevice* d = devices_.at(l.device);
    if (d == nullptr || l.searched) {
        return;
    }
    if (!d->recordsSearchable) {
        l.searched = true;
        l.picture->setStatusText(text("IDS_RECORDS_NOT_SEARCHABLE"));
        return;
    }
    // The query covers the whole chosen day, from 00:00:00 to 23:59:59.
    const RecordQuery query = recordQuery(day_, QTime(0, 0, 0), day_, QTime(23, 59, 59));
    if (l.search->start(d->searchHandle, query)) {
        l.searched = true;
        l.searching = true;
        // rowsAt starts the timer that tick compares with kSearchLimitMs.
        l.rowsAt = platform::monotonicMs();
        l.picture->clearStatusText();
    } else if (d->searchState() == vs::LinkState::Online) {
        l.searched = true;
        l.picture->setStatusText(text("IDS_RECORDS_NOT_SEARCHABLE"));
    } else if (++l.tries >= kSearchTries) {
        l.searched = true;
        l.picture->setStatusText(text("IDS_DEVICE_CONNECTING_NOW"));
    }
    // (else asked again at the next second's tick while the device is connecting)
}

// Each lane's search is drained in turn. Recordings past kMaxSpans are dropped. Spans are rebuilt
// only when new recordings were kept, and replaced only when they differ. A lane that was reading
// reads again from the clock, so it takes up the new spans.
void CTimelineDlg::takeRows() {
    const std::int64_t now = platform::monotonicMs();
    for (LaneState& l : lanes_) {
        RecordSearch::Batch batch = l.search->take();
        const std::size_t before = l.found.size();
        for (FoundRecording& r : batch.rows) {
            if (l.found.size() < kMaxSpans) {
                l.found.push_back(std::move(r));
            }
        }
        // rowsAt moves whenever rows came, even if the cap dropped them all, so the no-end limit
        // counts from the last rows.
        if (!batch.rows.empty()) {
            l.rowsAt = now;
        }
        if (batch.ended) {
            l.searching = false;
        }
        if (l.found.size() == before) {
            continue;
        }
        std::vector<LaneSpan> spans =
            laneSpans(l.found, kAssumedBytesPerMs, axis_.dayStart(), axis_.dayEnd());
        if (spans == l.lane->spans()) {
            continue;
        }
        const bool wasReading = l.lane->reading();
        l.lane->setSpans(std::move(spans));
        if (wasReading) {
            l.lane->playFromClock(now);
        }
    }
    // A pending seek of 0 means there is none. It runs once lane 0 has been searched and its
    // search has ended.
    if (pendingSeek_ != 0 && !lanes_[0].searching && lanes_[0].searched) {
        const std::int64_t ms = pendingSeek_;
        pendingSeek_ = 0;
        seekTo(ms);
    }
    showLanes();
}

void CTimelineDlg::showLanes() {
    std::vector<TimelineView::Lane> lanes;
    for (const LaneState& l : lanes_) {
        const PlaybackDevice* d = devices_.at(l.device);
        // An empty lane gives the view an empty name and no span list.
        lanes.push_back(
            {d != nullptr ? QString::fromStdString(platform::fieldText(d->record.name)) : QString(),
             d != nullptr ? &l.lane->spans() : nullptr});
    }
    view_->setLanes(std::move(lanes));
    showState();
}

// The moment is first kept inside the day. A moment that no lane holds moves forward to the next
// moment any lane recorded; if there is none, it stays where it is. Lanes that cannot read from
// the clock's moment are stopped.
void CTimelineDlg::seekTo(std::int64_t ms, bool andPlay) {
    // For example, a seek 5 s past the day's end lands on dayEnd() - 1, the day's last
    // millisecond.
    ms = std::clamp(ms, axis_.dayStart(), axis_.dayEnd() - 1);
    const bool anyHolds = std::any_of(lanes_.begin(), lanes_.end(),
                                      [&](const LaneState& l) { return l.lane->spanAt(ms) != nullptr; });
    if (!anyHolds) {
        // Nothing recorded there: the next moment that has a recording, of any device.
        if (const auto next = nextRecordedMoment(laneSpanLists(), ms)) {
            ms = std::min(*next, axis_.dayEnd() - 1);
        }
    }
    // The beforePlaying callback, when it is set, is called only if at least one lane has a
    // device.
    if (beforePlaying &&
        std::any_of(lanes_.begin(), lanes_.end(), [](const LaneState& l) { return l.device >= 0; })) {
        beforePlaying();
    }
    clock_.seek(ms);
    if (andPlay) {
        clock_.play();
    }
    const std::int64_t now = platform::monotonicMs();
    for (LaneState& l : lanes_) {
        if (l.device >= 0 && !l.lane->playFromClock(now)) {
            l.lane->stop();
        }
    }
    // tick holds the clock at startMoment_ until every reading lane shows a picture or
    // kStartHoldMs has passed.
    startMoment_ = ms;
    startHoldUntil_ = now + kStartHoldMs;
    axis_.follow(ms);
    view_->setCursor(ms);
    showState();
}

void CTimelineDlg::play() {
    if (!clock_.paused()) {
        return;
    }
    // A device's reading may have lapsed in a long pause: every lane reads again from the clock.
    seekTo(view_->cursor() != 0 ? clock_.now() : axis_.dayStart(), true);
}

void CTimelineDlg::pause() {
    clock_.pause();
    showState();
}

void CTimelineDlg::playPause() {
    clock_.paused() ? play() : pause();
}

// The clock moves one frame while paused. The lanes are not sought again here; only the cursor
// follows.
void CTimelineDlg::step() {
    if (!clock_.paused()) {
        pause();
    }
    clock_.step(kFrameStepMs);
    view_->setCursor(clock_.now());
    showState();
}

// The seconds may be negative, and the clock keeps running or stays paused as it was. Because the
// move goes through seekTo, a skip into a gap lands on the next recording.
void CTimelineDlg::skip(int seconds) {
    seekTo(clock_.now() + std::int64_t{seconds} * 1000, !clock_.paused());
}

// The picker shows the speed the clock actually kept, found by its item data. A value not among
// the items leaves the picker unchanged.
void CTimelineDlg::setSpeed(int speed) {
    clock_.setSpeed(speed);
    const int index = speed_->findData(clock_.speed());
    if (index >= 0) {
        speed_->setCurrentIndex(index);
    }
    showState();
}

void CTimelineDlg::zoomIn() {
    // The zoom centres on the cursor or, when there is none, on the middle of the visible stretch.
    axis_.zoomIn(view_->cursor() != 0 ? view_->cursor() : (axis_.from() + axis_.to()) / 2);
    view_->update();
}

void CTimelineDlg::zoomOut() {
    axis_.zoomOut(view_->cursor() != 0 ? view_->cursor() : (axis_.from() + axis_.to()) / 2);
    view_->update();
}

// Without a chosen stretch (to not after from), the export covers kDefaultExportMs from the
// cursor, or from the clock when there is no cursor. Earlier export tracking is dropped first.
// Jobs are queued only when there are between one and kMaxExportFiles parts; otherwise none are
// queued.
void CTimelineDlg::exportChosen() {
    std::int64_t from = view_->chosenFrom(), to = view_->chosenTo();
    if (to <= from) {
        from = view_->cursor() != 0 ? view_->cursor() : clock_.now();
        to = from + kDefaultExportMs;
    }
    exportJobs_.clear();
    exportStates_.clear();
    const std::int64_t now = platform::monotonicMs();
    std::vector<std::pair<int, DownloadChoice>> queued;
    for (const LaneState& l : lanes_) {
        const PlaybackDevice* d = devices_.at(l.device);
        if (d == nullptr) {
            continue;
        }
        // Each part of this lane's spans that falls in the stretch becomes one download of that
        // recording from the lane's device.
        for (const ExportPart& part : exportParts(l.lane->spans(), from, to)) {
            DownloadChoice choice;
            choice.netHandle = d->downloadHandle;
            choice.recordingName = part.name;
            choice.totalBytes = part.size;
            choice.deviceName = platform::fieldText(d->record.name);
            choice.videoType = d->record.videoType;
            queued.emplace_back(l.device, std::move(choice));
        }
    }
    exportBar_->setValue(0);
    if (queued.empty()) {
        status_->setText(text("IDS_TL_EXPORT_NONE"));
        return;
    }
    if (queued.size() > kMaxExportFiles) {
        status_->setText(QString::fromStdString(vs::filledIn(
            language_.lookup("IDS_TL_EXPORT_TOO_MANY"),
            {{"{count}", std::to_string(queued.size())}, {"{max}", std::to_string(kMaxExportFiles)}})));
        return;
    }
    for (auto& [device, choice] : queued) {
        // The ids are kept so progress can be followed. The states are kept so a job the queue
        // later drops still counts as it was last seen.
        const DownloadJob& job = downloads_.add(device, choice, now);
        exportJobs_.push_back(job.id);
        exportStates_.push_back(job.state);
    }
    if (downloadsAdded) {
        downloadsAdded();
    }
    showExport();
    showState();
}

// Each ended job counts 1 toward the share. A queued or running job counts its received part of
// its total bytes, or 0 when its size is unknown. For example, with two jobs, one finished and one
// half received, the share is 1.5 and the bar shows 750.
void CTimelineDlg::showExport() {
    if (exportJobs_.empty()) {
        return;
    }
    double share = 0;
    int ended = 0, failed = 0;
    for (std::size_t i = 0; i < exportJobs_.size(); ++i) {
        // A job the queue no longer keeps (it keeps the newest ended ones) ended as last seen.
        const DownloadJob* job = downloads_.find(exportJobs_[i]);
        if (job != nullptr) {
            exportStates_[i] = job->state;
        }
        const DownloadJob::State state = exportStates_[i];
        if (state == DownloadJob::State::Queued || state == DownloadJob::State::Running) {
            if (job == nullptr) {
                exportStates_[i] = DownloadJob::State::Failed; // gone before it was seen to end
                ++ended;
                ++failed;
                share += 1;
            } else if (job->choice.totalBytes > 0) {
                share += std::clamp(static_cast<double>(job->received) /
                                        static_cast<double>(job->choice.totalBytes),
                                    0.0, 1.0);
            }
            continue;
        }
        ++ended;
        share += 1;
        if (state != DownloadJob::State::Finished) {
            ++failed;
        }
    }
    // exportJobs_ is not empty here, so the division by total cannot be by zero.
    const int total = static_cast<int>(exportJobs_.size());
    exportBar_->setValue(static_cast<int>(1000 * share / total));
    if (ended < total) {
        status_->setText(QString::fromStdString(
            vs::filledIn(language_.lookup("IDS_TL_EXPORTING"),
                         {{"{done}", std::to_string(ended)}, {"{total}", std::to_string(total)}})));
        return;
    }
    status_->setText(QString::fromStdString(
        vs::filledIn(language_.lookup(failed == 0 ? "IDS_TL_EXPORTED" : "IDS_TL_EXPORT_FAILED"),
                     {{"{count}", std::to_string(total - failed)}, {"{failed}", std::to_string(failed)}})));
    // Clearing the tracking ends the following and lets showState enable the export button again.
    exportJobs_.clear();
    exportStates_.clear();
}

// The lanes keep their devices and spans. Only their reading stops.
void CTimelineDlg::stopAll() {
    clock_.pause(); // (else the lanes would read again at the next tick)
    for (LaneState& l : lanes_) {
        l.lane->stop();
    }
    showState();
}

// Every lane is emptied and its reader released, after pausing the clock so no lane reads again.
void CTimelineDlg::releaseLanes() {
    clock_.pause();
    for (LaneState& l : lanes_) {
        l.lane->release();
        l.device = -1;
    }
}

// There is one list per lane, empty lanes included, in lane order.
std::vector<const std::vector<LaneSpan>*> CTimelineDlg::laneSpanLists() const {
    std::vector<const std::vector<LaneSpan>*> lists;
    for (const LaneState& l : lanes_) {
        lists.push_back(&l.lane->spans());
    }
    return lists;
}

void CTimelineDlg::tick() {
    const std::int64_t now = platform::monotonicMs();
    static_assert(1000 % kTickMs == 0);
    // The static_assert makes 1000 / kTickMs a whole number, so this branch runs once per second
    // of ticks. With a 50 ms tick, for example, it runs every 20th tick.
    if (++ticks_ % (1000 / kTickMs) == 0) {
        for (LaneState& l : lanes_) {
            searchLane(l); // a device that was still connecting
            if (l.searching && now - l.rowsAt > kSearchLimitMs) {
                // A device that never says its list ended: what came is what the lane shows.
                l.searching = false;
                l.picture->setStatusText(text("IDS_SEARCH_NO_END"));
            }
        }
    }
    if (!clock_.paused()) {
        const std::int64_t t = clock_.now();
        const bool anyReads =
            std::any_of(lanes_.begin(), lanes_.end(), [](const LaneState& l) { return l.lane->reading(); });
        const bool anyHolds = std::any_of(lanes_.begin(), lanes_.end(), [&](const LaneState& l) {
            // The kLeadMs look-ahead counts a lane about to reach a span as holding, so no jump
            // happens just before a recording begins.
            return l.lane->spanAt(t) != nullptr || l.lane->spanAt(t + TimelineLane::kLeadMs) != nullptr;
        });
        if (!anyReads && !anyHolds) {
            // Between recordings of every device: on to the next one, or the end of the day's.
            if (const auto next = nextRecordedMoment(laneSpanLists(), t)) {
                seekTo(*next, true);
            } else if (t >= axis_.dayEnd()) {
                pause();
            }
        }
        for (LaneState& l : lanes_) {
            l.lane->keepInStep(now);
        }
        // After a new moment the clock stands until every reading device has a picture of it (or
        // one that waits for the clock: a recorder that begins at a key frame after the moment).
        if (startHoldUntil_ != 0) {
            const bool allShow = std::all_of(lanes_.begin(), lanes_.end(), [](const LaneState& l) {
                return !l.lane->reading() || l.lane->pictureMs() != 0 || l.lane->waiting();
            });
            if (allShow || now >= startHoldUntil_) {
                startHoldUntil_ = 0;
            } else {
                clock_.holdAt(startMoment_);
            }
        }
        // A device that lags is waited for: the clock never runs further ahead of the slowest
        // one whose frames come (one that went silent is read anew by its lane instead).
        std::optional<std::int64_t> slowest;
        for (const LaneState& l : lanes_) {
            if (!l.lane->reading() || !l.lane->paced(now)) {
                continue;
            }
            // (by the frames handed on: a decoder may hold the last few until more come, so a wait
            // for the pictures it presented could last for ever)
            const std::int64_t picture = l.lane->pictureMs();
            slowest = std::min(slowest.value_or(picture), picture);
        }
        if (slowest) {
            // The clock never leads the slowest paced lane by more than kHoldMs.
            clock_.holdAt(*slowest + kHoldMs);
        }
        // The cursor is read after the holds, so the axis and view show where the clock was
        // allowed to be.
        const std::int64_t cursor = clock_.now();
        axis_.follow(cursor);
        view_->setCursor(cursor);
    }
    // Export progress and the buttons are refreshed on every tick, paused or not.
    showExport();
    showState();
}

// The text is the clock's time, the speed and, when paused, the same label the play button shows
// while playing.
QString CTimelineDlg::timeText() const {
    if (view_->cursor() == 0) {
        return QStringLiteral("--:--:--");
    }
    return QDateTime::fromMSecsSinceEpoch(clock_.now()).toString("HH:mm:ss") + "  " +
           QString::number(clock_.speed()) + "×" +
           (clock_.paused() ? "  " + text("IDS_STRING118") : QString());
}

QString CTimelineDlg::statusText() const {
    return status_->text();
}

// Export is enabled only while some lane has a device and no earlier export is being followed.
void CTimelineDlg::showState() {
    playButton_->setText(clock_.paused() ? text("IDS_STRING116") : text("IDS_STRING118"));
    time_->setText(timeText());
    const bool any =
        std::any_of(lanes_.begin(), lanes_.end(), [](const LaneState& l) { return l.device >= 0; });
    exportButton_->setEnabled(any && exportJobs_.empty());
}

// The result is 0 when there is no player, the stats call fails, or the stats version is below 3.
// pictureSpread skips such lanes.
std::int64_t CTimelineDlg::presentedMs(const TimelineLane& lane) const {
    x_player_stats stats{};
    stats.structSize = sizeof stats;
    if (lane.player() == 0 || libs_.playStats(lane.player(), stats) != 0 || stats.version < 3) {
        return 0;
    }
    return stats.pictureTimeMs;
}

// Only reading lanes that report a picture time are counted. For example, times of 1000, 1300 and
// 1150 give 300 ms over 3 lanes. With no such lane, both values stay 0.
CTimelineDlg::Spread CTimelineDlg::pictureSpread() const {
    Spread spread;
    std::int64_t low = 0, high = 0;
    for (const LaneState& l : lanes_) {
        const std::int64_t shown = l.lane->reading() ? presentedMs(*l.lane) : 0;
        if (shown == 0) {
            continue;
        }
        low = spread.lanes == 0 ? shown : std::min(low, shown);
        high = spread.lanes == 0 ? shown : std::max(high, shown);
        ++spread.lanes;
    }
    spread.ms = high - low;
    return spread;
}

void CTimelineDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        playPause();
        break;
    case Qt::Key_Right:
        // While paused, Right steps one frame but Left goes back a whole second.
        clock_.paused() ? step() : skip(kSkipSeconds);
        break;
    case Qt::Key_Left:
        skip(clock_.paused() ? -1 : -kSkipSeconds);
        break;
    case Qt::Key_Plus:
    // Equal is taken as plus too, since plus shares its key.
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    default:
        // Keys not handled here go to the base class and are not accepted.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Closing only pauses and stops the lanes. Their devices and spans stay for the next time the
// window is shown.
void CTimelineDlg::closeEvent(QCloseEvent* event) {
    pause();
    stopAll();
    QWidget::closeEvent(event);
}

// Only kMsgSearchRows is acted on, and the result is 0 for every message.
std::intptr_t CTimelineDlg::onMessage(const platform::WindowMessage& m) {
    if (m.id == kMsgSearchRows) {
        takeRows();
    }
    return 0;
}

bool CTimelineDlg::event(QEvent* event) {
    // Window messages go to onMessage first, and any other event to the base class.
    return platform::handleMessageEvent(*this, event) || QWidget::event(event);
}

} // namespace quorvel
