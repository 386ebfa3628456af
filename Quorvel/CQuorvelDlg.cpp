/*
 * Runs the frameless main window: the operator picks a device from the list file, searches its
 * recordings over the network or lists local files and downloads, and plays one of them in the
 * single video area. localMode_ decides whether the list, the slider and the transport buttons act
 * on local playback or on remote playback. Downloads go to a queue shown in the title line and in
 * a download list window; the timeline window is opened on demand. Search rows, link changes,
 * progress and the end of the startup repair arrive as posted messages that onMessage hands to
 * takeRows, linkChanged and the helpers. shutdown must run once before the libraries end; close
 * and the destructor both call it.
 */
#include "Quorvel/CQuorvelDlg.h"

#include "Quorvel/CAboutDlg.h"
#include "Quorvel/CDownloadListDlg.h"
#include "Quorvel/CTimelineDlg.h"
#include "Quorvel/download/download_repair.h"
#include "Quorvel/download/download_target.h"
#include "Quorvel/download/download_texts.h"
#include "Quorvel/playback/record_query.h"
#include "common/qt/CBmpButton.h"
#include "common/qt/PictureArea.h"
#include "common/qt/art.h"
#include "common/qt/control_id.h"
#include "common/qt/message_box.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_convert.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>

namespace quorvel {
namespace {

using vs::withId;

const QColor kDialogColour(245, 245, 245);
// The shadow colour drawn behind the white panel in paintEvent.
const QColor kVideoColour(31, 26, 23);
// Width of the result list beside the video area.
constexpr int kListWidth = 500;
// A device that has not said its search ended by then never will.
constexpr int kSearchLimitMs = 15000;
// Posted by the repair thread when it ends; onMessage then joins the thread and reports its
// counts.
constexpr unsigned kMsgRepairDone = 1202;
// Both ends of a span in status texts are shown as date and time to the second.
const char* const kSpanFormat = "yyyy-MM-dd HH:mm:ss";

} // namespace

// Builds every child here and places it only in resizeEvent. Starts the libraries, loads the
// devices, makes the search, playback, download and local playback helpers, connects the controls,
// and finally starts the clock and the repair thread.
CQuorvelDlg::CQuorvelDlg(vs::LibraryApi& libs, const platform::AppFolders& folders)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), libs_(libs), folders_(folders),
      language_(folders) {
    setObjectName("102");
    language_.setSection("Quorvel");
    setWindowIcon(vs::bitmap(128));
    setAttribute(Qt::WA_StyledBackground);
    // Each rule matches a child by its object name, so a changed number there loses that widget's
    // look.
    setStyleSheet("QDialog#102 { background: rgb(245, 245, 245); }"
                  "QLabel#1029 { color: rgb(31, 26, 23); font-weight: bold; font-size: 15px; }"
                  "QLabel#1028 { color: white; background: black; }"
                  "QLabel#1033 { color: rgb(60, 60, 60); }"
                  "QSlider#1016 { background: black; }"
                  "QSlider#1016::groove:horizontal { height: 4px; background: rgb(90, 90, 90); }"
                  "QSlider#1016::sub-page:horizontal { background: rgb(240, 180, 40); }"
                  "QSlider#1016::handle:horizontal { background: rgb(245, 245, 245); width: 12px;"
                  " margin: -6px 0; border-radius: 6px; }"
                  "QSlider#1016::handle:horizontal:disabled { background: rgb(120, 120, 120); }");

    title_ = withId(new QLabel(this), 1029);
    title_->setTextFormat(Qt::PlainText); // it shows the device's file names
    status_ = withId(new QLabel(this), 1033);
    status_->setTextFormat(Qt::PlainText);
    selector_ = withId(new QComboBox(this), 1015);
    startDate_ = withId(new QDateEdit(this), 1000);
    startTime_ = withId(new QTimeEdit(this), 1001);
    endDate_ = withId(new QDateEdit(this), 1002);
    endTime_ = withId(new QTimeEdit(this), 1003);
    for (QDateEdit* d : {startDate_, endDate_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
    }
    for (QTimeEdit* t : {startTime_, endTime_}) {
        t->setDisplayFormat("HH:mm:ss");
    }
    // Text buttons take their labels by key from the Quorvel section.
    const auto button = [this](int id, const char* key) {
        auto* b = withId(new QPushButton(text(key), this), id);
        b->setAutoDefault(false); // Enter never presses a button
        return b;
    };
    searchButton_ = button(1004, "IDS_STRING113");
    localButton_ = button(1005, "IDS_STRING112");
    downloadButton_ = button(1027, "IDS_STRING114");
    downloadsButton_ = button(1030, "IDS_STRING115");
    listButton_ = button(1032, "IDS_DOWNLOAD_LIST");
    timelineButton_ = button(1035, "IDS_TIMELINE");
    nowButton_ = button(1034, "IDS_NOW");
    nowButton_->setToolTip(text("IDS_NOW_TIP"));
    // The plain label is kept so downloadsChanged can add and drop the trailing dots without
    // losing it.
    downloadText_ = downloadButton_->text();
    // takeRows fills the five columns as number, date text, start time, file name and size;
    // playRow and downloadButton read columns 3 and 4 back as name and byte count.
    results_ = withId(new QTableWidget(0, 5, this), 1014);
    results_->setHorizontalHeaderLabels({text("IDS_STRING105"), text("IDS_STRING103"), text("IDS_STRING106"),
                                         text("IDS_STRING102"), text("IDS_STRING104")});
    // Every column as wide as its texts, the name taking what is left: no row hides its name or
    // its size behind a scroll bar.
    for (int column : {0, 1, 2, 4}) {
        results_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    results_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    results_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    results_->verticalHeader()->hide();
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->setSelectionMode(QAbstractItemView::SingleSelection);
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setShowGrid(true);
    results_->setWordWrap(false);
    results_->verticalHeader()->setDefaultSectionSize(22);
    video_ = new vs::PictureArea(this);
    video_->setObjectName("1020");
    slider_ = withId(new QSlider(Qt::Horizontal, this), 1016);
    timeText_ = withId(new QLabel("00:00:00/00:00:00", this), 1028);
    logo_ = withId(new QLabel(this), 1024);
    strip_ = withId(new QLabel(this), 1031);
    strip_->setScaledContents(true);
    strip_->setPixmap(vs::bitmap(139));
    // Each bitmap button takes picture numbers for its normal, pressed, hover and disabled faces.
    // None takes focus, so keys stay with the list and the fields.
    const auto bitmapButton = [this](int id, int normal, int pressed, int hover, int disabled) {
        auto* b = new vs::CBmpButton(this, id);
        b->setBitmaps(-1, normal, pressed, hover, disabled);
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(b->sizeHint());
        return b;
    };
    minimise_ = bitmapButton(1022, 133, 134, 134, 134);
    maximise_ = bitmapButton(1021, 135, 136, 135, 135);
    maximise_->setEnabled(false);
    close_ = bitmapButton(1023, 137, 138, 138, 138);
    playButton_ = bitmapButton(1017, 140, 140, 140, 140);
    stopButton_ = bitmapButton(1018, 141, 141, 141, 141);
    pauseButton_ = bitmapButton(1019, 142, 142, 142, 142);
    for (vs::CBmpButton* b : {playButton_, stopButton_, pauseButton_}) {
        b->deriveStateFaces(); // one picture each: pressed and disabled drawn from it
    }
    playButton_->setToolTip(text("IDS_STRING116"));
    stopButton_->setToolTip(text("IDS_STRING117"));
    pauseButton_->setToolTip(text("IDS_STRING118"));

    // The search span: today from 00:00:00 up to now.
    const QDateTime now = QDateTime::currentDateTime();
    startDate_->setDate(now.date());
    startTime_->setTime(QTime(0, 0, 0));
    endDate_->setDate(now.date());
    endTime_->setTime(now.time());

    // The libraries start before any device is loaded or helper is made; shutdown ends them last,
    // in the reverse order.
    libs_.playInit();
    libs_.netInit(nullptr);
    title_->setText(text("IDS_STRING107"));
    const QPixmap logo = vs::logoWithSubtitle(
        vs::pictureFile(QString::fromStdString(platform::joinPath(folders_.data, "logo.bmp"))), "Quorvel",
        text("IDS_LOGO_TEXT"));
    logo_->setPixmap(logo);
    logo_->resize(logo.size());
    // If the composed picture is null, the label stays hidden rather than showing an empty box.
    logo_->setVisible(!logo.isNull());

    // Items are added in the devices' order, so a selector index is also the device index passed
    // to at() throughout this class.
    devices_ = std::make_unique<PlaybackDevices>(libs_, this);
    devices_->load(folders_.listFile());
    for (const PlaybackDevice& d : devices_->devices()) {
        selector_->addItem(QString::fromStdString(platform::fieldText(d.record.name)));
    }
    search_ = std::make_unique<RecordSearch>(libs_, this);
    playback_ = std::make_unique<RemotePlayback>(libs_, this);
    downloads_ = std::make_unique<DownloadQueue>(libs_, this, folders_);
    // The queue asks for a device's download link through this; an index without a device counts
    // as Idle.
    downloads_->setLinkOf([this](int device) {
        const PlaybackDevice* d = devices_->at(device);
        return d == nullptr ? vs::LinkState::Idle : d->downloadState();
    });
    local_ = std::make_unique<LocalPlayback>(video_->surface());
    local_->onChange = [this](LocalPlayback::Change change) { localChanged(change); };
    // Each second it asks the queue's watchdog; downloadsChanged starts it only while a download
    // runs.
    downloadWatch_ = new QTimer(this);
    downloadWatch_->setInterval(1000);
    // Each second it moves the end of the span to now, through setEndToNow, while endFollowsNow_
    // holds.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    // Single-shot. takeRows restarts it with each batch, so it fires only after 15 seconds with
    // neither rows nor an end, and then says the end never came.
    searchLimit_ = new QTimer(this);
    searchLimit_->setSingleShot(true);
    searchLimit_->setInterval(kSearchLimitMs);
    // Called before the signals below are connected, because filling an empty selector already
    // moved its index to the first item without reaching selectDevice.
    selectDevice(selector_->count() > 0 ? 0 : -1);

    connect(selector_, &QComboBox::currentIndexChanged, this, [this](int index) { selectDevice(index); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { searchDevice(); });
    connect(downloadButton_, &QPushButton::clicked, this, [this] { downloadButton(); });
    connect(localButton_, &QPushButton::clicked, this, [this] { searchLocal(); });
    connect(downloadsButton_, &QPushButton::clicked, this, [this] { listDownloads(); });
    // Given the monotonic time, the watchdog says whether any job changed; only then are the views
    // refreshed.
    connect(downloadWatch_, &QTimer::timeout, this, [this] {
        if (downloads_->watchdog(platform::monotonicMs())) {
            downloadsChanged();
        }
    });
    connect(listButton_, &QPushButton::clicked, this, [this] { openDownloadList(); });
    connect(timelineButton_, &QPushButton::clicked, this, [this] { openTimeline(); });
    connect(nowButton_, &QPushButton::clicked, this, [this] { followNow(); });
    connect(clock_, &QTimer::timeout, this, [this] { setEndToNow(); });
    connect(searchLimit_, &QTimer::timeout, this, [this] { status_->setText(text("IDS_SEARCH_NO_END")); });
    // The operator sets the end: it no longer follows the time (the clock's own changes come
    // with the signals blocked).
    for (QDateTimeEdit* end : std::initializer_list<QDateTimeEdit*>{endDate_, endTime_}) {
        connect(end, &QDateTimeEdit::dateTimeChanged, this, [this] {
            endFollowsNow_ = false;
            clock_->stop();
        });
    }
    // A double click plays the row, from the device or from local files, as localMode_ says.
    connect(results_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { playRow(row); });
    connect(playButton_, &QAbstractButton::clicked, this, [this] { play(); });
    connect(stopButton_, &QAbstractButton::clicked, this, [this] { stop(); });
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { pause(); });
    connect(minimise_, &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
    // Remote playback is told of the press before the release; local playback needs only the
    // release.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (!localMode_) {
            playback_->sliderPressed();
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { sliderReleased(); });
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // A key or page step ends at once; the value moves after this signal.
        if (action != QAbstractSlider::SliderMove) {
            if (!localMode_) {
                playback_->sliderPressed();
            }
            // Queued, so sliderReleased runs after the slider has taken its new value; a direct
            // call would read the old one.
            QMetaObject::invokeMethod(
                this, [this] { sliderReleased(); }, Qt::QueuedConnection);
        }
    });

    // Room for the video beside the list, and for the top rows.
    setMinimumSize(1120, 640);
    resize(1240, 740);
    // The slider and buttons start in the remote playback's state, since localMode_ starts off.
    showPlaybackState();
    playButton_->setEnabled(false); // nothing to play before the first recording
    clock_->start();
    // Started last, once the folders, the queue and the window all exist.
    startRepair();
}

