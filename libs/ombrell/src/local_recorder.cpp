#include "local_recorder.h"

#include "platform/file_system.h"
#include "record_layout.h"
#include "video_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace ombrell {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxQueuedFrames = 512;
constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;
constexpr auto kReserveInterval = 10s;
constexpr auto kFlushInterval = 1s;
constexpr auto kSyncInterval = 5s;
constexpr int kFramesPerSecond = 25;
constexpr std::size_t kMaxAudioSamples = 8192;
// Whatever the settings, a file ends after this much of its time: the muxer's index of a file is
// held in memory until the file is closed.
constexpr std::int64_t kMaxFileMs = 2 * 3600 * 1000;
// Pictures and pieces of sound in one file (each one an entry of the index): at this many the file
// ends at the next key frame, at twice as many at once (a device that sends no more key frames).
constexpr std::int64_t kMaxFileChunks = 2 * 3600 * 25 * 2;
// A file of one picture format lasts at least this long (of arrival) before another format's key
// frame begins the next one.
constexpr std::int64_t kMinFormatFileMs = 10000;

// A frame's arrival on the steady clock, in milliseconds.
std::int64_t arrivalMs(const Frame& frame) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(frame.arrived.time_since_epoch()).count();
}

std::string fieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

} // namespace

RecorderSettings RecorderSettings::from(const RecordParams& p) {
    RecorderSettings s;
    s.folder = fieldText(p.folder, sizeof p.folder);
    s.deviceName = fieldText(p.deviceName, sizeof p.deviceName);
    s.maxBytes = p.fileLengthMB > 0 ? static_cast<std::uint64_t>(p.fileLengthMB) * 1024 * 1024 : 0;
    s.maxDurationMs = p.timeLengthMin > 0 ? static_cast<std::int64_t>(p.timeLengthMin) * 60 * 1000 : 0;
    s.reserveBytes = p.reserveMB > 0 ? static_cast<std::uint64_t>(p.reserveMB) * 1024 * 1024 : 0;
    s.overwrite = p.overwrite != 0;
    return s;
}

LocalRecorder::LocalRecorder(RecorderSettings settings, FreeSpace freeSpace, WallClock clock)
    : settings_(std::move(settings)), freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(&freeBytes)),
      clock_(clock ? std::move(clock) : WallClock([] { return std::time(nullptr); })),
      timeline_(kFramesPerSecond), thread_([this] { run(); }) {}

LocalRecorder::~LocalRecorder() {
    stop();
}

void LocalRecorder::push(const Frame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !recording_) {
            return;
        }
        const bool full = queue_.size() >= kMaxQueuedFrames || queuedBytes_ > kMaxQueuedBytes;
        if (frame.video()) {
            if (full || (skipToKey_ && !frame.key())) {
                // The disk does not keep up: the file goes on at the next key frame.
                skipToKey_ = true;
                ++dropped_;
                return;
            }
            skipToKey_ = false;
        } else if (full) {
            ++dropped_;
            return;
        }
        queuedBytes_ += frame.bytes->size();
        queue_.push_back(frame);
    }
    ready_.notify_one();
}

void LocalRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    recording_ = false;
}

std::size_t LocalRecorder::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<std::string> LocalRecorder::closedFiles() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void LocalRecorder::run() {
    lastReserveCheck_ = std::chrono::steady_clock::now();
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                break; // stopping, and everything received is written
            }
            frame = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= frame.bytes->size();
        }
        if (recording_) {
            write(frame);
        }
    }
    closeFile();
}

