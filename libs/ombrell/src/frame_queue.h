// The bounded queue between the caller's thread and a player's decoding turns. A live player never
// builds up delay beyond a second: video that falls behind by more than that (by arrival time, or
// by count or bytes, whichever comes first) makes the queue drop to the newest key frame (or, when
// none is queued, drop what waits and every later frame up to the next key frame), and it counts
// the frames it dropped by cause. Up to that bound a burst waits to be decoded. A player's own
// request is taken as an empty frame (no bytes) before the frames.
#pragma once

#include "frame.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace ombrell {

class FrameQueue {
public:
    // How far video may fall behind before frames are dropped, and at most how many frames and
    // bytes wait meanwhile (a hostile peer's frames of megabytes count by their bytes).
    static constexpr std::chrono::milliseconds kMaxBehind{1000};
    static constexpr std::size_t kMaxVideo = 100;
    static constexpr std::size_t kMaxVideoBytes = 8u * 1024 * 1024;
    static constexpr std::size_t kMaxAudio = 64;

    // What take() hands out: the next frame (none when the queue is empty or closed), and what
    // waits after it.
    struct Taken {
        std::optional<Frame> frame;
        std::size_t videoAfter = 0;
        std::size_t keysAfter = 0;
        bool more = false;
        bool lost = false; // video was dropped or refused since the last take (the picture fell behind)
    };

    // Whether the frame was queued (not refused, and the queue is open).
    bool push(Frame frame);
    Taken take();
    // The next take() hands out an empty frame first.
    void wake();
    void close();
    // The player took a key frame from elsewhere (frames it held) for the frames of `view`: unless
    // the queue dropped a frame of that view (a hole right after what was held), it no longer
    // waits for a key frame. Returns whether the view's frames follow on whole.
    bool keyFrameTaken(std::uint32_t view);
    // Video frames dropped from the queue when the picture fell behind, and those refused after
    // such a drop until the next key frame.
    std::uint64_t droppedQueueFull() const;
    std::uint64_t droppedToKey() const;

private:
    // Under mutex_.
    bool behind(const Frame& incoming) const;
    void dropToKeyFrame();
    void dropVideoBefore(std::size_t index);
    void drop(const Frame& f);   // a queued frame dropped (queue full)
    void refuse(const Frame& f); // a frame refused until a key frame
    void lostInView(std::uint32_t view);
    void recount();

    mutable std::mutex mutex_;
    std::deque<Frame> frames_;
    std::size_t videoQueued_ = 0;
    std::size_t videoBytes_ = 0;
    std::size_t keysQueued_ = 0;
    std::size_t audioQueued_ = 0;
    bool skipToKey_ = false;
    bool closed_ = false;
    bool woken_ = false;
    std::uint64_t dropped_ = 0;                   // queue full
    std::uint64_t refused_ = 0;                   // waiting for a key frame
    std::optional<std::uint32_t> newestLostView_; // of a video frame dropped or refused
    bool lostSinceTake_ = false;
};

} // namespace ombrell