// Sets repairing_ before the thread starts, so downloadButton refuses at once. The thread stores
// repairCount_ before clearing repairing_, and posting kMsgRepairDone is its last step. An
// exception from postMessage is swallowed so none leaves the thread. The cancel callback reads
// repairCancel_, which shutdown sets before joining.
void CQuorvelDlg::startRepair() {
    // Downloads cut by a kill or a crash get their index, on a thread of their own; no download
    // starts meanwhile (it could be one of them).
    repairing_ = true;
    repair_ = std::thread([this, folder = folders_.downloads] {
        const DownloadRepairCount count =
            repairUnfinishedDownloads(folder, [this] { return repairCancel_.load(); });
        repairCount_ = count;
        repairing_ = false;
        try {
            platform::postMessage(this, kMsgRepairDone);
        } catch (...) {
        }
    });
}

// shutDown_ makes this call do nothing when closeEvent already ran shutdown.
CQuorvelDlg::~CQuorvelDlg() {
    shutdown();
}

QString CQuorvelDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

QString CQuorvelDlg::titleLine() const {
    return title_->text();
}

// With no device at the index, nothing changes. Otherwise the window is named after the device, a
// search still waiting for the previous device is dropped, and the title notes a device whose
// records cannot be searched. The selector is set only when it differs: setting it emits
// currentIndexChanged, which runs this once more with the same index, where the check stops.
void CQuorvelDlg::selectDevice(int index) {
    const PlaybackDevice* d = devices_->at(index);
    if (d == nullptr) {
        return;
    }
    deviceName_ = QString::fromStdString(platform::fieldText(d->record.name));
    setWindowTitle("Quorvel - " + deviceName_);
    searchWaits_ = false;
    status_->clear();
    title_->setText(d->recordsSearchable
                        ? text("IDS_STRING107")
                        : text("IDS_STRING107") + " - " + text("IDS_RECORDS_NOT_SEARCHABLE"));
    if (selector_->currentIndex() != index) {
        selector_->setCurrentIndex(index);
    }
}

