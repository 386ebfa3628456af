#include "Quorvel/playback/remote_playback.h"

#include "frame_header.h"
#include "platform/qt/window_messages.h"
#include "recording_span.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

namespace quorvel {

std::string remotePositionText(std::uint32_t pictureTime, int position, int length) {
    char clock[16] = "--:--:--";
    if (pictureTime != 0) {
        const std::time_t t = pictureTime;
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    }
    const int share =
        length > 0 ? static_cast<int>(std::clamp<long long>(100LL * position / length, 0, 100)) : 0;
    return std::string(clock) + "  " + std::to_string(share) + "%";
}

RemotePlayback::RemotePlayback(vs::LibraryApi& libs, QObject* receiver) : libs_(libs), receiver_(receiver) {}

RemotePlayback::~RemotePlayback() {
    stop();
}

void RemotePlayback::start(std::uint32_t netHandle, const std::string& fileName, long long length,
                           int videoType, x_player_surface* surface) {
    dragging_ = false;
    stop();
    const std::uint32_t player = libs_.playCreate(videoType == 3 ? 1 : 0);
    libs_.playSetWindow(player, surface);
    libs_.playStart(player);
    libs_.playOpenSound(player);
    player_ = player;
    const int bytes = static_cast<int>(std::clamp<long long>(length, 0, INT_MAX));
    slider_ = ByteSlider{bytes, bytes / 100, 0, true};
    const auto span = onvif::readSpanName(fileName);
    spanStartMs_ = span ? span->start * 1000 : 0;
    netHandle_ = netHandle;
    fileName_ = fileName;
    pictureTime_ = 0;
    pacer_.reset();
    {
        std::lock_guard lock(waitMutex_);
        stopping_ = false;
    }
    lost_ = libs_.recordStart(netHandle_, fileName.c_str(), &RemotePlayback::onFrame, this) != 0;
    play();
    if (!lost_) {
        reposition();
    }
}

void RemotePlayback::connectionLost() {
    if (netHandle_ != 0) {
        lost_ = true;
    }
}

void RemotePlayback::connectionBack() {
    if (!lost_ || netHandle_ == 0) {
        return;
    }
    // The old reading ends first: a frame it holds (paused, or waiting for its time) is let go,
    // and no callback of it follows; only then is the pacer the new reading's.
    // (A frame that waits sees the reading change; one that comes before the stop returns sees
    // the stop.)
    {
        std::lock_guard lock(waitMutex_);
        ++reading_;
        stopping_ = true;
    }
    wake_.notify_all();
    libs_.recordStop(netHandle_);
    {
        std::lock_guard lock(waitMutex_);
        stopping_ = false;
    }
    ++generation_;
    pacer_.reset();
    // A new reading of the same recording, from where the pictures stopped.
    lost_ = libs_.recordStart(netHandle_, fileName_.c_str(), &RemotePlayback::onFrame, this) != 0;
    if (!lost_) {
        reposition();
    }
}

void RemotePlayback::reposition() {
    ++generation_;
    if (netHandle_ != 0) {
        libs_.recordSetPos(netHandle_, slider_.position);
    }
}

void RemotePlayback::play() {
    bool wasPaused = false;
    {
        std::lock_guard lock(waitMutex_);
        wasPaused = paused_;
        paused_ = false;
    }
    wake_.notify_all();
    pauseEnabled_ = true;
    playEnabled_ = false;
    slider_.enabled = true;
    if (wasPaused && timeSlider() && !lost_) {
        // A recorder's replay session may have lapsed during a long pause: the device reads again
        // from the slider's moment.
        reposition();
    }
}

void RemotePlayback::pause() {
    {
        std::lock_guard lock(waitMutex_);
        paused_ = true;
    }
    pauseEnabled_ = false;
    playEnabled_ = true;
    slider_.enabled = false;
}

void RemotePlayback::stop() {
    {
        std::lock_guard lock(waitMutex_);
        paused_ = false;
    }
    lost_ = false;
    pauseEnabled_ = false;
    playEnabled_ = true;
    ++generation_;
    // A frame on its way is no longer shown (the player is taken first) and no longer counted.
    const std::uint32_t player = player_.exchange(0);
    if (netHandle_ != 0) {
        {
            std::lock_guard lock(waitMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // No frame callback follows once this returns: only then does the player go.
        libs_.recordStop(netHandle_);
        netHandle_ = 0;
    }
    if (player != 0) {
        libs_.playCloseSound(player);
        libs_.playStop(player);
        libs_.playDestroy(player);
    }
    slider_.position = 0;
    slider_.enabled = false;
}

void RemotePlayback::sliderReleased(int position) {
    dragging_ = true;
    slider_.position = std::clamp(position, 0, slider_.maximum);
    reposition();
    dragging_ = false;
}

void RemotePlayback::progress(int bytes, std::intptr_t generation) {
    if (netHandle_ == 0 || generation != generation_ || dragging_) {
        return;
    }
    if (timeSlider()) {
        slider_.position = std::clamp(bytes, 0, slider_.maximum); // (the picture's time in the span)
    } else if (bytes > 0) {
        slider_.position = static_cast<int>(
            std::min<long long>(static_cast<long long>(slider_.position) + bytes, slider_.maximum));
    }
}

bool RemotePlayback::waitWhilePaused() {
    std::unique_lock lock(waitMutex_);
    const std::uint64_t mine = reading_;
    wake_.wait(lock, [&] { return stopping_ || !paused_ || reading_ != mine; });
    return !stopping_ && reading_ == mine;
}

bool RemotePlayback::waitBeforeShowing(int ms) {
    std::unique_lock lock(waitMutex_);
    const std::uint64_t mine = reading_;
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return stopping_ || reading_ != mine; });
}

int RemotePlayback::onFrame(const unsigned char* frame, int length, void* user) noexcept {
    auto* self = static_cast<RemotePlayback*>(user);
    if (frame == nullptr || length <= 0) {
        return 0;
    }
    // The position this frame counts for: taken as it comes, so that a frame of an older reading
    // or position never moves the slider.
    const std::intptr_t generation = self->generation_;
    // Paused: this frame, and with it the device's reading, waits for Play.
    if (self->paused_ && !self->waitWhilePaused()) {
        return 0; // stopped meanwhile
    }
    if (const int wait = self->pacer_.waitFor(frame, length); wait > 0 && !self->waitBeforeShowing(wait)) {
        return 0; // stopped meanwhile
    }
    if (const std::uint32_t player = self->player_; player != 0) {
        self->libs_.playInputFrame(player, frame, length);
    }
    std::uintptr_t progress = static_cast<std::uintptr_t>(length);
    const std::int64_t spanStart = self->spanStartMs_;
    if (static_cast<std::size_t>(length) >= sizeof(FrameHeader)) {
        FrameHeader header;
        std::memcpy(&header, frame, sizeof header);
        if (header.frameType != FRAME_TYPE_AUDIO) {
            self->pictureTime_ = header.frameSeconds;
        }
        if (spanStart != 0) {
            const std::int64_t ms = std::int64_t{header.frameSeconds} * 1000 + header.frameMillis - spanStart;
            progress = header.frameType == FRAME_TYPE_AUDIO
                           ? 0
                           : static_cast<std::uintptr_t>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
        }
    }
    if (!self->dragging_ && progress != 0) {
        try {
            platform::postMessage(self->receiver_, kMsgPlaybackProgress, progress, generation);
        } catch (...) {
            // No memory for the message: the slider lags behind by this frame.
        }
    }
    return 0;
}

} // namespace quorvel
