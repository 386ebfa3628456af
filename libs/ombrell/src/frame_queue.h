// The bounded queue between the caller's thread and a player's decoding thread. A live player
// never builds up delay: when video falls behind, the queue drops to the newest key frame (or,
// when none is queued, drops what waits and every later frame up to the next key frame), and
// counts the frames it dropped by cause. A player's own request wakes the waiting thread with an
// empty frame (no bytes).
#pragma once

#include "frame.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace ombrell {

class FrameQueue {
public:
    // Video frames allowed to wait before the queue drops to a key frame (about 0.3 s at 25 fps).
    static constexpr std::size_t kVideoBehind = 8;
    static constexpr std::size_t kMaxAudio = 64;

    void push(Frame frame);
    // Waits for a frame; nothing when the queue was closed, a frame without bytes after wake().
    std::optional<Frame> pop();
    void wake();
    void close();
    void reopen();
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
    void dropToKeyFrame();
    void drop(const Frame& f);   // a queued frame dropped (queue full)
    void refuse(const Frame& f); // a frame refused until a key frame
    void lostInView(std::uint32_t view);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Frame> frames_;
    std::size_t videoQueued_ = 0;
    std::size_t audioQueued_ = 0;
    bool skipToKey_ = false;
    bool closed_ = false;
    bool woken_ = false;
    std::uint64_t dropped_ = 0;                   // queue full
    std::uint64_t refused_ = 0;                   // waiting for a key frame
    std::optional<std::uint32_t> newestLostView_; // of a video frame dropped or refused
};

} // namespace ombrell