void CQuorvelDlg::searchDevice() {
    // The list shows the device's recordings from now on: a local playback ends as by Stop; a
    // remote playback that runs goes on.
    local_->stop();
    // The picture is cleared only when leaving local mode; a remote picture stays because its
    // playback goes on.
    if (localMode_) {
        video_->clearPicture();
    }
    localMode_ = false;
    searchWaits_ = false;
    searchLimit_->stop();
    const PlaybackDevice* d = devices_->at(selector_->currentIndex());
    // A device that cannot be searched gets an empty list and no search at all.
    if (d == nullptr || !d->recordsSearchable) {
        results_->setRowCount(0);
        showPlaybackState();
        return;
    }
    // The end moves to now first when it follows the time, so the query ends at the moment of the
    // click.
    setEndToNow();
    const RecordQuery query =
        recordQuery(startDate_->date(), startTime_->time(), endDate_->date(), endTime_->time());
    results_->setRowCount(0);
    // Kept from the start, so the end message names the span searched even if the fields change
    // meanwhile.
    searchSpan_ = spanText();
    // A started search arms the 15-second limit; on refusal the link state chooses the message.
    if (search_->start(d->searchHandle, query)) {
        searchLimit_->start();
        status_->setText(QString::fromStdString(
            vs::filledIn(language_.lookup("IDS_SEARCHING"), {{"{span}", searchSpan_.toStdString()}})));
    } else if (d->searchState() == vs::LinkState::Connecting) {
        // Asked before the device answered: the search starts when it does.
        searchWaits_ = true;
        status_->setText(text("IDS_DEVICE_CONNECTING"));
    } else if (d->searchState() == vs::LinkState::Online) {
        // Connected, and still refused: a camera without a recorder's search service.
        status_->setText(text("IDS_RECORDS_NOT_SEARCHABLE"));
    } else {
        // Every remaining state is worded by sayDeviceProblem.
        sayDeviceProblem(d->searchState(), false);
    }
    showPlaybackState();
}

QString CQuorvelDlg::spanText() const {
    return QDateTime(startDate_->date(), startTime_->time()).toString(kSpanFormat) + " - " +
           QDateTime(endDate_->date(), endTime_->time()).toString(kSpanFormat);
}

