#include "Quorvel/CQuorvelDlg.h"

#include "Quorvel/CAboutDlg.h"
#include "Quorvel/download/download_target.h"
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
const QColor kVideoColour(31, 26, 23);

} // namespace

CQuorvelDlg::CQuorvelDlg(vs::LibraryApi& libs, const platform::AppFolders& folders)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), libs_(libs), folders_(folders),
      language_(folders) {
    setObjectName("102");
    language_.setSection("Quorvel");
    setWindowIcon(vs::bitmap(128));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QDialog#102 { background: rgb(245, 245, 245); }"
                  "QLabel#1029 { color: rgb(31, 26, 23); font-weight: bold; font-size: 15px; }"
                  "QLabel#1028 { color: white; background: black; }"
                  "QSlider#1016 { background: black; }");

    title_ = withId(new QLabel(this), 1029);
    title_->setTextFormat(Qt::PlainText); // it shows the device's file names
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
    const auto button = [this](int id, const char* key) {
        auto* b = withId(new QPushButton(text(key), this), id);
        b->setAutoDefault(false); // Enter never presses a button
        return b;
    };
    searchButton_ = button(1004, "IDS_STRING113");
    localButton_ = button(1005, "IDS_STRING112");
    downloadButton_ = button(1027, "IDS_STRING114");
    downloadsButton_ = button(1030, "IDS_STRING115");
    downloadText_ = downloadButton_->text();
    results_ = withId(new QTableWidget(0, 5, this), 1014);
    results_->setHorizontalHeaderLabels({text("IDS_STRING105"), text("IDS_STRING103"), text("IDS_STRING106"),
                                         text("IDS_STRING102"), text("IDS_STRING104")});
    int column = 0;
    for (int width : {40, 130, 120, 200, 100}) {
        results_->setColumnWidth(column++, width);
    }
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
    playButton_->setToolTip(text("IDS_STRING116"));
    stopButton_->setToolTip(text("IDS_STRING117"));
    pauseButton_->setToolTip(text("IDS_STRING118"));

    // The search span: today from 00:00:00 up to now.
    const QDateTime now = QDateTime::currentDateTime();
    startDate_->setDate(now.date());
    startTime_->setTime(QTime(0, 0, 0));
    endDate_->setDate(now.date());
    endTime_->setTime(now.time());

    libs_.playInit();
    libs_.netInit(nullptr);
    title_->setText(text("IDS_STRING107"));
    const QPixmap logo = vs::logoWithSubtitle(
        vs::pictureFile(QString::fromStdString(platform::joinPath(folders_.data, "logo.bmp"))),
        text("IDS_LOGO_TEXT"));
    logo_->setPixmap(logo);
    logo_->resize(logo.size());
    logo_->setVisible(!logo.isNull());

    devices_ = std::make_unique<PlaybackDevices>(libs_);
    devices_->load(folders_.listFile());
    for (const PlaybackDevice& d : devices_->devices()) {
        selector_->addItem(QString::fromStdString(platform::fieldText(d.record.name)));
    }
    search_ = std::make_unique<RecordSearch>(libs_, this);
    playback_ = std::make_unique<RemotePlayback>(libs_, this);
    download_ = std::make_unique<RecordDownload>(libs_, this, folders_);
    local_ = std::make_unique<LocalPlayback>(video_->surface());
    local_->onChange = [this](LocalPlayback::Change change) { localChanged(change); };
    downloadWatch_ = new QTimer(this);
    downloadWatch_->setInterval(1000);
    selectDevice(selector_->count() > 0 ? 0 : -1);

    connect(selector_, &QComboBox::currentIndexChanged, this, [this](int index) { selectDevice(index); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { searchDevice(); });
    connect(downloadButton_, &QPushButton::clicked, this, [this] { downloadButton(); });
    connect(localButton_, &QPushButton::clicked, this, [this] { searchLocal(); });
    connect(downloadsButton_, &QPushButton::clicked, this, [this] { listDownloads(); });
    connect(downloadWatch_, &QTimer::timeout, this, [this] { watchDownload(); });
    connect(results_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { playRow(row); });
    connect(playButton_, &QAbstractButton::clicked, this, [this] { play(); });
    connect(stopButton_, &QAbstractButton::clicked, this, [this] { stop(); });
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { pause(); });
    connect(minimise_, &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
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
            QMetaObject::invokeMethod(
                this, [this] { sliderReleased(); }, Qt::QueuedConnection);
        }
    });

    resize(960, 700);
    showPlaybackState();
    playButton_->setEnabled(false); // nothing to play before the first recording
}

CQuorvelDlg::~CQuorvelDlg() {
    shutdown();
}

QString CQuorvelDlg::text(const char* key) const {
    return QString::fromStdString(language_.lookup(key));
}

QString CQuorvelDlg::titleLine() const {
    return title_->text();
}

