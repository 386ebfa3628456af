#include "frame_queue.h"

#include <algorithm>
#include <utility>

namespace ombrell {

bool FrameQueue::behind(const Frame& incoming) const {
    if (videoQueued_ == 0) {
        return false;
    }
    if (videoQueued_ >= kMaxVideo || videoBytes_ + incoming.payloadLength() > kMaxVideoBytes) {
        return true;
    }
    const auto oldest =
        std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.video(); });
    return incoming.arrived - oldest->arrived > kMaxBehind;
}

bool FrameQueue::push(Frame frame) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    if (frame.video()) {
        if (skipToKey_ && !frame.key()) {
            refuse(frame);
            return false;
        }
        skipToKey_ = false;
        if (behind(frame)) {
            if (frame.key()) {
                // The new key frame is where the picture starts again: every video frame before
                // it goes.
                dropVideoBefore(frames_.size());
            } else {
                dropToKeyFrame();
                if (skipToKey_) {
                    refuse(frame);
                    return false;
                }
            }
        }
        ++videoQueued_;
        videoBytes_ += frame.payloadLength();
        keysQueued_ += frame.key() ? 1 : 0;
    } else {
        if (audioQueued_ >= kMaxAudio) {
            const auto oldest =
                std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.audio(); });
            frames_.erase(oldest);
            --audioQueued_;
        }
        ++audioQueued_;
    }
    frames_.push_back(std::move(frame));
    return true;
}

void FrameQueue::dropVideoBefore(std::size_t end) {
    std::size_t index = 0;
    std::erase_if(frames_, [&](const Frame& f) {
        const bool lost = index++ < end && f.video();
        if (lost) {
            drop(f);
        }
        return lost;
    });
    recount();
}

void FrameQueue::dropToKeyFrame() {
    // The newest key frame waiting: everything video before it goes.
    const auto newestKey =
        std::find_if(frames_.rbegin(), frames_.rend(), [](const Frame& f) { return f.key(); });
    const auto keyIndex = static_cast<std::size_t>(frames_.rend() - newestKey) - 1;
    const auto firstVideo =
        std::find_if(frames_.begin(), frames_.end(), [](const Frame& f) { return f.video(); });
    if (newestKey != frames_.rend() && keyIndex > static_cast<std::size_t>(firstVideo - frames_.begin())) {
        dropVideoBefore(keyIndex);
    } else {
        // No key frame waits after the oldest video frame (a key frame that is itself the oldest
        // would leave the queue as far behind): the waiting video and everything up to the next
        // key frame go.
        dropVideoBefore(frames_.size());
        skipToKey_ = true;
    }
}

void FrameQueue::recount() {
    videoQueued_ = videoBytes_ = keysQueued_ = 0;
    for (const auto& f : frames_) {
        if (f.video()) {
            ++videoQueued_;
            videoBytes_ += f.payloadLength();
            keysQueued_ += f.key() ? 1 : 0;
        }
    }
}

FrameQueue::Taken FrameQueue::take() {
    std::lock_guard lock(mutex_);
    Taken t;
    if (closed_) {
        return t;
    }
    if (woken_) {
        woken_ = false;
        t.frame = Frame{};
    } else if (!frames_.empty()) {
        t.frame = std::move(frames_.front());
        frames_.pop_front();
        if (t.frame->video()) {
            --videoQueued_;
            videoBytes_ -= t.frame->payloadLength();
            keysQueued_ -= t.frame->key() ? 1 : 0;
        } else {
            --audioQueued_;
        }
    }
    t.videoAfter = videoQueued_;
    t.keysAfter = keysQueued_;
    t.more = !frames_.empty();
    t.lost = std::exchange(lostSinceTake_, false);
    return t;
}

void FrameQueue::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
}

void FrameQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
    videoQueued_ = videoBytes_ = keysQueued_ = audioQueued_ = 0;
}

void FrameQueue::drop(const Frame& f) {
    ++dropped_;
    lostInView(f.view);
}

void FrameQueue::refuse(const Frame& f) {
    ++refused_;
    lostInView(f.view);
}

void FrameQueue::lostInView(std::uint32_t view) {
    lostSinceTake_ = true;
    // Views only grow (a player counts its hides), so the newest one tells whether any frame of
    // the current view was lost.
    newestLostView_ = std::max(newestLostView_.value_or(view), view);
}

bool FrameQueue::keyFrameTaken(std::uint32_t view) {
    std::lock_guard lock(mutex_);
    if (newestLostView_ && *newestLostView_ >= view) {
        return false; // the frames queued after the held ones have a hole: a key frame must come
    }
    skipToKey_ = false;
    return true;
}

std::uint64_t FrameQueue::droppedQueueFull() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t FrameQueue::droppedToKey() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

} // namespace ombrell
