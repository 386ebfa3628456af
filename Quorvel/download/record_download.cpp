#include "Quorvel/download/record_download.h"

#include "Quorvel/download/download_target.h"
#include "frame_header.h"
#include "frame_timeline.h"
#include "platform/file_system.h"
#include "platform/qt/window_messages.h"
#include "recording_span.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvel {

namespace {
constexpr long long kSpanBytesPerMs = 500; // 4 Mbit/s
constexpr long long kSpanEndSlackMs = 200;
} // namespace

RecordDownload::RecordDownload(vs::LibraryApi& libs, QObject* receiver, const platform::AppFolders& folders)
    : libs_(libs), receiver_(receiver), downloadsFolder_(folders.downloads), logFolder_(folders.logFolder()) {
}

RecordDownload::~RecordDownload() {
    stop();
}

RecordDownload::Start RecordDownload::check(const std::string& downloadsFolder, const DownloadChoice& choice,
                                            int& folderError) {
    folderError = 0;
    const std::string fileName = downloadFileName(choice.recordingName);
    if (fileName.empty()) {
        return Start::NoName;
    }
    const std::string folder =
        platform::joinPath(downloadsFolder, platform::safeFolderName(choice.deviceName));
    std::error_code error;
    if (std::filesystem::symlink_status(platform::joinPath(folder, fileName), error).type() !=
        std::filesystem::file_type::not_found) {
        return Start::AlreadyThere; // (a link in its place counts as there: it is never written through)
    }
    // A recorder's span is measured in milliseconds: its room is reckoned at 4 Mbit/s.
    const bool span = onvif::readSpanName(choice.recordingName).has_value();
    folderError = folderProblem(folder, span ? choice.totalBytes * kSpanBytesPerMs : choice.totalBytes);
    return folderError != 0 ? Start::FolderUnusable : Start::Started;
}

RecordDownload::Start RecordDownload::start(const DownloadChoice& choice, std::int64_t nowMs) {
    if (downloading_) {
        return Start::Running;
    }
    const std::string fileName = downloadFileName(choice.recordingName);
    const std::string folder =
        platform::joinPath(downloadsFolder_, platform::safeFolderName(choice.deviceName));
    const std::string path = platform::joinPath(folder, fileName);
    folder_ = folder;
    if (const Start checked = check(downloadsFolder_, choice, folderError_); checked != Start::Started) {
        return checked;
    }
    // The rate of the device's kind of video, when the recording's time stamps do not tell it.
    const bool mjpeg = choice.videoType == 3;
    auto writer = std::make_shared<AviWriter>(mjpeg ? 25 : 16, mjpeg);
    writer->setNames(folder, fileName);
    writer_ = std::move(writer);
    recordingName_ = choice.recordingName;
    filePath_ = path;
    files_.clear();
    total_ = choice.totalBytes;
    received_ = 0;
    const auto span = onvif::readSpanName(choice.recordingName);
    spanStartMs_ = span ? span->start * 1000 : 0;
    lastSpanMs_ = -1;
    framePeriodMs_ = 0;
    lastReceived_ = 0;
    progressPosted_ = false;
    netHandle_ = choice.netHandle;
    lastProgressMs_ = nowMs;
    downloading_ = true;
    if (libs_.recordStart(netHandle_, choice.recordingName.c_str(), &RecordDownload::onFrame, this) != 0) {
        // Not connected: nothing was asked, nothing was written.
        downloading_ = false;
        writer_.exchange(nullptr)->close();
        netHandle_ = 0;
        return Start::Offline;
    }
    appendLog(choice);
    return Start::Started;
}

void RecordDownload::appendLog(const DownloadChoice& choice) const {
    if (!platform::createFolders(logFolder_)) {
        return;
    }
    // (Without its line the download goes on.)
    platform::appendToLog(platform::joinPath(logFolder_, "download.log"),
                          downloadLogLine(std::time(nullptr), choice.recordingName, choice.totalBytes));
}

bool RecordDownload::progress(std::int64_t nowMs) {
    progressPosted_ = false;
    if (!downloading_) {
        return false;
    }
    // Only bytes of its own count as progress (the queue asks every transfer at each message).
    if (const long long received = received_.load(); received != lastReceived_) {
        lastReceived_ = received;
        lastProgressMs_ = nowMs;
    }
    return whole();
}