// Both end fields are written with their signals blocked, so this change does not count as the
// operator's and endFollowsNow_ stays set.
void CQuorvelDlg::setEndToNow() {
    if (!endFollowsNow_) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QSignalBlocker date(endDate_);
    const QSignalBlocker time(endTime_);
    endDate_->setDate(now.date());
    endTime_->setTime(now.time());
}

// Used by the Now button and by showDevice: the end follows the time again and the clock ticks
// once more.
void CQuorvelDlg::followNow() {
    endFollowsNow_ = true;
    setEndToNow();
    clock_->start();
}

// Maps a link state to a message key. Online has nothing to say, and any state not named gets
// IDS_DEVICE_CONNECTING_NOW. With forPlayback the text also replaces the picture in the video
// area.
void CQuorvelDlg::sayDeviceProblem(vs::LinkState state, bool forPlayback) {
    const char* key = state == vs::LinkState::Refused       ? "IDS_DEVICE_REFUSED"
                      : state == vs::LinkState::Online      ? nullptr
                      : state == vs::LinkState::Unreachable ? "IDS_DEVICE_UNREACHABLE"
                      : state == vs::LinkState::Idle        ? "IDS_DEVICE_UNUSABLE"
                                                            : "IDS_DEVICE_CONNECTING_NOW";
    if (key == nullptr) {
        return;
    }
    status_->setText(text(key));
    if (forPlayback) {
        video_->clearPicture();
        video_->setStatusText(text(key));
    }
}

// A non-zero status says the search was lost, keeping the rows already shown. With 12 rows and
// status 0, the status line is IDS_FOUND with {count} 12 and the kept span.
void CQuorvelDlg::searchEnded(int status) {
    searchLimit_->stop();
    if (status != 0) {
        status_->setText(text("IDS_SEARCH_LOST"));
        return;
    }
    const int rows = results_->rowCount();
    status_->setText(QString::fromStdString(
        vs::filledIn(language_.lookup(rows == 0 ? "IDS_NO_RECORDINGS" : "IDS_FOUND"),
                     {{"{count}", std::to_string(rows)}, {"{span}", searchSpan_.toStdString()}})));
}

// Each message concerns one link of one device: the download link when download is set, otherwise
// the search link.
void CQuorvelDlg::linkChanged(int device, bool download) {
    const PlaybackDevice* d = devices_->at(device);
    if (d == nullptr) {
        return;
    }
    const vs::LinkState state = download ? d->downloadState() : d->searchState();
    if (download) {
        // A drop (also one already over) ends its running download; a job that waits goes on
        // once the connection is back, and fails when it cannot be made.
        if (const unsigned drops = d->downloadLink->drops.load(); drops != downloadDrops_[device]) {
            downloadDrops_[device] = drops;
            downloads_->connectionLost(device);
        }
        // While the link is still connecting, the queue is not told; any settled state lets
        // waiting jobs start or fail.
        if (state != vs::LinkState::Connecting) {
            downloads_->deviceChanged(platform::monotonicMs());
        }
        downloadsChanged();
        return;
    }
    // The playback's device: a lost connection is shown, and the playback goes on from where it
    // was once the device is back.
    if (device == playingDevice_ && playback_->active()) {
        if (const unsigned drops = d->searchLink->drops.load(); drops != playingDrops_) {
            playingDrops_ = drops;
            playback_->connectionLost();
            video_->setStatusText(text("IDS_PLAYBACK_LOST"));
        }
        // connectionBack can leave the playback lost; the status text stays until it is not.
        if (state == vs::LinkState::Online && playback_->lost()) {
            playback_->connectionBack();
            if (!playback_->lost()) {
                video_->clearStatusText();
            }
        }
    }
    // The rest concerns searches, and so only the device shown in the selector.
    if (device != selector_->currentIndex()) {
        return;
    }
    // A search asked for while the device was connecting starts now.
    if (state == vs::LinkState::Online && searchWaits_) {
        searchDevice();
    } else if (state == vs::LinkState::Refused || state == vs::LinkState::Unreachable) {
        // Reported only while a search runs or waits; otherwise a refused or unreachable link
        // changes nothing on screen.
        if (searchLimit_->isActive() || searchWaits_) {
            searchWaits_ = false;
            searchLimit_->stop();
            sayDeviceProblem(state, false);
        }
    }
}

// Lists recordings on this computer under the selected device's name and the span. The record root
// is found once and then kept. localFiles_ goes to the search and then to the local player, and
// playRow finds a file by name through it.
void CQuorvelDlg::searchLocal() {
    localMode_ = true;
    local_->beginSearch();
    if (recordRoot_.empty()) {
        recordRoot_ = recordRoot(folders_);
    }
    setEndToNow();
    const RecordQuery span =
        recordQuery(startDate_->date(), startTime_->time(), endDate_->date(), endTime_->time());
    showLocalRows(searchLocalRecordings(recordRoot_, deviceName_.toStdString(), span, localFiles_));
    local_->setFiles(localFiles_);
    status_->setText(QString::fromStdString(vs::filledIn(
        language_.lookup(localFiles_.count == 0 ? "IDS_NO_LOCAL" : "IDS_FOUND_LOCAL"),
        {{"{count}", std::to_string(localFiles_.count)}, {"{span}", spanText().toStdString()}})));
    showPlaybackState();
}

void CQuorvelDlg::listDownloads() {
    if (devices_->at(selector_->currentIndex()) == nullptr) {
        return;
    }
    // A local playback that runs goes on. A device without downloads empties the list (none of
    // its rows could be played from the files' table) and says so.
    const LocalListing rows =
        quorvel::listDownloads(folders_.downloads, deviceName_.toStdString(), localFiles_);
    // An unreadable listing shows as an empty list, rather than keeping rows that local files
    // could not play.
    showLocalRows(rows ? rows : LocalListing(std::vector<LocalFileRow>{}));
    local_->setFiles(localFiles_);
    localMode_ = true;
    status_->setText(rows ? QString() : text("IDS_NO_DOWNLOADS"));
    showPlaybackState();
}

