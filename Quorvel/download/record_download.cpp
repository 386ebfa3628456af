#include "Quorvel/download/record_download.h"

#include "Quorvel/download/download_target.h"
#include "platform/file_system.h"
#include "platform/qt/window_messages.h"

#include <ctime>
#include <filesystem>

namespace quorvel {

RecordDownload::RecordDownload(vs::LibraryApi& libs, QObject* receiver, const platform::AppFolders& folders)
    : libs_(libs), receiver_(receiver), downloadsFolder_(folders.downloads), logFolder_(folders.logFolder()) {
}

RecordDownload::~RecordDownload() {
    stop();
}

RecordDownload::Start RecordDownload::start(const DownloadChoice& choice, std::int64_t nowMs) {
    if (downloading_) {
        return Start::Running;
    }
    const std::string fileName = downloadFileName(choice.recordingName);
    if (fileName.empty()) {
        return Start::NoName;
    }
    const std::string folder =
        platform::joinPath(downloadsFolder_, platform::safeFolderName(choice.deviceName));
    const std::string path = platform::joinPath(folder, fileName);
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        return Start::AlreadyThere; // (a link in its place counts as there: it is never written through)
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
    progressPosted_ = false;
    netHandle_ = choice.netHandle;
    lastProgressMs_ = nowMs;
    downloading_ = true;
    libs_.recordStart(netHandle_, choice.recordingName.c_str(), &RecordDownload::onFrame, this);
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
    lastProgressMs_ = nowMs;
    return whole();
}

RecordDownload::Watch RecordDownload::watchdog(std::int64_t nowMs) const {
    if (!downloading_ || nowMs - lastProgressMs_ <= kStallMs) {
        return Watch::Running;
    }
    return nearlyWhole(received_, total_) ? Watch::StalledNearlyWhole : Watch::StalledError;
}

bool RecordDownload::whole() const {
    return total_ > 0 && received_ >= total_;
}

bool RecordDownload::stop() {
    if (!downloading_.exchange(false)) {
        return false;
    }
    // No frame callback follows once this returns: only then is the file closed.
    libs_.recordStop(netHandle_);
    netHandle_ = 0;
    // A callback that outlived the library's wait finds the writer closed and writes nothing.
    const std::shared_ptr<AviWriter> writer = writer_.exchange(nullptr);
    const bool written = writer->close();
    files_ = writer->files();
    return written;
}

int RecordDownload::onFrame(const unsigned char* frame, int length, void* user) noexcept {
    auto* self = static_cast<RecordDownload*>(user);
    if (!self->downloading_ || frame == nullptr || length <= 0) {
        return 0;
    }
    if (const std::shared_ptr<AviWriter> writer = self->writer_.load()) {
        writer->feed(frame, length);
    }
    self->received_ += length;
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