RecordDownload::Watch RecordDownload::watchdog(std::int64_t nowMs) const {
    if (!downloading_ || nowMs - lastProgressMs_ <= kStallMs) {
        return Watch::Running;
    }
    return nearlyWhole(received_, total_) ? Watch::StalledNearlyWhole : Watch::StalledError;
}

bool RecordDownload::whole() const {
    // A span's last picture begins a frame or two before its end.
    const long long slack = spanStartMs_ != 0 ? std::max<long long>(kSpanEndSlackMs, 2 * framePeriodMs_) : 0;
    return total_ > 0 && received_ >= total_ - slack;
}

RecordDownload::End RecordDownload::stop() {
    if (!downloading_.exchange(false)) {
        return End::Unfinished;
    }
    // No frame callback follows once this returns: only then is the file closed.
    libs_.recordStop(netHandle_);
    netHandle_ = 0;
    // A callback that outlived the library's wait finds the writer closed and writes nothing.
    const std::shared_ptr<AviWriter> writer = writer_.exchange(nullptr);
    const bool written = writer->close();
    files_ = writer->files();
    if (!written) {
        return End::WriteFailed;
    }
    if (!whole()) {
        return End::Unfinished;
    }
    // Whole: each file takes its finished name, the first one last, so that a finished first
    // part always has its further parts beside it. When one cannot, those already renamed go
    // back: the download stays unfinished as a whole.
    std::vector<std::string> renamed;
    for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
        const std::string finished = finishedName(*f);
        if (!renameWithoutReplacing(*f, finished)) {
            for (const std::string& back : renamed) {
                renameWithoutReplacing(back, unfinishedName(back));
            }
            files_ = writer->files();
            return End::Unfinished;
        }
        renamed.push_back(finished);
    }
    for (std::string& f : files_) {
        f = finishedName(f);
    }
    return End::Finished;
}

bool RecordDownload::renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without that rename (some network and user-space ones): a second name that
    // is refused when taken, then the first one goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // Nor links (FAT and the like): a plain rename when nothing has the name.
    struct stat st {};
    return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

int RecordDownload::folderProblem(const std::string& folder, long long bytes) {
    errno = 0;
    if (!platform::createFolders(folder)) {
        const int error = errno;
        return error != 0 ? error : ENOTDIR;
    }
    if (const int error = platform::folderWriteError(folder); error != 0) {
        return error;
    }
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) == 0 && bytes > 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize <
            static_cast<unsigned long long>(bytes)) {
        return ENOSPC;
    }
    return 0;
}

int RecordDownload::onFrame(const unsigned char* frame, int length, void* user) noexcept {
    auto* self = static_cast<RecordDownload*>(user);
    if (!self->downloading_ || frame == nullptr || length <= 0) {
        return 0;
    }
    if (const std::shared_ptr<AviWriter> writer = self->writer_.load()) {
        writer->feed(frame, length);
    }
    if (const std::int64_t spanStart = self->spanStartMs_; spanStart == 0) {
        self->received_ += length;
    } else if (static_cast<std::size_t>(length) >= sizeof(FrameHeader)) {
        // A span: how far into it the pictures have come (sound does not say), a step at most
        // as long as the file's own longest gap: a recorder's time stamp that leaps ahead does not
        // make a cut download whole.
        FrameHeader h;
        std::memcpy(&h, frame, sizeof h);
        const long long reached = std::int64_t{h.frameSeconds} * 1000 + h.frameMillis - spanStart;
        const long long before = self->received_;
        if (h.frameType != FRAME_TYPE_AUDIO && reached > before) {
            if (self->lastSpanMs_ >= 0 && reached > self->lastSpanMs_) {
                self->framePeriodMs_ =
                    std::min<long long>(reached - self->lastSpanMs_, avi::FrameTimeline::kMaxGapMs);
            }
            self->received_ = std::min<long long>(reached, before + avi::FrameTimeline::kMaxGapMs);
        }
        if (h.frameType != FRAME_TYPE_AUDIO) {
            self->lastSpanMs_ = reached;
        }
    }
    if (!self->progressPosted_.exchange(true)) {
        try {
            platform::postMessage(self->receiver_, kMsgDownloadProgress);
        } catch (...) {
            self->progressPosted_ = false; // no memory for the message: the next frame tries again
        }
    }
    return 0;
}

} // namespace quorvel