// Updates are held while filling, so the table repaints once. Each row's kLocalColumns cells are
// taken in column order.
void CQuorvelDlg::showLocalRows(const LocalListing& rows) {
    if (!rows) {
        return; // nothing could be read: the list stays as it is
    }
    results_->setUpdatesEnabled(false);
    results_->setRowCount(static_cast<int>(rows->size()));
    for (int n = 0; n < static_cast<int>(rows->size()); ++n) {
        // A download that did not come whole says so, greyed.
        const bool unfinished = isUnfinishedName((*rows)[n].columns[kColumnName]);
        for (int c = 0; c < kLocalColumns; ++c) {
            QString cell = QString::fromStdString((*rows)[n].columns[c]);
            if (unfinished && c == kColumnTime) {
                // A time cell such as 10:15:00 becomes 10:15:00 followed by the bracketed word; an
                // empty cell becomes the bracketed word alone.
                cell = (cell.isEmpty() ? QString() : cell + " ") + "(" + text("IDS_UNFINISHED") + ")";
            }
            auto* item = new QTableWidgetItem(cell);
            if (unfinished) {
                item->setForeground(QColor(130, 130, 130));
                item->setToolTip(text("IDS_UNFINISHED_TIP"));
            }
            results_->setItem(n, c, item);
        }
    }
    results_->setUpdatesEnabled(true);
}

// Checks once a second, at most 30 times. No rows starts a search. A count that stayed the same
// since the last check plays the last row. For example: 0 rows starts a search, 12 rows the next
// second are noted, and 12 again one second later plays row 11.
void CQuorvelDlg::playNewestWhenFound() {
    if (shutDown_ || ++newestTries_ > 30) {
        return;
    }
    const int rows = results_->rowCount();
    if (rows > 0 && rows == rowsSeen_) {
        playRow(rows - 1); // no more came in the last second: the list is complete
        return;
    }
    if (rows == 0) {
        searchDevice();
    }
    rowsSeen_ = rows;
    QTimer::singleShot(1000, this, [this] { playNewestWhenFound(); });
}

// The batch is taken before the localMode_ check, so discarded rows leave the search and never
// come in a later message.
void CQuorvelDlg::takeRows() {
    const auto cell = [](const QString& text) { return new QTableWidgetItem(text); };
    const RecordSearch::Batch batch = search_->take();
    const std::vector<FoundRecording>& rows = batch.rows;
    if (localMode_) {
        return; // late rows of a device search: the list shows local files now
    }
    // One batch at a time, and never more rows than a search may bring.
    const int first = results_->rowCount();
    // Capped so the table never exceeds kMaxWaiting rows: were the limit 1000, a batch of 50 on
    // 990 shown rows would add 10.
    const int count = static_cast<int>(
        std::min<std::size_t>(rows.size(), RecordSearch::kMaxWaiting - static_cast<std::size_t>(first)));
    results_->setUpdatesEnabled(false);
    results_->setRowCount(first + count);
    for (int i = 0; i < count; ++i) {
        const FoundRecording& r = rows[static_cast<std::size_t>(i)];
        const int n = first + i;
        // Numbering goes on across batches: row n shows n+1.
        results_->setItem(n, 0, cell(QString::number(n + 1)));
        results_->setItem(n, 1, cell(QString::fromStdString(r.dateText)));
        results_->setItem(n, 2, cell(QString::fromStdString(recordingStartText(r.dateText))));
        results_->setItem(n, 3, cell(QString::fromStdString(r.fileName)));
        results_->setItem(n, 4, cell(QString::number(r.fileSize)));
    }
    results_->setUpdatesEnabled(true);
    if (count > 0 && searchLimit_->isActive()) {
        searchLimit_->start(); // rows still come: the limit counts from the last of them
    }
    // The end is reported only while the limit runs; after it has fired, its no-end message stays.
    if (batch.ended && searchLimit_->isActive()) {
        searchEnded(batch.status);
    }
}

// Ignores a row out of range or no selected device. A local row starts the local player at the
// file of that name. A remote row asks the selected device for the file, but only when its search
// link is online; otherwise it says why in the status line and the video area.
void CQuorvelDlg::playRow(int row) {
    const PlaybackDevice* d = devices_->at(selector_->currentIndex());
    if (row < 0 || row >= results_->rowCount() || d == nullptr) {
        return;
    }
    if (localMode_) {
        // One picture in the video area: a remote playback gives way to the local file.
        playback_->stop();
        video_->clearStatusText();
        video_->clearPicture();
        // Local rows are matched by their name in column 3 among localFiles_.
        local_->startAt(localFiles_.find(results_->item(row, 3)->text().toStdString()));
        showPlaybackState();
        return;
    }
    local_->stop();
    // The recording is asked for on the device selected now.
    const std::string fileName = results_->item(row, 3)->text().toStdString();
    const long long length = results_->item(row, 4)->text().toLongLong();
    title_->setText(text("IDS_STRING107") + "[" + QString::fromStdString(fileName) + "]");
    video_->clearPicture();
    video_->clearStatusText();
    if (d->searchState() != vs::LinkState::Online) {
        // Nothing would come: say why rather than show a black area.
        playback_->stop();
        sayDeviceProblem(d->searchState(), true);
        showPlaybackState();
        return;
    }
    // The timeline's readings stop first, since the device serves one reading at a time.
    if (timeline_ != nullptr) {
        timeline_->stopAll(); // one reading per device: the list's playback takes it
    }
    playingDevice_ = selector_->currentIndex();
    // The baseline for linkChanged, so only drops after this start count as lost.
    playingDrops_ = d->searchLink->drops.load();
    playback_->start(d->searchHandle, fileName, length, d->record.videoType, video_->surface());
    // A start that already finds the connection lost says so at once.
    if (playback_->lost()) {
        video_->setStatusText(text("IDS_PLAYBACK_LOST"));
    }
    showPlaybackState();
}