void CQuorvelDlg::selectDevice(int index) {
    const PlaybackDevice* d = devices_->at(index);
    if (d == nullptr) {
        return;
    }
    deviceName_ = QString::fromStdString(platform::fieldText(d->record.name));
    setWindowTitle(deviceName_);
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
    if (localMode_) {
        video_->clearPicture();
    }
    localMode_ = false;
    const PlaybackDevice* d = devices_->at(selector_->currentIndex());
    if (d == nullptr || !d->recordsSearchable) {
        results_->setRowCount(0);
        showPlaybackState();
        return;
    }
    const RecordQuery query =
        recordQuery(startDate_->date(), startTime_->time(), endDate_->date(), endTime_->time());
    results_->setRowCount(0);
    search_->start(d->searchHandle, query);
    showPlaybackState();
}

void CQuorvelDlg::searchLocal() {
    localMode_ = true;
    local_->beginSearch();
    if (recordRoot_.empty()) {
        recordRoot_ = recordRoot(folders_);
    }
    const RecordQuery span =
        recordQuery(startDate_->date(), startTime_->time(), endDate_->date(), endTime_->time());
    showLocalRows(searchLocalRecordings(recordRoot_, deviceName_.toStdString(), span, localFiles_));
    local_->setFiles(localFiles_);
    showPlaybackState();
}

void CQuorvelDlg::listDownloads() {
    if (devices_->at(selector_->currentIndex()) == nullptr) {
        return;
    }
    // A local playback that runs goes on.
    showLocalRows(quorvel::listDownloads(folders_.downloads, deviceName_.toStdString(), localFiles_));
    local_->setFiles(localFiles_);
    localMode_ = true;
    showPlaybackState();
}

void CQuorvelDlg::showLocalRows(const LocalListing& rows) {
    if (!rows) {
        return; // nothing could be read: the list stays as it is
    }
    results_->setUpdatesEnabled(false);
    results_->setRowCount(static_cast<int>(rows->size()));
    for (int n = 0; n < static_cast<int>(rows->size()); ++n) {
        for (int c = 0; c < kLocalColumns; ++c) {
            results_->setItem(n, c, new QTableWidgetItem(QString::fromStdString((*rows)[n].columns[c])));
        }
    }
    results_->setUpdatesEnabled(true);
}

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

void CQuorvelDlg::takeRows() {
    const auto cell = [](const QString& text) { return new QTableWidgetItem(text); };
    const std::vector<FoundRecording> rows = search_->take();
    if (localMode_) {
        return; // late rows of a device search: the list shows local files now
    }
    // One batch at a time, and never more rows than a search may bring.
    const int first = results_->rowCount();
    const int count = static_cast<int>(
        std::min<std::size_t>(rows.size(), RecordSearch::kMaxWaiting - static_cast<std::size_t>(first)));
    results_->setUpdatesEnabled(false);
    results_->setRowCount(first + count);
    for (int i = 0; i < count; ++i) {
        const FoundRecording& r = rows[static_cast<std::size_t>(i)];
        const int n = first + i;
        results_->setItem(n, 0, cell(QString::number(n + 1)));
        results_->setItem(n, 1, cell(QString::fromStdString(r.dateText)));
        results_->setItem(n, 2, cell(QString()));
        results_->setItem(n, 3, cell(QString::fromStdString(r.fileName)));
        results_->setItem(n, 4, cell(QString::number(r.fileSize)));
    }
    results_->setUpdatesEnabled(true);
}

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
    playback_->start(d->searchHandle, fileName, length, d->record.videoType, video_->surface());
    showPlaybackState();
}

void CQuorvelDlg::play() {
    if (localMode_) {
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
    video_->clearPicture();
    showPlaybackState();
}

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

void CQuorvelDlg::localChanged(LocalPlayback::Change change) {
    if (shutDown_) {
        return;
    }
    if (change == LocalPlayback::Change::Finished) {
        title_->setText(text("IDS_STRING107"));
    } else if (change == LocalPlayback::Change::Error) {
        // A file that does not play says so where its pictures would be.
        video_->clearPicture();
        video_->setStatusText(QString::fromStdString(local_->errorText()));
    }
    if (localMode_) {
        showLocalState();
    }
}

void CQuorvelDlg::showLocalState() {
    const ProgressSlider& s = local_->slider();
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, kLocalSliderRange);
    slider_->setPageStep(kLocalSliderPage);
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
    if (download_->downloading()) {
        endDownload();
    } else if (!localMode_) {
        startDownload();
    }
}

void CQuorvelDlg::startDownload() {
    const PlaybackDevice* d = devices_->at(selector_->currentIndex());
    const QModelIndexList selected = results_->selectionModel()->selectedRows();
    if (results_->rowCount() == 0 || selected.size() != 1 || d == nullptr) {
        return;
    }
    // The recording is asked for on the device selected now, and stored under its name.
    const int row = selected.front().row();
    DownloadChoice choice;
    choice.netHandle = d->downloadHandle;
    choice.recordingName = results_->item(row, 3)->text().toStdString();
    choice.totalBytes = results_->item(row, 4)->text().toLongLong();
    choice.deviceName = platform::fieldText(d->record.name);
    choice.videoType = d->record.videoType;
    switch (download_->start(choice, platform::monotonicMs())) {
    case RecordDownload::Start::AlreadyThere:
        vs::showMessage(this, QMessageBox::Information, text("IDS_STRING109"), text("IDS_STRING111"));
        return;
    case RecordDownload::Start::Started:
        break;
    default:
        return;
    }
    title_->setText(QString::fromStdString(downloadStartTitle(language_.lookup("IDS_STRING107"),
                                                              language_.lookup("IDS_STRING108"),
                                                              choice.recordingName, 0, choice.totalBytes)));
    downloadButton_->setText(downloadText_ + "...");
    downloadWatch_->start();
}

