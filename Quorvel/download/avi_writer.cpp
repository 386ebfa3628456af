#include "Quorvel/download/avi_writer.h"

#include "Quorvel/download/download_target.h"
#include "frame_header.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace quorvel {
namespace {

// Frames wait for the rate until this many video frames have come, their time stamps span this
// long, or they hold this much.
constexpr std::size_t kRateFrames = 8;
constexpr std::int64_t kRateSpanMs = 1000;
constexpr std::size_t kMaxHeldFrames = 64;
constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;
// The longest piece of sound taken from one frame (a second).
constexpr std::size_t kMaxAudioSamples = 8000;
constexpr int kMaxFramesPerSecond = 60;

} // namespace

AviWriter::AviWriter(int framesPerSecond, bool mjpeg)
    : defaultRate_(std::clamp(framesPerSecond, 1, kMaxFramesPerSecond)), mjpeg_(mjpeg) {}

AviWriter::~AviWriter() {
    close();
}

void AviWriter::setNames(const std::string& folder, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    fileName_ = fileName;
}

void AviWriter::feed(const std::uint8_t* frame, int length) {
    if (frame == nullptr || length < static_cast<int>(sizeof(FrameHeader))) {
        return;
    }
    FrameHeader header;
    std::memcpy(&header, frame, sizeof header);
    if (header.payloadLength == 0 ||
        header.payloadLength > static_cast<std::uint32_t>(length) - sizeof header) {
        return;
    }
    Pending pending;
    // The decoder reads a little past the end of what it is given: the copy leaves it room.
    pending.payload.reserve(header.payloadLength + AV_INPUT_BUFFER_PADDING_SIZE);
    pending.payload.assign(frame + sizeof header, frame + sizeof header + header.payloadLength);
    pending.timeMs =
        static_cast<std::int64_t>(header.frameSeconds) * 1000 + std::min<int>(header.frameMillis, 999);
    pending.sequence = header.frameSequence;
    pending.video = header.frameType != FRAME_TYPE_AUDIO && !media::isAudioCodec(header.codec);
    pending.codec = media::videoCodecOf(header.codec)
                        .value_or(mjpeg_ ? media::VideoCodec::Mjpeg : media::VideoCodec::H264);
    pending.audioCodec = header.codec;

    std::lock_guard lock(mutex_);
    if (stopped_) {
        return;
    }
    if (pending.video) {
        feedVideo(std::move(pending));
    } else {
        feedAudio(std::move(pending));
    }
}

void AviWriter::feedVideo(Pending frame) {
    const std::size_t length = frame.payload.size();
    frame.payload.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVFrame* picture = decoder_.decode(frame.payload.data(), length, frame.codec);
    frame.payload.resize(length);
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0) {
        return; // not written: nothing would show it
    }
    // What the decoder found, not what the header claims, says where a player can start.
    frame.key = frame.codec == media::VideoCodec::Mjpeg || picture->key_frame != 0;
    if (width_ != 0 &&
        (picture->width != width_ || picture->height != height_ || frame.codec != partCodec_)) {
        // Another picture: the part written so far is closed as it is, the rest goes on in the next.
        if (!file_.isOpen()) {
            openWithHeld();
        }
        closePart();
        if (stopped_) {
            return;
        }
    }
    if (width_ == 0) {
        width_ = picture->width;
        height_ = picture->height;
        partCodec_ = frame.codec;
    }
    if (file_.isOpen()) {
        writeVideo(frame);
    } else if (!held_.empty() || frame.key) {
        hold(std::move(frame)); // a file starts with a key frame
    }
}

void AviWriter::feedAudio(Pending frame) {
    if (file_.isOpen()) {
        writeAudio(frame);
    } else if (!held_.empty()) {
        hold(std::move(frame));
    }
    // Sound before the first picture has no place in the file yet.
}

void AviWriter::hold(Pending frame) {
    heldBytes_ += frame.payload.size();
    heldVideo_ += frame.video ? 1 : 0;
    held_.push_back(std::move(frame));
    const std::int64_t span = held_.back().timeMs - held_.front().timeMs;
    if (heldVideo_ >= kRateFrames || span >= kRateSpanMs || span < 0 || held_.size() >= kMaxHeldFrames ||
        heldBytes_ >= kMaxHeldBytes) {
        openWithHeld();
    }
}