void CQuorvelDlg::play() {
    if (localMode_) {
        // Clears text, such as a file error left by localChanged, before the pictures come back.
        video_->clearStatusText();
        local_->play();
    } else {
        playback_->play();
    }
    showPlaybackState();
}

void CQuorvelDlg::pause() {
    if (localMode_) {
        local_->pause();
    } else {
        playback_->pause();
    }
    showPlaybackState();
}

void CQuorvelDlg::stop() {
    if (localMode_) {
        local_->stop();
    } else {
        playback_->stop();
    }
    // In both modes the video area is cleared on Stop.
    video_->clearPicture();
    showPlaybackState();
}

// The value means a position within kLocalSliderRange for local playback and within the byte
// slider's range for remote playback.
void CQuorvelDlg::sliderReleased() {
    if (localMode_) {
        local_->seekTo(slider_->value());
    } else {
        playback_->sliderReleased(slider_->value());
    }
    showPlaybackState();
}

QString CQuorvelDlg::timeText() const {
    return timeText_->text();
}

QString CQuorvelDlg::statusText() const {
    return status_->text();
}

// An unknown name keeps the current device. The window comes back from minimised and to the front.
// Only a known device gets a search, and with a valid moment the timeline shows and plays from it.
// A named but unknown device is reported; an empty name only raises the window.
void CQuorvelDlg::showDevice(const QString& device, const QDateTime& from) {
    const int index = selector_->findText(device);
    if (index >= 0) {
        selectDevice(index);
    }
    if (from.isValid()) {
        startDate_->setDate(from.date());
        startTime_->setTime(from.time());
    }
    followNow();
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    if (index >= 0) {
        searchDevice();
        if (from.isValid()) {
            openTimeline()->showMoment(index, from.toMSecsSinceEpoch()); // and played from there
        }
    } else if (!device.isEmpty()) {
        status_->setText(QString::fromStdString(
            vs::filledIn(language_.lookup("IDS_NO_SUCH_DEVICE"), {{"{device}", device.toStdString()}})));
    }
}

void CQuorvelDlg::localChanged(LocalPlayback::Change change) {
    // onChange is cleared in shutdown too; this guard covers a change already on its way.
    if (shutDown_) {
        return;
    }
    if (change == LocalPlayback::Change::Finished) {
        // After the last file: the area cleared as by Stop.
        title_->setText(text("IDS_STRING107"));
        video_->clearPicture();
    } else if (change == LocalPlayback::Change::Started) {
        // The file that plays now: in the title and selected in the list.
        const int index = local_->currentIndex();
        if (index >= 0 && index < localFiles_.count) {
            const QString name = QString::fromUtf8(localFiles_.entries[index].name);
            title_->setText(text("IDS_STRING107") + "[" + name + "]");
            // A row is selected only when the list still shows that file at that index, since a
            // device search or another listing may have replaced the list.
            if (localMode_ && index < results_->rowCount() && results_->item(index, 3) != nullptr &&
                results_->item(index, 3)->text() == name) {
                results_->selectRow(index);
            }
        }
    } else if (change == LocalPlayback::Change::Error) {
        // A file that does not play says so where its pictures would be.
        video_->clearPicture();
        video_->setStatusText(QString::fromStdString(local_->errorText()));
    }
    // In remote mode the transport shows the remote playback, so local changes leave it alone.
    if (localMode_) {
        showLocalState();
    }
}

void CQuorvelDlg::showLocalState() {
    const ProgressSlider& s = local_->slider();
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, kLocalSliderRange);
    slider_->setPageStep(kLocalSliderPage);
    // The handle is not moved while the operator holds it.
    if (!slider_->isSliderDown()) {
        slider_->setValue(s.position);
    }
    slider_->setEnabled(s.enabled);
    timeText_->setText(QString::fromStdString(local_->timeText()));
    playButton_->setEnabled(local_->playEnabled());
    pauseButton_->setEnabled(local_->pauseEnabled());
    stopButton_->setEnabled(true);
}

void CQuorvelDlg::downloadButton() {
    // Local rows name files on this computer, not recordings the device could send.
    if (localMode_) {
        return; // the list shows files of this computer
    }
    const PlaybackDevice* d = devices_->at(selector_->currentIndex());
    const QModelIndexList selected = results_->selectionModel()->selectedRows();
    // Exactly one selected row is needed.
    if (results_->rowCount() == 0 || selected.size() != 1 || d == nullptr) {
        return;
    }
    // Refused while the repair runs, since the file asked for could be one it is still repairing.
    if (repairing_) {
        status_->setText(text("IDS_DL_REPAIRING"));
        return;
    }
    // The recording is asked for on the device selected now, and stored under its name.
    const int row = selected.front().row();
    // The handle, the name and the video type come from the selected device; the recording name
    // and its size come from columns 3 and 4 of the row.
    DownloadChoice choice;
    choice.netHandle = d->downloadHandle;
    choice.recordingName = results_->item(row, 3)->text().toStdString();
    choice.totalBytes = results_->item(row, 4)->text().toLongLong();
    choice.deviceName = platform::fieldText(d->record.name);
    choice.videoType = d->record.videoType;
    downloads_->add(selector_->currentIndex(), choice, platform::monotonicMs());
    downloadsChanged();
}

