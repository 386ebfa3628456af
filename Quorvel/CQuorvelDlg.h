// CQuorvelDlg: the playback program's one window (dialog 102), without a caption bar: the device
// selector and the search span, the result list, the video area with its byte slider and the
// transport buttons. The work is done by the playback classes (playback/); this window shows their
// state and passes the operator's actions on.
#pragma once

#include "Quorvel/download/download_queue.h"
#include "Quorvel/download/download_repair.h"
#include "Quorvel/local/local_files.h"
#include "Quorvel/local/local_playback.h"
#include "Quorvel/playback/playback_devices.h"
#include "Quorvel/playback/record_search.h"
#include "Quorvel/playback/remote_playback.h"
#include "common/language.h"
#include "platform/qt/window_messages.h"

#include <QDateTime>
#include <QDialog>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QTimeEdit;
class QTimer;

namespace vs {
class CBmpButton;
class PictureArea;
} // namespace vs

namespace quorvel {

class CDownloadListDlg;
class CTimelineDlg;

class CQuorvelDlg : public QDialog, public platform::MessageHandler {
public:
    CQuorvelDlg(vs::LibraryApi& libs, const platform::AppFolders& folders);
    ~CQuorvelDlg() override;

    // Operator actions, as the controls send them (tests call them too).
    void selectDevice(int index);
    void searchDevice();   // 1004
    void searchLocal();    // 1005: the device's local recordings in the span
    void listDownloads();  // 1030: the device's downloaded files
    void playRow(int row); // double click on a row of 1014
    void play();           // 1017
    void stop();           // 1018
    void pause();          // 1019
    void sliderReleased(); // end of a slider move
    // 1027: queues a download of the selected row's recording; it starts when its device has no
    // other one running.
    void downloadButton();
    // The list of queued, running and ended downloads (1032), where one can be cancelled.
    void openDownloadList();
    // The timeline window (made at the first call), brought forward.
    CTimelineDlg* openTimeline();
    CTimelineDlg* timeline() { return timeline_; }
    // Ends the download (after a question when it runs and has not come whole).
    void cancelDownload(int id);
    // The end of the span follows the current time again (the "now" button).
    void followNow();
    // From a script or the live client: this device and the span from that moment to now, then a
    // search; the window comes to the front.
    void showDevice(const QString& device, const QDateTime& from);
    // Searches the selected device (again each second while it is still connecting, at most 30
    // times) and plays the newest recording found: the --play-newest start of the demo.
    void playNewestWhenFound();
    // What closing does before the window goes: the playback stopped, every device's instances
    // destroyed, the libraries released. Runs once, at the first close.
    void shutdown();

    QTableWidget* results() { return results_; }
    vs::PictureArea* videoArea() { return video_; }
    QSlider* slider() { return slider_; }
    RemotePlayback& playback() { return *playback_; }
    DownloadQueue& downloads() { return *downloads_; }
    CDownloadListDlg* downloadList() { return downloadList_; }
    QString statusText() const;
    bool endFollowsNow() const { return endFollowsNow_; }
    bool repairing() const { return repairing_.load(); }
    LocalPlayback& localPlayback() { return *local_; }
    bool localMode() const { return localMode_; }
    QString timeText() const;
    QPushButton* downloadButtonWidget() { return downloadButton_; }
    const PlaybackDevices& devices() const { return *devices_; }
    QString titleLine() const;
    const QString& deviceName() const { return deviceName_; }
    QDateEdit* startDate() { return startDate_; }
    QTimeEdit* startTime() { return startTime_; }
    QDateEdit* endDate() { return endDate_; }
    QTimeEdit* endTime() { return endTime_; }

    std::intptr_t onMessage(const platform::WindowMessage& message) override;
    bool event(QEvent* event) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {} // Escape never closes the window

private:
    QString text(const char* key) const;
    void showPlaybackState();
    void showLocalState();
    void localChanged(LocalPlayback::Change change);
    void showLocalRows(const LocalListing& rows);
    void takeRows();
    void searchEnded(int status);
    void linkChanged(int device, bool download);
    void sayDeviceProblem(vs::LinkState state, bool forPlayback);
    QString spanText() const;
    void setEndToNow();
    void downloadsChanged();
    void showDownloadRows(); // the download list's rows (only while it is shown)
    void startRepair();

    vs::LibraryApi& libs_;
    platform::AppFolders folders_;
    vs::CLanguage language_;
    std::unique_ptr<PlaybackDevices> devices_;
    std::unique_ptr<RecordSearch> search_;
    std::unique_ptr<RemotePlayback> playback_;
    std::unique_ptr<DownloadQueue> downloads_;
    CDownloadListDlg* downloadList_ = nullptr;
    CTimelineDlg* timeline_ = nullptr;
    QTimer* downloadWatch_;
    QString downloadText_; // the button's own text
    QTimer* clock_;        // the end of the span follows the time
    bool endFollowsNow_ = true;
    QTimer* searchLimit_;      // runs while a search runs: a device that never says it ended
    bool searchWaits_ = false; // asked while the device was still connecting
    QString searchSpan_;       // the span of the last search, as it was asked
    int playingDevice_ = -1;
    unsigned playingDrops_ = 0;             // the playing device's drops when it was last looked at
    std::map<int, unsigned> downloadDrops_; // each device's download drops, as last looked at
    std::thread repair_;                    // the repair of cut downloads, at start
    std::atomic<bool> repairing_{false};
    std::atomic<bool> repairCancel_{false};
    DownloadRepairCount repairCount_; // written by the repair before its message
    bool localMode_ = false;          // the list shows local files: the transport acts on local playback
    LocalFileTable localFiles_;
    std::string recordRoot_; // read at the first local search
    std::unique_ptr<LocalPlayback> local_;
    QString deviceName_;
    QPoint dragFrom_;
    bool dragging_ = false;
    bool shutDown_ = false;
    int newestTries_ = 0;
    int rowsSeen_ = -1;

    QLabel* title_;
    QLabel* status_;
    QPushButton* nowButton_;
    QPushButton* listButton_;
    QPushButton* timelineButton_;
    QComboBox* selector_;
    QDateEdit* startDate_;
    QTimeEdit* startTime_;
    QDateEdit* endDate_;
    QTimeEdit* endTime_;
    QPushButton* searchButton_;
    QPushButton* localButton_;
    QPushButton* downloadButton_;
    QPushButton* downloadsButton_;
    QTableWidget* results_;
    vs::PictureArea* video_;
    QSlider* slider_;
    QLabel* timeText_;
    QLabel* logo_;
    QLabel* strip_;
    vs::CBmpButton* playButton_;
    vs::CBmpButton* stopButton_;
    vs::CBmpButton* pauseButton_;
    vs::CBmpButton* minimise_;
    vs::CBmpButton* maximise_;
    vs::CBmpButton* close_;
};

} // namespace quorvel