void LocalRecorder::write(const Frame& frame) {
    const auto now = std::chrono::steady_clock::now();
    if (file_.isOpen() && now - lastReserveCheck_ >= kReserveInterval) {
        lastReserveCheck_ = now;
        if (!keepReserve()) {
            closeFile();
            recording_ = false;
            return;
        }
    }
    if (frame.video()) {
        if (file_.isOpen() && (timeline_.overrun(arrivalMs(frame)) || (overrunToKey_ && !frame.key()))) {
            // Frames much faster than the file's rate (a device's clock racing ahead): left out
            // until the file is back near the time they took to come, and then from a key frame.
            overrunToKey_ = true;
            ++dropped_;
            return;
        }
        overrunToKey_ = false;
        if (file_.isOpen()) {
            const std::int64_t elapsed = timeline_.place(frame.timeMs(), arrivalMs(frame));
            rollPending_ = rollPending_ ||
                           (settings_.maxBytes != 0 &&
                            static_cast<std::uint64_t>(file_.bytesWritten()) >= settings_.maxBytes) ||
                           (settings_.maxDurationMs != 0 && elapsed >= settings_.maxDurationMs) ||
                           elapsed >= kMaxFileMs || chunksInFile_ >= kMaxFileChunks;
            // A key frame of another codec or picture size begins a file of its own: one file holds
            // one video format.
            const avi::VideoFormat& format = file_.format();
            const bool otherFormat =
                frame.key() &&
                (media::videoCodecOf(frame.header.codec).value_or(format.codec) != format.codec ||
                 (frame.header.width != 0 &&
                  (frame.header.width != format.width || frame.header.height != format.height)));
            if (otherFormat && arrivalMs(frame) - formatRollArrivalMs_ < kMinFormatFileMs) {
                // A picture size that flips back and forth starts a file at most every so often:
                // until then the other size's frames are left out (to the next key frame).
                formatToKey_ = true;
                ++dropped_;
                return;
            }
            if (formatToKey_ && !frame.key()) {
                ++dropped_;
                return;
            }
            formatToKey_ = false;
            if (otherFormat) {
                formatRollArrivalMs_ = arrivalMs(frame); // (the first change is taken at once)
            }
            if ((rollPending_ || otherFormat) && frame.key()) {
                closeFile();
            }
        }
        if (file_.isOpen() && chunksInFile_ >= 2 * kMaxFileChunks) {
            closeFile();
        }
        if (!file_.isOpen()) {
            if (!frame.key()) {
                return; // a file starts with a key frame
            }
            if (!openFile(frame)) {
                recording_ = false;
                return;
            }
        }
        writeVideo(frame);
    } else if (file_.isOpen()) {
        if (chunksInFile_ >= 2 * kMaxFileChunks) {
            closeFile(); // (the next file begins at a key frame)
        } else {
            writeAudio(frame);
        }
    }
    if (file_.isOpen() && now - lastFlush_ >= kFlushInterval) {
        lastFlush_ = now;
        file_.flush();
        if (now - lastSync_ >= kSyncInterval) {
            lastSync_ = now;
            ::fdatasync(lockFd_);
        }
    }
}

bool LocalRecorder::keepReserve() {
    if (settings_.reserveBytes == 0) {
        return true;
    }
    std::vector<std::string> candidates;
    bool listed = false;
    for (int deleted = 0; deleted < 100000; ++deleted) {
        const auto free = freeSpace_(settings_.folder);
        if (!free || *free >= settings_.reserveBytes) {
            return true; // an unknown free space does not stop a recording
        }
        if (!settings_.overwrite) {
            return false;
        }
        // The folder is listed once; the oldest recordings go one by one until the reserve is free.
        if (candidates.empty() && listed) {
            return false; // nothing left to delete but files being written
        }
        if (!listed) {
            candidates = recordingsOldestFirst(settings_.folder);
            std::reverse(candidates.begin(), candidates.end()); // oldest last: taken from the back
            listed = true;
        }
        bool removed = false;
        while (!candidates.empty() && !removed) {
            const std::string oldest = std::move(candidates.back());
            candidates.pop_back();
            // Never a file that a recorder writes, this one's or another window's.
            removed =
                oldest != openPath_ && !isBeingWritten(oldest) && removeRecording(settings_.folder, oldest);
        }
        if (!removed) {
            return false;
        }
    }
    return false;
}

