#include "Quorvel/playback/remote_playback.h"

#include "platform/qt/window_messages.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace quorvel {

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
    netHandle_ = netHandle;
    pacer_.reset();
    {
        std::lock_guard lock(waitMutex_);
        stopping_ = false;
    }
    libs_.recordStart(netHandle_, fileName.c_str(), &RemotePlayback::onFrame, this);
    play();
}

void RemotePlayback::reposition() {
    ++generation_;
    if (netHandle_ != 0) {
        libs_.recordSetPos(netHandle_, slider_.position);
    }
}

void RemotePlayback::play() {
    reposition();
    paused_ = false;
    pauseEnabled_ = true;
    playEnabled_ = false;
    slider_.enabled = true;
}

void RemotePlayback::pause() {
    paused_ = true;
    pauseEnabled_ = false;
    playEnabled_ = true;
    slider_.enabled = false;
}

void RemotePlayback::stop() {
    paused_ = false;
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
    if (bytes > 0 && netHandle_ != 0 && generation == generation_ && !dragging_) {
        slider_.position = static_cast<int>(
            std::min<long long>(static_cast<long long>(slider_.position) + bytes, slider_.maximum));
    }
}

bool RemotePlayback::waitBeforeShowing(int ms) {
    std::unique_lock lock(waitMutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

int RemotePlayback::onFrame(const unsigned char* frame, int length, void* user) noexcept {
    auto* self = static_cast<RemotePlayback*>(user);
    if (self->paused_ || frame == nullptr || length <= 0) {
        return 0; // dropped: not shown, not counted
    }
    const std::intptr_t generation = self->generation_;
    if (const int wait = self->pacer_.waitFor(frame, length); wait > 0 && !self->waitBeforeShowing(wait)) {
        return 0; // stopped meanwhile
    }
    if (const std::uint32_t player = self->player_; player != 0) {
        self->libs_.playInputFrame(player, frame, length);
    }
    if (!self->dragging_) {
        try {
            platform::postMessage(self->receiver_, kMsgPlaybackProgress, static_cast<std::uintptr_t>(length),
                                  generation);
        } catch (...) {
            // No memory for the message: the slider lags behind by this frame.
        }
    }
    return 0;
}

} // namespace quorvel