// One row per job, in the queue's order. Queued and running jobs are cancellable, and a job whose
// device index has no device shows an empty device cell.
void CQuorvelDlg::showDownloadRows() {
    std::vector<CDownloadListDlg::Row> rows;
    for (const DownloadJob& job : downloads_->jobs()) {
        const PlaybackDevice* d = devices_->at(job.device);
        rows.push_back(
            {job.id, QString::fromStdString(job.choice.recordingName),
             d == nullptr ? QString() : QString::fromStdString(platform::fieldText(d->record.name)),
             QString::fromStdString(downloadStateText(job, language_)),
             job.state == DownloadJob::State::Queued || job.state == DownloadJob::State::Running});
    }
    downloadList_->setRows(rows);
}

// Created once with this as parent, and deleted in shutdown. Its callbacks stop the list's
// playback before it plays and refresh the views when it adds downloads. It is returned so
// showDevice can point it at a moment.
CTimelineDlg* CQuorvelDlg::openTimeline() {
    if (timeline_ == nullptr) {
        timeline_ = new CTimelineDlg(libs_, *devices_, *downloads_, language_, this);
        timeline_->beforePlaying = [this] {
            playback_->stop(); // one reading per device: the timeline takes it
            showPlaybackState();
        };
        timeline_->downloadsAdded = [this] { downloadsChanged(); };
    }
    if (timeline_->isMinimized()) {
        timeline_->showNormal();
    }
    timeline_->show();
    timeline_->raise();
    timeline_->activateWindow();
    return timeline_;
}

void CQuorvelDlg::openDownloadList() {
    if (downloadList_ == nullptr) {
        // Made once, then only hidden and shown, so onCancel is set a single time.
        downloadList_ = new CDownloadListDlg(this, language_);
        downloadList_->onCancel = [this](int id) { cancelDownload(id); };
    }
    downloadList_->show();
    // Filled on each opening; later changes reach it through downloadsChanged only while it stays
    // visible.
    showDownloadRows();
    downloadList_->raise();
    downloadList_->activateWindow();
}

void CQuorvelDlg::cancelDownload(int id) {
    // The job may have left the queue since its row was shown.
    const DownloadJob* job = downloads_->find(id);
    if (job == nullptr) {
        return;
    }
    // A download that runs and has not come whole ends only when the operator says so.
    if (job->state == DownloadJob::State::Running && job->received < job->choice.totalBytes &&
        !vs::askOkCancel(this, text("IDS_STRING109"), text("IDS_STRING110"))) {
        return;
    }
    downloads_->cancel(id, platform::monotonicMs());
    downloadsChanged();
}

void CQuorvelDlg::downloadsChanged() {
    // After shutdown the queue is closed and nothing is shown.
    if (shutDown_) {
        return;
    }
    // The title line: the download that changed last, by its name and state.
    if (const DownloadJob* job = downloads_->latest()) {
        QString line = text("IDS_STRING107") + "[" + text("IDS_STRING108") + ": " +
                       QString::fromStdString(job->choice.recordingName) + " " +
                       QString::fromStdString(downloadStateText(*job, language_)) + "]";
        // The waiting count follows, for example one that says 3 jobs wait.
        if (const int waiting = downloads_->waiting(); waiting > 0) {
            line += " " + QString::fromStdString(vs::filledIn(language_.lookup("IDS_DL_WAITING"),
                                                              {{"{count}", std::to_string(waiting)}}));
        }
        title_->setText(line);
    }
    // The dots mark a running download, and the watchdog timer runs only then.
    downloadButton_->setText(downloads_->anyRunning() ? downloadText_ + "..." : downloadText_);
    if (downloads_->anyRunning()) {
        downloadWatch_->start();
    } else {
        downloadWatch_->stop();
    }
    // A hidden list is refreshed when it opens instead.
    if (downloadList_ != nullptr && downloadList_->isVisible()) {
        showDownloadRows();
    }
}

// In local mode the local state is shown instead. Otherwise the slider takes the remote byte
// slider's range, page and position with its signals blocked, and keeps its handle while the
// operator holds it.
void CQuorvelDlg::showPlaybackState() {
    if (localMode_) {
        showLocalState();
        return;
    }
    const ByteSlider& s = playback_->slider();
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, s.maximum);
    slider_->setPageStep(s.page);
    if (!slider_->isSliderDown()) {
        slider_->setValue(s.position);
    }
    slider_->setEnabled(s.enabled);
    playButton_->setEnabled(playback_->playEnabled());
    pauseButton_->setEnabled(playback_->pauseEnabled());
    stopButton_->setEnabled(true);
}

// Runs once. The timeline's lanes and the local graph end while the devices still exist, and the
// local player can no longer call back. Timers stop. The repair is cancelled and joined before
// closeAll, so no thread still works in the downloads folder while its files close.
void CQuorvelDlg::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    if (timeline_ != nullptr) {
        timeline_->releaseLanes(); // its readings and players end while the devices are there
    }
    local_->onChange = nullptr;
    local_->beginSearch(); // the graph stopped and released: no picture and no event after this
    playback_->stop();
    downloadWatch_->stop();
    clock_->stop();
    searchLimit_->stop();
    repairCancel_ = true;
    if (repair_.joinable()) {
        repair_.join();
    }
    downloads_->closeAll(); // each file closed with its index, under its unfinished name
    // Devices go before the timeline is deleted; the libraries end last, after every user of them.
    devices_->release();
    // The timeline's searches are the devices' no longer: it can go.
    delete timeline_;
    timeline_ = nullptr;
    libs_.netDeInit();
    libs_.playUninit();
}

bool CQuorvelDlg::event(QEvent* e) {
    // Posted messages are tried first; any event they do not take goes to QDialog.
    return platform::handleMessageEvent(*this, e) || QDialog::event(e);
}

