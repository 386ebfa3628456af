// One remote playback: the device reads a recording and the library hands its frames over on a
// thread of its own; the video frames are paced by their time stamps and every frame goes to a
// player that presents in the video area. The progress counts the bytes delivered (headers
// included), which is the unit in which the device is repositioned; for a span of a standard
// recorder's recording (its name says so) both are milliseconds from the span's start, and the
// progress is the time of the last picture. At most one at a time; it
// runs on the user-interface thread except for the frame callback, which reaches that thread only
// by posting kMsgPlaybackProgress to the receiver.
#pragma once

#include "Quorvel/playback/frame_pacer.h"
#include "common/library_api.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorvel {

// first: bytes of the frame just fed (a recorder's span: the picture's milliseconds from the
// span's start); second: the playback position's generation it counts for.
constexpr unsigned kMsgPlaybackProgress = 1126;

// The progress slider of a remote playback: 0 to the recording's length in bytes, a page of a
// hundredth of it, the bytes delivered so far.
struct ByteSlider {
    int maximum = 0;
    int page = 0;
    int position = 0;
    bool enabled = false;
};

// The time text of a remote playback: the recording's own time of the picture (local time of
// day; "--:--:--" before the first) and the share of the recording played, "10:15:23  45%".
std::string remotePositionText(std::uint32_t pictureTime, int position, int length);

class RemotePlayback {
public:
    RemotePlayback(vs::LibraryApi& libs, QObject* receiver);
    ~RemotePlayback(); // stops
    RemotePlayback(const RemotePlayback&) = delete;
    RemotePlayback& operator=(const RemotePlayback&) = delete;

    // Stops what plays, then plays the recording of that name and length (bytes) read by the
    // network instance; mode 1 for a Motion JPEG device (video type 3).
    void start(std::uint32_t netHandle, const std::string& fileName, long long length, int videoType,
               x_player_surface* surface);
    // Play: a paused playback goes on with the frame it held; after a lost connection the device
    // reads on from the slider's position once it is back.
    void play();
    // Pause: the frame on its way is held until Play, and with it the reading: the device is
    // given no credit for more, so it sends nothing meanwhile.
    void pause();
    // The instance's connection went: the reading is lost, the position kept.
    void connectionLost();
    // The connection is back: a playback that lost its reading reads again from its position.
    void connectionBack();
    bool lost() const { return lost_; }
    // The recording's own time of the last picture shown (its time stamp, seconds since 1970),
    // 0 before the first.
    std::uint32_t pictureTime() const { return pictureTime_.load(); }
    // Stop: the reading ends before the player goes; the slider back to 0 and disabled.
    void stop();

    // The operator works the slider: frames keep playing but do not move it.
    void sliderPressed() { dragging_ = true; }
    // The operator let go (or stepped by key or page): the device reads on from there.
    void sliderReleased(int position);
    // kMsgPlaybackProgress, on the user-interface thread. Bytes of frames from before the last
    // start, stop or reposition, and bytes that come while the slider is worked, move nothing.
    void progress(int bytes, std::intptr_t generation);

    const ByteSlider& slider() const { return slider_; }
    // The slider counts milliseconds of a recorder's span, not bytes.
    bool timeSlider() const { return spanStartMs_ != 0; }
    bool active() const { return netHandle_ != 0; }
    bool paused() const { return paused_; }
    bool dragging() const { return dragging_; }
    std::uint32_t player() const { return player_; }
    // Buttons: Play, Pause, Stop enabled (Play is off at start-up until the first stop).
    bool playEnabled() const { return playEnabled_; }
    bool pauseEnabled() const { return pauseEnabled_; }

    // The library's frame callback (user: this).
    static int onFrame(const unsigned char* frame, int length, void* user) noexcept;

private:
    // False when a stop came while it waited.
    bool waitBeforeShowing(int ms);
    void reposition(); // the device reads on from the slider's position
    // False when a stop came while the frame was held by a pause.
    bool waitWhilePaused();

    vs::LibraryApi& libs_;
    QObject* receiver_;
    std::uint32_t netHandle_ = 0;
    std::string fileName_;
    bool lost_ = false;
    std::atomic<std::uint32_t> pictureTime_{0};
    std::atomic<std::int64_t> spanStartMs_{0}; // a recorder's span: its start (ms since 1970); 0: bytes
    std::atomic<std::uint32_t> player_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> dragging_{false};
    std::atomic<std::intptr_t> generation_{0}; // of the position: start, stop and every reposition
    FramePacer pacer_;                         // the callback's own
    ByteSlider slider_;
    bool playEnabled_ = false;
    bool pauseEnabled_ = false;
    // A stop wakes a callback that waits for its frame's time.
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t reading_ = 0; // a new reading of the recording lets the old one's frames go
};

} // namespace quorvel