int AviWriter::rateOfHeld() const {
    // The time per frame between video frames, over the frames missing between them (the
    // sequence numbers tell how many), so that a hole at the start does not halve the rate.
    std::vector<std::int64_t> periods;
    const Pending* last = nullptr;
    for (const Pending& p : held_) {
        if (!p.video) {
            continue;
        }
        if (last != nullptr) {
            const std::uint32_t frames = p.sequence - last->sequence;
            const std::int64_t ms = p.timeMs - last->timeMs;
            if (frames >= 1 && frames <= 100 && ms > 0 && ms / frames <= 1000) {
                periods.push_back(ms * 1000 / frames); // microseconds
            }
        }
        last = &p;
    }
    if (periods.empty()) {
        return defaultRate_;
    }
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const std::int64_t period = std::max<std::int64_t>(periods[periods.size() / 2], 1);
    return static_cast<int>(
        std::clamp<std::int64_t>((1000000 + period / 2) / period, 1, kMaxFramesPerSecond));
}

void AviWriter::openWithHeld() {
    if (held_.empty()) {
        return;
    }
    rate_ = rateOfHeld();
    std::vector<Pending> held = std::move(held_);
    held_.clear();
    heldBytes_ = 0;
    heldVideo_ = 0;
    if (!openPart()) {
        // Nothing of these frames can be written; the next picture tries again.
        width_ = 0;
        return;
    }
    timeline_.emplace(rate_);
    timeline_->start(held.front().timeMs);
    for (const Pending& p : held) {
        if (!file_.isOpen()) {
            break;
        }
        if (p.video) {
            writeVideo(p);
        } else {
            writeAudio(p);
        }
    }
}

bool AviWriter::openPart() {
    if (folder_.empty() || fileName_.empty() || !platform::createFolders(folder_)) {
        return false; // the next picture tries again
    }
    // Each part is a file of its own that nothing else was: it is created here, never opened
    // through a link and never put over a file that is there.
    if (files_.empty()) {
        // An earlier try of this recording that did not finish: this one takes its place, now
        // that its first picture has come (a try that brings nothing leaves it as it was).
        for (int part = 1; part <= kMaxParts; ++part) {
            ::unlink(platform::joinPath(
                         folder_, unfinishedName(part == 1 ? fileName_ : downloadPartName(fileName_, part)))
                         .c_str());
        }
    }
    std::string path;
    for (int part = static_cast<int>(files_.size()) + 1; part <= kMaxParts && path.empty(); ++part) {
        // Under its unfinished name until the download has come whole; never a part whose
        // finished name is taken (it could not be finished).
        const std::string finished =
            platform::joinPath(folder_, part == 1 ? fileName_ : downloadPartName(fileName_, part));
        const std::string candidate = unfinishedName(finished);
        struct stat st {};
        if (part > 1 && ::lstat(finished.c_str(), &st) == 0) {
            continue;
        }
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Held locked while it is written: a repair of cut downloads leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            lockFd_ = fd;
            path = candidate;
        } else if (errno != EEXIST || part == 1) {
            break;
        }
    }
    if (path.empty()) {
        if (!files_.empty()) {
            failed_ = true; // what comes now has no place: the download is not whole
            stopped_ = true;
        }
        return false;
    }
    if (!file_.open(path, avi::VideoFormat{partCodec_, width_, height_, rate_})) {
        std::remove(path.c_str());
        releaseLock();
        return false;
    }
    files_.push_back(path);
    return true;
}

void AviWriter::closePart() {
    if (file_.isOpen() && !file_.close()) {
        failed_ = true;
    }
    releaseLock();
    timeline_.reset();
    width_ = height_ = 0;
}

void AviWriter::releaseLock() {
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void AviWriter::writeVideo(const Pending& frame) {
    const std::int64_t ms =
        timeline_->video(frame.timeMs, avi::FrameTimeline::kUnknown, frame.payload.size());
    if (!file_.writeVideo(frame.payload.data(), frame.payload.size(), timeline_->frameIndex(ms), frame.key)) {
        // A full disk or a broken file: what is there is closed, nothing more is written.
        closePart();
        failed_ = true;
        stopped_ = true;
        return;
    }
    // The device sent no sound for a while: the sound goes on with silence beside the pictures.
    file_.writeSilence(static_cast<std::size_t>(timeline_->silenceDue(ms, file_.audioSamples() / 8) * 8));
}

void AviWriter::writeAudio(const Pending& frame) {
    std::int16_t samples[kMaxAudioSamples];
    const std::size_t count = audioDecoder_.decode(frame.audioCodec, frame.payload.data(),
                                                   frame.payload.size(), samples, kMaxAudioSamples);
    if (count == 0) {
        return;
    }
    const std::int64_t ms = timeline_->audio(frame.timeMs, file_.audioSamples() / 8);
    file_.writeAudio(samples, count, ms * 8);
}

bool AviWriter::close() {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen() && !stopped_) {
        openWithHeld();
    }
    closePart();
    stopped_ = true;
    return !failed_ && !files_.empty();
}

std::vector<std::string> AviWriter::files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

} // namespace quorvel