void CQuorvelDlg::downloadProgress() {
    if (!download_->downloading()) {
        return;
    }
    const bool whole = download_->progress(platform::monotonicMs());
    title_->setText(QString::fromStdString(
        downloadProgressTitle(language_.lookup("IDS_STRING107"), language_.lookup("IDS_STRING108"),
                              download_->recordingName(), download_->received(), download_->total())));
    if (whole) {
        QTimer::singleShot(0, this, [this] { endDownload(); });
    }
}

void CQuorvelDlg::watchDownload() {
    if (download_->watchdog(platform::monotonicMs()) == RecordDownload::Watch::Running) {
        return;
    }
    title_->setText(QString::fromStdString(
        downloadStallTitle(language_.lookup("IDS_STRING107"), language_.lookup("IDS_STRING108"),
                           download_->recordingName(), download_->received(), download_->total())));
    downloadWatch_->stop();
    QTimer::singleShot(0, this, [this] { endDownload(); });
}

void CQuorvelDlg::endDownload() {
    if (!download_->downloading()) {
        return;
    }
    downloadWatch_->stop();
    // A download that has not come whole ends only when the operator says so; otherwise it goes
    // on (without the watchdog).
    if (!download_->whole() && !vs::askOkCancel(this, text("IDS_STRING109"), text("IDS_STRING110"))) {
        return;
    }
    if (!download_->downloading()) {
        return; // ended meanwhile (the window closed while the question was open)
    }
    if (!download_->stop()) {
        // Nothing, or not all of it, reached the disk: the title says so.
        title_->setText(QString::fromStdString(downloadErrorTitle(language_.lookup("IDS_STRING107"),
                                                                  language_.lookup("IDS_STRING108"),
                                                                  download_->recordingName())));
    }
    downloadButton_->setText(downloadText_);
}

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

void CQuorvelDlg::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    local_->onChange = nullptr;
    local_->beginSearch(); // the graph stopped and released: no picture and no event after this
    playback_->stop();
    downloadWatch_->stop();
    download_->stop(); // the file closed whole, whatever had come
    devices_->release();
    libs_.netDeInit();
    libs_.playUninit();
}

bool CQuorvelDlg::event(QEvent* e) {
    return platform::handleMessageEvent(*this, e) || QDialog::event(e);
}

std::intptr_t CQuorvelDlg::onMessage(const platform::WindowMessage& m) {
    if (shutDown_) {
        return 0;
    }
    if (m.id == kMsgPlaybackProgress) {
        playback_->progress(static_cast<int>(m.first), m.second);
        if (!localMode_ && !slider_->isSliderDown() && !playback_->dragging()) {
            const QSignalBlocker quiet(slider_);
            slider_->setValue(playback_->slider().position);
        }
    } else if (m.id == kMsgDownloadProgress) {
        downloadProgress();
    } else if (m.id == kMsgSearchRows) {
        takeRows();
    }
    return 0;
}

void CQuorvelDlg::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    close_->move(w - 20, 0);
    maximise_->move(w - 39, 0);
    minimise_->move(w - 58, 0);
    logo_->move(w - 230, 50);
    playButton_->move(220, h - 70);
    stopButton_->move(320, h - 70);
    pauseButton_->move(420, h - 70);
    video_->setGeometry(35, 160, w - 325, h - 270);
    slider_->setGeometry(30, h - 100, w - 430, 20);
    timeText_->setGeometry(w - 400, h - 100, 110, 15);
    strip_->setGeometry(25, h - 79, w - 305, 50);
    // The top: the title line, the device and the span, the four buttons; the result list in the
    // right part of the panel.
    title_->setGeometry(20, 8, w - 100, 24);
    selector_->setGeometry(20, 50, 200, 26);
    startDate_->setGeometry(230, 50, 115, 26);
    startTime_->setGeometry(350, 50, 90, 26);
    endDate_->setGeometry(450, 50, 115, 26);
    endTime_->setGeometry(570, 50, 90, 26);
    int x = 20;
    for (QPushButton* b : {searchButton_, localButton_, downloadButton_, downloadsButton_}) {
        b->setGeometry(x, 88, 130, 28);
        x += 140;
    }
    results_->setGeometry(w - 260, 150, 230, h - 180);
    strip_->lower();
}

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
    p.drawRoundedRect(QRect(QPoint(15, 140), QPoint(w - 270, h - 20)), 15, 15);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawRect(QRect(QPoint(25, 150), QPoint(w - 280, h - 70)));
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
    shutdown();
    event->accept();
}

} // namespace quorvel