bool LocalRecorder::openFile(const Frame& key) {
    if (!keepReserve()) {
        return false;
    }
    avi::VideoFormat format;
    format.codec = media::videoCodecOf(key.header.codec).value_or(media::VideoCodec::H264);
    format.width = key.header.width;
    format.height = key.header.height;
    format.framesPerSecond = kFramesPerSecond;
    if (format.width == 0 || format.height == 0) {
        // A header without the picture size: the key frame itself tells it.
        media::VideoDecoder decoder;
        if (const AVFrame* picture = decoder.decode(key.payload(), key.payloadLength(), format.codec)) {
            format.width = picture->width;
            format.height = picture->height;
        } else {
            return true; // not decodable: wait for the next key frame
        }
    }
    std::time_t start = clock_();
    const std::string folder = recordFolder(settings_.folder, settings_.deviceName, start);
    if (!platform::createFolders(folder)) {
        return false;
    }
    // A name no other recording of this device has (another window may record the same device):
    // the name is claimed by creating the file exclusively, a later second when it is taken.
    // The descriptor of the claim stays open with the file's lock until the file is closed.
    std::string path;
    int fd = -1;
    for (int tries = 0; tries < 3600 && fd < 0; ++tries, ++start) {
        path = platform::joinPath(folder, openFileName(start));
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            --start; // the loop's increment comes after the claim
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    // A recovery that looks at the empty file in between holds the lock only for a moment.
    if (::flock(fd, LOCK_EX) != 0 || !file_.open(path, format)) {
        ::close(fd);
        std::remove(path.c_str());
        return false;
    }
    lockFd_ = fd;
    openPath_ = path;
    fileStart_ = start;
    timeline_.start(key.timeMs(), arrivalMs(key));
    formatToKey_ = false;
    chunksInFile_ = 0;
    rollPending_ = false;
    lastReserveCheck_ = lastFlush_ = lastSync_ = std::chrono::steady_clock::now();
    return true;
}

void LocalRecorder::writeVideo(const Frame& frame) {
    const std::int64_t ms = timeline_.video(frame.timeMs(), arrivalMs(frame), frame.payloadLength());
    ++chunksInFile_;
    if (!file_.writeVideo(frame.payload(), frame.payloadLength(), timeline_.frameIndex(ms), frame.key())) {
        closeFile();
        recording_ = false;
        return;
    }
    // Without audio for a while, the audio stream goes on with silence so that it stays as long
    // as the video.
    file_.writeSilence(
        static_cast<std::size_t>(timeline_.silenceDue(ms, file_.audioSamples() / 8, arrivalMs(frame)) * 8));
}

void LocalRecorder::writeAudio(const Frame& frame) {
    std::int16_t samples[kMaxAudioSamples];
    const std::size_t count = audioDecoder_.decode(frame.header.codec, frame.payload(), frame.payloadLength(),
                                                   samples, kMaxAudioSamples);
    if (count == 0) {
        return;
    }
    const std::int64_t ms = timeline_.audio(frame.timeMs(), file_.audioSamples() / 8);
    ++chunksInFile_;
    if (!file_.writeAudio(samples, count, ms * 8)) {
        closeFile();
        recording_ = false;
    }
}

void LocalRecorder::closeFile() {
    if (!file_.isOpen()) {
        return;
    }
    // A file whose end could not be written (a full disk, a write error) keeps its open name,
    // which says that it is unfinished: the next start's recovery finishes it when it can.
    const bool complete = file_.close() && ::fdatasync(lockFd_) == 0;
    const std::time_t end = std::max(clock_(), fileStart_);
    std::string finalPath = platform::joinPath(std::filesystem::path(openPath_).parent_path().string(),
                                               closedFileName(fileStart_, end));
    if (!complete ||
        renameat2(AT_FDCWD, openPath_.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) != 0) {
        finalPath = openPath_; // (a taken name is never replaced)
    }
    ::close(lockFd_);
    lockFd_ = -1;
    std::lock_guard lock(mutex_);
    closed_.push_back(finalPath);
    openPath_.clear();
}

} // namespace ombrell