std::intptr_t CQuorvelDlg::onMessage(const platform::WindowMessage& m) {
    // Messages still queued when shutdown ran are dropped.
    if (shutDown_) {
        return 0;
    }
    if (m.id == kMsgPlaybackProgress) {
        playback_->progress(static_cast<int>(m.first), m.second);
        // The slider follows only when the operator neither holds nor drags it, with signals
        // blocked so the move is not taken as a seek.
        if (!localMode_ && !slider_->isSliderDown() && !playback_->dragging()) {
            const QSignalBlocker quiet(slider_);
            slider_->setValue(playback_->slider().position);
        }
        if (!localMode_) {
            timeText_->setText(QString::fromStdString(remotePositionText(
                playback_->pictureTime(), playback_->slider().position, playback_->slider().maximum)));
        }
    } else if (m.id == kMsgDownloadProgress) {
        downloads_->progress(platform::monotonicMs());
        downloadsChanged();
    } else if (m.id == kMsgSearchRows) {
        takeRows();
    } else if (m.id == kMsgLinkChanged) {
        linkChanged(static_cast<int>(m.first), m.second != 0);
    } else if (m.id == kMsgRepairDone) {
        // Posting is the thread's last step, so the join waits at most for it to return.
        if (repair_.joinable()) {
            repair_.join();
        }
        // What became of the downloads cut by a kill or a crash.
        std::string said;
        // Each non-zero count adds its text, joined by semicolons: with 2 repaired and 1 failed,
        // the line holds the repaired text, then the failed one.
        for (const auto& [count, key] : {std::pair{repairCount_.repaired, "IDS_DL_REPAIRED"},
                                         std::pair{repairCount_.emptied, "IDS_DL_REPAIR_EMPTY"},
                                         std::pair{repairCount_.failed, "IDS_DL_REPAIR_FAILED"}}) {
            if (count > 0) {
                said += (said.empty() ? "" : "; ") +
                        vs::filledIn(language_.lookup(key), {{"{count}", std::to_string(count)}});
            }
        }
        if (!said.empty()) {
            status_->setText(QString::fromStdString(said));
        }
    }
    return 0;
}

// Fixed positions derived from the size. With w 1240, the frame's right edge is 690 and the
// video's is 680. The transport buttons then start at 25 + (665 / 2 - 115) = 242, followed by 342
// and 442. The list sits at x 710, 500 wide.
void CQuorvelDlg::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    const int frameRight = w - kListWidth - 50; // the black frame around the video area
    const int videoRight = frameRight - 10;
    close_->move(w - 20, 0);
    maximise_->move(w - 39, 0);
    minimise_->move(w - 58, 0);
    logo_->move(w - 230, 50);
    // The transport buttons a hundred pixels apart, in the middle of the strip under the video.
    const int first = 25 + std::max(0, (frameRight - 25) / 2 - 115);
    playButton_->move(first, h - 70);
    stopButton_->move(first + 100, h - 70);
    pauseButton_->move(first + 200, h - 70);
    video_->setGeometry(35, 160, videoRight - 35, h - 270);
    slider_->setGeometry(30, h - 100, videoRight - 190, 20);
    timeText_->setGeometry(videoRight - 150, h - 102, 150, 18);
    strip_->setGeometry(25, h - 79, frameRight - 25, 50);
    // The top: the title line, the device and the span, the buttons, the status line; the
    // result list in the right part of the panel.
    title_->setGeometry(20, 8, w - 100, 24);
    selector_->setGeometry(20, 40, 200, 26);
    startDate_->setGeometry(230, 40, 115, 26);
    startTime_->setGeometry(350, 40, 90, 26);
    endDate_->setGeometry(450, 40, 115, 26);
    endTime_->setGeometry(570, 40, 90, 26);
    nowButton_->setGeometry(665, 40, 70, 26);
    int x = 20;
    for (QPushButton* b :
         {searchButton_, localButton_, downloadButton_, downloadsButton_, listButton_, timelineButton_}) {
        b->setGeometry(x, 72, 136, 28);
        x += 144;
    }
    status_->setGeometry(20, 104, w - 270, 22);
    results_->setGeometry(w - kListWidth - 30, 150, kListWidth, h - 180);
    // The strip is lowered so the transport buttons drawn over it stay clickable.
    strip_->lower();
}

// A dark rounded shape offset down and right, then a white one over it, makes the panel and its
// shadow. A grey outline frames the video part, and a black rectangle backs the video area, which
// resizeEvent places 10 pixels inside it.
void CQuorvelDlg::paintEvent(QPaintEvent*) {
    const int w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kVideoColour);
    p.drawRoundedRect(QRect(QPoint(15, 140), QPoint(w - 5, h - 5)), 15, 15);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(QPoint(5, 130), QPoint(w - 15, h - 10)), 15, 15);
    p.setPen(QPen(QColor(193, 193, 193), 1));
    p.setBrush(Qt::NoBrush);
    const int frameRight = w - kListWidth - 50;
    p.drawRoundedRect(QRect(QPoint(15, 140), QPoint(frameRight + 10, h - 20)), 15, 15);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawRect(QRect(QPoint(25, 150), QPoint(frameRight, h - 70)));
}

void CQuorvelDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape never close the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuorvelDlg::mousePressEvent(QMouseEvent* event) {
    // No caption bar: the window is moved by its client area.
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // The offset from the window's corner to the press, kept so the window moves with the
        // pointer without jumping.
        dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void CQuorvelDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragFrom_);
    }
    QDialog::mouseMoveEvent(event);
}

void CQuorvelDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The system menu's about entry, where a Linux user looks for it: a right click on the window.
    const QString about = text("IDS_ABOUTBOX");
    // An empty text from the language file means no menu at all.
    if (about.isEmpty()) {
        return;
    }
    QMenu menu(this);
    menu.addAction(about, this, [this] {
        CAboutDlg box(this);
        box.exec();
    });
    menu.exec(event->globalPos());
}

void CQuorvelDlg::closeEvent(QCloseEvent* event) {
    // shutdown runs before the window closes; the destructor's later call then does nothing.
    shutdown();
    event->accept();
}

} // namespace quorvel
