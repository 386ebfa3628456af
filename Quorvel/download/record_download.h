// RecordDownload: one download at a time of a recording stored on a device, on the device's
// second network instance so that a playback can run beside it. The library delivers the frames
// on a thread of its own; they go into an AviWriter below <downloads folder>/<device>/, and reach
// the user-interface thread only as one posted kMsgDownloadProgress at a time. Its owner shows the
// progress, runs the watchdog each second, and asks before ending a download that has not come
// whole.
#pragma once

#include "Quorvel/download/avi_writer.h"
#include "common/library_api.h"
#include "platform/app_folders.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

constexpr unsigned kMsgDownloadProgress = 1125;

// The recording to download, as the selected row and device give it.
struct DownloadChoice {
    std::uint32_t netHandle = 0; // the device's download instance
    std::string recordingName;   // its name on the device
    long long totalBytes = 0;    // its length as the search listed it
    std::string deviceName;      // names the folder
    int videoType = 0;           // 3: Motion JPEG
};

class RecordDownload {
public:
    // A download that has shown no progress for this long has stalled.
    static constexpr std::int64_t kStallMs = 10000;

    // Refusals: the finished file is there; the name gives no file name; one runs; the folder
    // cannot take the file (folderError() says why); the device's instance is not connected.
    enum class Start { Started, AlreadyThere, NoName, Running, FolderUnusable, Offline };
    // How a download ended: whole under its finished name; cut (its files keep their unfinished
    // names, each closed with its index); its files could not be written.
    enum class End { Finished, Unfinished, WriteFailed };
    enum class Watch { Running, StalledNearlyWhole, StalledError };

    RecordDownload(vs::LibraryApi& libs, QObject* receiver, const platform::AppFolders& folders);
    ~RecordDownload(); // ends a running download, its file closed whole
    RecordDownload(const RecordDownload&) = delete;
    RecordDownload& operator=(const RecordDownload&) = delete;

    // Starts the download (nowMs: the monotonic clock) and appends its line to log/download.log.
    // Before anything is asked of the device the folder is made and tried: a file must be
    // creatable there and the free room must take the recording's length. The unfinished files
    // of an earlier try of the same recording are replaced.
    Start start(const DownloadChoice& choice, std::int64_t nowMs);
    // What start would refuse before it asks the device: NoName, AlreadyThere, FolderUnusable
    // (with folderError), else Started.
    static Start check(const std::string& downloadsFolder, const DownloadChoice& choice, int& folderError);
    // The folder's problem at the last FolderUnusable: an errno (EACCES, EROFS, ENOSPC, …).
    int folderError() const { return folderError_; }
    const std::string& folder() const { return folder_; }
    // kMsgDownloadProgress, on the user-interface thread: true when the whole length has come.
    bool progress(std::int64_t nowMs);
    // Each second while a download runs.
    Watch watchdog(std::int64_t nowMs) const;
    // Ends the download: no frame comes once the reading has stopped, then the files are closed
    // with their index; when the whole length came and every file was written they take their
    // finished names (never over a file that is there).
    End stop();

    bool downloading() const { return downloading_.load(); }
    bool whole() const;
    long long received() const { return received_.load(); }
    long long total() const { return total_; }
    const std::string& recordingName() const { return recordingName_; }
    // The file the download goes to (its finished full path) and the files it wrote (more than
    // one when the picture size changed; after stop under the names they were left with), as of
    // the last start.
    const std::string& filePath() const { return filePath_; }
    const std::vector<std::string>& files() const { return files_; }

    // The library's frame callback (user: this).
    static int onFrame(const unsigned char* frame, int length, void* user) noexcept;

private:
    void appendLog(const DownloadChoice& choice) const;
    // 0 when the folder is there (made when missing), takes a new file and has room for bytes.
    static int folderProblem(const std::string& folder, long long bytes);
    // Renames, never over a file that is there.
    static bool renameWithoutReplacing(const std::string& from, const std::string& to);

    vs::LibraryApi& libs_;
    QObject* receiver_;
    const std::string downloadsFolder_;
    const std::string logFolder_;
    // Taken by the frame callback for each frame: a callback never finds a writer gone.
    std::atomic<std::shared_ptr<AviWriter>> writer_;
    std::uint32_t netHandle_ = 0;
    std::atomic<bool> downloading_{false};
    std::atomic<long long> received_{0};
    std::atomic<bool> progressPosted_{false};
    long long total_ = 0;
    // A standard recorder's span: its start (ms since 1970), and received_ and total_ count
    // milliseconds of it; 0: bytes.
    std::atomic<std::int64_t> spanStartMs_{0};
    std::atomic<long long> lastSpanMs_{-1};   // the last picture's time in the span (frame thread)
    std::atomic<long long> framePeriodMs_{0}; // between the last two pictures
    std::string recordingName_;
    std::string filePath_;
    std::string folder_;
    int folderError_ = 0;
    std::vector<std::string> files_;
    std::int64_t lastProgressMs_ = 0;
    long long lastReceived_ = 0;
};

} // namespace quorvel
